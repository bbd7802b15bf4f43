// Starting the program loads only the libraries start-up needs: the document readers (poppler,
// and the module holding them) come with the first document, so they are no dependency of the
// program or of any library it loads at start.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class StartupLibrariesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void documentReadersAreNotLoadedAtStart()
    {
        // The dynamic loader lists everything it would load at start, then exits (what ldd does).
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(CUEWRIGHT_PROGRAM), {});
        QVERIFY(program.waitForFinished(30000));
        const QByteArray libraries = program.readAllStandardOutput();
        QVERIFY2(libraries.contains("libQt6Widgets"), libraries.constData());
        QVERIFY2(libraries.contains("libcw_knowledge"), libraries.constData());
        QVERIFY2(!libraries.contains("libpoppler"), libraries.constData());
        QVERIFY2(!libraries.contains("cw_documentreading"), libraries.constData());
    }
};

QTEST_GUILESS_MAIN(StartupLibrariesTest)
#include "tst_startuplibraries.moc"
