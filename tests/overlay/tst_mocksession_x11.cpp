// The real `cuewright --mock` on the harness's X server, end to end through the overlay:
// listening is started from the tray menu, the sample conversation reaches the overlay's
// transcript, the reply shortcut asks for an answer, the answer streams into its card with
// its sections, and ending the program saves the session with the answer.
#include "support/TempHome.h"
#include "support/X11Tray.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace cw::test;

namespace {

const QString program = QStringLiteral(CUEWRIGHT_PROGRAM);

} // namespace

class MockSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    QProcess m_trayer;

    QString log() const
    {
        QFile file(m_home->stateHome() + QStringLiteral("/Cuewright/cuewright.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForLog(const QRegularExpression& pattern, int timeoutMs = 15000) const
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            if (log().contains(pattern))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs the harness's X server");
        m_home = std::make_unique<TempHome>();
        QVERIFY(startTrayHost(m_trayer));
    }

    void cleanupTestCase()
    {
        m_trayer.terminate();
        m_trayer.waitForFinished(3000);
    }

    void sampleConversationReachesTheOverlayAndIsAnswered()
    {
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(environment);
        app.start(program, {QStringLiteral("--mock")});
        QVERIFY(app.waitForStarted());
        QVERIFY2(waitForLog(QRegularExpression(QStringLiteral("app\\.ready"))), qPrintable(log()));

        // Start listening from the tray menu: open it, take its first action.
        std::optional<QRect> icon;
        QDeadlineTimer trayDeadline(10000);
        while (!(icon = trayIconRect())) {
            QVERIFY2(!trayDeadline.hasExpired(), "the tray icon never appeared in trayer");
            QTest::qWait(100);
        }
        QVERIFY(openTrayMenu(*icon, app.processId()));
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});

        // The sample question shows as a transcript row of the overlay.
        QVERIFY2(waitForLog(QRegularExpression(QStringLiteral("overlay\\.transcript_rows count=1"))), qPrintable(log()));

        // The reply shortcut asks; the answer streams into one card and completes with its sections.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
        QVERIFY2(waitForLog(QRegularExpression(QStringLiteral("overlay\\.answer_card added index=0"))), qPrintable(log()));
        const QRegularExpression completed(QStringLiteral("overlay\\.answer_card index=0 state=completed sections=(\\d+)"));
        QVERIFY2(waitForLog(completed), qPrintable(log()));
        QVERIFY(log().contains(QRegularExpression(QStringLiteral("answer_card index=0 state=completed sections=[2-9]"))));

        // Ending the program saves the session with its answer.
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(log().contains(QStringLiteral("app.exit saved=1")));
        bool saved = false;
        QStringList seen;
        QDirIterator files(m_home->dataHome(), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            seen << file.fileName();
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray bytes = file.readAll();
                saved = saved || (bytes.contains("What is the latency of method B?") && bytes.contains("Mock preview"));
            }
        }
        QVERIFY2(saved, qPrintable(QStringLiteral("no saved session holds the sample question and its answer: ")
                                   + seen.join(QLatin1Char(' ')) + log()));
    }
};

QTEST_MAIN(MockSessionTest)
#include "tst_mocksession_x11.moc"
