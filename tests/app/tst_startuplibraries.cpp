// Starting the program loads only the libraries start-up needs: the document readers (poppler,
// and the module holding them) come with the first document, so they are no dependency of the
// program or of any library it loads at start. Release builds have our own code linked into the
// program: of our libraries only the one saying the version is loaded.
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
        QStringList ours;
        for (const QByteArray& line : libraries.split('\n')) {
            const QByteArray name = line.trimmed().split(' ').value(0);
            if (name.startsWith("libcw_"))
                ours.append(QString::fromUtf8(name));
        }
#if CW_STATIC_INTERNALS
        QCOMPARE(ours, QStringList{QStringLiteral("libcw_version.so")});
#else
        QVERIFY2(ours.contains(QStringLiteral("libcw_knowledge.so")), libraries.constData());
#endif
        QVERIFY2(!libraries.contains("libpoppler"), libraries.constData());
        QVERIFY2(!libraries.contains("cw_documentreading"), libraries.constData());
    }
};

QTEST_GUILESS_MAIN(StartupLibrariesTest)
#include "tst_startuplibraries.moc"
