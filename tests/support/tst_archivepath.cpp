// The one check every archive and package reader puts a name through before it becomes a
// path (update archives, the question-detection runtime, local models, DOCX parts): hostile
// names of every kind, in both forms, and where a symbolic link may point.
#include "support/ArchivePath.h"

#include <QTest>

using namespace cw;
using ArchivePath::Form;

namespace {

// An entry name as an archive holds it: bytes, read as UTF-8 the way the readers do.
QString fromBytes(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

// The text that value_or puts in place of an empty result from ArchivePath::inside, so a refused
// name can be written in an expected column and compared like an accepted path.
const QString refused = QStringLiteral("<refused>");

} // namespace

// Table-driven checks of three functions: inside() in both forms, isPlainName() for a single-part
// name, and linkStaysInside() for a symbolic link's target read from the link's own folder.
class ArchivePathTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("plain");   // what Form::plain makes of it
        QTest::addColumn<QString>("lenient"); // what Form::lenient makes of it
        // A part of 255 bytes is the longest accepted (the "longest part" row). One byte more is
        // refused.
        const QByteArray longPart(255, 'a');
        const QByteArray tooLongPart(256, 'a');
        QByteArray longPath;
        // Builds a path exactly ArchivePath::maxPathBytes long. Each round adds a 255-byte part
        // and a slash, 256 bytes, while another round still fits. The remainder, under 256 bytes,
        // becomes a last part of 'b's, so that part stays within the part limit too.
        while (longPath.size() + 256 <= ArchivePath::maxPathBytes)
            longPath += longPart + '/';
        longPath += QByteArray(ArchivePath::maxPathBytes - longPath.size(), 'b');

