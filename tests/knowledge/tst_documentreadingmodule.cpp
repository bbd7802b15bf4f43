// PDF and DOCX reading comes in with its first document: until then neither poppler nor the
// module holding the readers is in the process.
#include "KnowledgeFixtures.h"

#include "knowledge/DocumentParser.h"
#include "knowledge/DocumentReaders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;

namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/maps");
    return maps.readAll().contains(name);
}

} // namespace

class DocumentReadingModuleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readersLoadWithTheFirstDocumentOfTheirKind()
    {
        QTemporaryDir dir;
        const QString text = dir.filePath(QStringLiteral("notes.md"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Plain notes need no reader module.");
        file.close();

        QVERIFY(!mapped("libpoppler"));
        QVERIFY(!mapped("cw_documentreading"));
        QCOMPARE(DocumentParser::extract(text).size(), 1);
        QVERIFY(!documentReadersLoaded());
        QVERIFY(!mapped("libpoppler"));

        const QString pdf = dir.filePath(QStringLiteral("Report.pdf"));
        QVERIFY(test::writePdf(pdf, {"Quarterly revenue grew."}));
        QCOMPARE(DocumentParser::extract(pdf).first().text.simplified(), QStringLiteral("Quarterly revenue grew."));
        QVERIFY(documentReadersLoaded());
        QVERIFY(mapped("libpoppler"));
        QVERIFY(mapped("cw_documentreading"));

        // The same module serves DOCX.
        const QString docx = dir.filePath(QStringLiteral("Letter.docx"));
        QVERIFY(test::writeDocx(docx, test::paragraph("Dear reader")));
        QCOMPARE(DocumentParser::extract(docx).first().text, QStringLiteral("Dear reader\n"));
    }
};

QTEST_MAIN(DocumentReadingModuleTest)
#include "tst_documentreadingmodule.moc"