        QTest::newRow("file") << QByteArray("bin/cuewright") << "bin/cuewright" << "bin/cuewright";
        // A trailing slash is dropped in both forms, so a folder entry names the folder itself.
        QTest::newRow("folder entry") << QByteArray("lib/") << "lib" << "lib";
        QTest::newRow("UTF-8 name") << QByteArray("docs/\xe8\xaf\xb4\xe6\x98\x8e.txt") << QString::fromUtf8("docs/说明.txt")
                                    << QString::fromUtf8("docs/说明.txt");
        QTest::newRow("dots inside names") << QByteArray("a..b/.hidden/..c") << "a..b/.hidden/..c" << "a..b/.hidden/..c";
        // The next three rows differ only by form. Lenient drops a leading "./" and repeated
        // slashes and turns "./" into the empty path. Plain refuses all three.
        QTest::newRow("tar's ./ prefix") << QByteArray("./python/bin") << refused << "python/bin";
        QTest::newRow("repeated slashes") << QByteArray("python//bin/") << refused << "python/bin";
        QTest::newRow("the folder itself") << QByteArray("./") << refused << "";
        // From here on both forms refuse: anything that leaves the folder, is rooted, uses
        // backslashes or a drive, or carries bytes that are not clean UTF-8 text.
        QTest::newRow("empty") << QByteArray("") << refused << refused;
        QTest::newRow("parent") << QByteArray("..") << refused << refused;
        QTest::newRow("parent first") << QByteArray("../escaped") << refused << refused;
        QTest::newRow("parent inside") << QByteArray("bin/../../escaped") << refused << refused;
        QTest::newRow("parent last") << QByteArray("bin/..") << refused << refused;
        QTest::newRow("parent after dots") << QByteArray("./../x") << refused << refused;
        QTest::newRow("absolute") << QByteArray("/etc/passwd") << refused << refused;
        QTest::newRow("root") << QByteArray("/") << refused << refused;
        QTest::newRow("backslash separators") << QByteArray("bin\\..\\..\\x") << refused << refused;
        QTest::newRow("backslash drive") << QByteArray("C:\\x") << refused << refused;
        // The explicit length of 10 keeps the NUL and ".txt" in the array. Without it the literal
        // would stop at the NUL and the row would only test "bin/x".
        QTest::newRow("NUL cutting the name short") << QByteArray("bin/x\0.txt", 10) << refused << refused;
        QTest::newRow("byte that is not UTF-8") << QByteArray("caf\xe9/x") << refused << refused;
        QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf..\xc0\xafx") << refused << refused;
        QTest::newRow("longest part") << longPart << QString::fromLatin1(longPart) << QString::fromLatin1(longPart);
        // A 256-byte part under a folder: the part limit holds wherever the part sits, not just at
        // the start.
        QTest::newRow("part too long") << "x/" + tooLongPart << refused << refused;
        QTest::newRow("longest path") << longPath << QString::fromLatin1(longPath) << QString::fromLatin1(longPath);
        // Dropping the last byte and appending "/bb" makes the path two bytes longer than
        // maxPathBytes.
        QTest::newRow("path too long") << longPath.chopped(1) + "/bb" << refused << refused;
        // A part of 100 three-byte characters is 300 bytes.
        QTest::newRow("part too long in bytes") << QString(100, QChar(0x8bf4)).toUtf8() << refused << refused;
    }
    void names()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, plain);
        QFETCH(QString, lenient);
        // Converted the way the readers convert, so a byte that is not UTF-8 reaches inside() in
        // whatever form QString::fromUtf8 leaves it, as it would in use.
        const QString text = fromBytes(name);
        QCOMPARE(ArchivePath::inside(text, Form::plain).value_or(refused), plain);
        QCOMPARE(ArchivePath::inside(text, Form::lenient).value_or(refused), lenient);
    }

    // Rows for isPlainName. A leading dot is accepted. Any separator, "." or "..", the empty name,
    // a NUL or a backslash makes the name not plain.
    void plainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("file") << "model.onnx" << true;
        QTest::newRow("hidden") << ".installed" << true;
        QTest::newRow("folder") << "a/b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << false;
        QTest::newRow("backslash") << "..\\x" << false;
    }
    void plainNames()
    {
        QFETCH(QString, name);
        QTEST(ArchivePath::isPlainName(name), "plain");
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("inside");
        QTest::newRow("beside") << "python/bin/python3" << "python3.11" << true;
        QTest::newRow("down") << "python/lib" << "lib64/x" << true;
        // Targets resolve from the link's folder: python/bin plus "../lib/python3.11" is
        // python/lib/python3.11. In the next row, python plus ".." is the top folder itself, which
        // is still accepted.
        QTest::newRow("up, still inside") << "python/bin/python3" << "../lib/python3.11" << true;
        QTest::newRow("the folder itself") << "python/top" << ".." << true;
        QTest::newRow("dots and slashes") << "a/b" << "./..//c/." << true;
        QTest::newRow("one level too far") << "python/out" << "../.." << false;
        QTest::newRow("far out") << "python/bin/x" << "../../../../etc" << false;
        // Leaving the top even for one step refuses the link, although a/ plus ../../a/b would end
        // back at a/b.
        QTest::newRow("out, then back in") << "a/b" << "../../a/b" << false;
        QTest::newRow("at the top, up") << "x" << "../y" << false;
        QTest::newRow("absolute") << "python/etc" << "/etc" << false;
        QTest::newRow("empty") << "python/e" << "" << false;
        QTest::newRow("backslash") << "python/w" << "..\\..\\x" << false;
        QTest::newRow("NUL") << "python/n" << QString(QStringLiteral("ok") + QChar(0) + QStringLiteral("/../../x")) << false;
        QTest::newRow("too long") << "python/l" << QString(4096, QLatin1Char('a')) << false;
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QTEST(ArchivePath::linkStaysInside(link, target), "inside");
    }
};

// Runs with no GUI application object, since no widget is involved.
QTEST_GUILESS_MAIN(ArchivePathTest)
#include "tst_archivepath.moc"
