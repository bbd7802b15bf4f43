// "--verify-live" as the running program does it: the program starts as usual, the first
// automatic read of the OpenAI key that finds one checks the scripted live service once with
// espeak-ng speech, every stage shows in the status line (tray menu included) and the log, and
// the program goes on running whatever the outcome. Once in this process, as the program is
// assembled, and once with the real `cuewright`.

#include "app/AppShell.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppSettings.h"
#include "core/CredentialVault.h"
#include "core/ServiceHTTPFailure.h"
#include "support/DefaultsStore.h"
#include "support/MemoryKeyring.h"
#include "support/FakeLiveService.h"
#include "support/PrivatePulseServer.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

const QString key = QStringLiteral("sk-verify-0815");
const QString spoken = QStringLiteral("How did you choose the sample size?");
const QString running = QStringLiteral("Running explicit Live API check — synthetic audio only");
const QString started = QStringLiteral("PASS official GPT-Live session.started");
const QString delegated = QStringLiteral("PASS synthetic speech transcription and semantic client delegation");
const QString closed = QStringLiteral("PASS official Live session.closed");
const QString missingPath = QStringLiteral("Live check needs a synthetic audio path after --audio.");

// A service that hears the question and hands it back as delegated, or one that refuses the
// key.
void script(FakeLiveService& service, bool refuse)
{
    if (refuse)
        service.server().refuseUpgrades(401);
    service.onSpeech = FakeLiveService::SpeechReply{
        24000,
        {FakeLiveService::text(FakeLiveService::transcriptDelta(spoken, 0, 2000, QStringLiteral("ev_1"))),
         FakeLiveService::text(FakeLiveService::delegation(QStringLiteral("del_1")))}};
}

// Settings that need the OpenAI key, so the program reads it at start.
void useCloudSpeech()
{
    DefaultsStore defaults;
    AppSettings settings = AppSettings::load(defaults);
    settings.listeningService = ListeningService::openAI;
    settings.language = AppLanguage::english;
    settings.save(defaults);
}

QString trayStatus(AppShell& shell)
{
    const QMenu* menu = shell.tray() ? shell.tray()->contextMenu() : nullptr;
    return menu && !menu->actions().isEmpty() ? menu->actions().first()->text() : QString();
}

} // namespace

class StartupLiveCheckTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_audio;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
        QVERIFY(m_audio.isValid());
        QString error;
        QVERIFY2(runTool(QStringLiteral("espeak-ng"), {"-w", m_audio.filePath("question.wav"), spoken}, &error),
                 qPrintable(error));
    }

    // In this process: the shell's status line and tray follow the check while it runs, and
    // the program is still there, listening possible again, when it has ended.
    void statusLineFollowsTheCheck_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("sessions"); // -1: not counted
        const QString refused = QStringLiteral("Live API check: ")
                                + ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication)
                                + QStringLiteral(" (HTTP 401)");
        QTest::newRow("speech file") << QStringList{"--verify-live", "--audio", "question.wav"} << false
                                     << QStringList{running, started, closed, delegated} << 1;
        QTest::newRow("silence") << QStringList{"--verify-live"} << false << QStringList{running, started, closed} << 1;
        QTest::newRow("refused") << QStringList{"--verify-live"} << true << QStringList{running, refused} << -1;
        QTest::newRow("--audio last") << QStringList{"--verify-live", "--audio"} << false << QStringList{missingPath}
                                      << 0;
        QTest::newRow("not asked for") << QStringList{"--audio", "question.wav"} << false << QStringList{} << 0;
    }

    void statusLineFollowsTheCheck()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, refuse);
        QFETCH(QStringList, statuses);
        QFETCH(int, sessions);

        TempHome home;
        useCloudSpeech();
        FakeLiveService service(key);
        script(service, refuse);
        auto keyring = std::make_shared<MemoryKeyring>();
        keyring->items[{CredentialVault::service, CredentialVault::account(CredentialReference::live)}] = key;
        CredentialVault vault(keyring, DefaultsStore::standardSuite, std::nullopt);

        AppShell::Options options;
        options.arguments = QStringList{QStringLiteral("cuewright")} + arguments;
        options.configureCoordinator = [&](AppCoordinator::Options& o) {
            o.vault = &vault;
            o.liveEndpoint = OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration()};
        };
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_audio.path()); // the file is named relative to the working folder
        AppShell shell(options);
        AppCoordinator& c = shell.coordinator();
        // Every status the coordinator shows, in order, and whether it was busy meanwhile.
        // The key is read from the start, so the check may have begun before anyone listens.
        QStringList seen;
        bool busyWhileRunning = false;
        if (!c.statusMessage().isEmpty()) {
            seen.append(c.statusMessage());
            busyWhileRunning = c.statusMessage() == running && c.isTransitioning();
        }
        connect(&c, &AppCoordinator::statusMessageChanged, this, [&](const QString& status) {
            seen.append(status);
            if (status == running)
                busyWhileRunning = c.isTransitioning();
        });
        shell.launch(nullptr);
        const auto done = [&] { return !statuses.isEmpty() && seen.contains(statuses.last()); };
        if (statuses.isEmpty())
            QTest::qWait(1500);
        else
            QVERIFY2(QTest::qWaitFor(done, 60000), qPrintable(seen.join(QLatin1Char('\n'))));
        QDir::setCurrent(previous);
        QTRY_VERIFY(!c.isTransitioning());

        // The check's own lines (the script counts between them are not compared here).
        QStringList checkLines;
        for (const QString& status : seen)
            if (status == running || status == missingPath || status.startsWith(QLatin1String("PASS "))
                || status.startsWith(QLatin1String("Live API check: ")))
                checkLines.append(status);
        QVERIFY2(checkLines == statuses, qPrintable(seen.join(QLatin1Char('\n'))));
        if (!statuses.isEmpty()) {
            QCOMPARE(c.statusMessage(), statuses.last());
            QCOMPARE(trayStatus(shell), statuses.last());
        }
        if (statuses.contains(running))
            QVERIFY(busyWhileRunning);
        if (statuses.contains(delegated))
            QVERIFY(service.audio(1).size() > 48000); // the file's speech reached the service

        // A later automatic read starts no second check, and the program runs on.
        QVERIFY(c.refreshKeyState(false));
        QTRY_VERIFY(!c.isCheckingKey());
        QTest::qWait(300);
        if (sessions >= 0) // a refused upgrade may be retried; it is never a second check
            QCOMPARE(service.connectionCount(), sessions);
        QVERIFY(!shell.isQuitting());
        QVERIFY(!c.isTransitioning());
    }

    // The real program with a key in its environment: the check's lines reach the log, the
    // transcript and the key never do, and the program is still running afterwards.
    void programRunsOnAfterTheCheck_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<int>("sessions"); // -1: not counted
        const QString refused = QStringLiteral("api.check Live API check: ")
                                + ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication);
        QTest::newRow("speech file") << QStringList{"--verify-live", "--audio", "question.wav"} << false
                                     << QStringList{"api.check " + started, "api.check " + closed,
                                                    "api.check Synthetic caption script counts: Han=0, Latin=28, "
                                                    "Hangul=0. Transcript text withheld.",
                                                    "api.check " + delegated}
                                     << 1;
        QTest::newRow("refused") << QStringList{"--verify-live"} << true << QStringList{refused} << -1;
        QTest::newRow("--audio last") << QStringList{"--verify-live", "--audio"} << false << QStringList{} << 0;
    }

    void programRunsOnAfterTheCheck()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, refuse);
        QFETCH(QStringList, logged);
        QFETCH(int, sessions);

        TempHome home;
        useCloudSpeech();
        FakeLiveService service(key);
        script(service, refuse);

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OPENAI_API_KEY"), key);
        environment.insert(QStringLiteral("CUEWRIGHT_TEST_LIVE_ENDPOINT"), service.url().toString());
        environment.insert(QStringLiteral("CUEWRIGHT_TEST_LIVE_CA"), TestCertificates::shared().caCertificatePath());
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(m_audio.path());
        program.start(QStringLiteral(CUEWRIGHT_PROGRAM), arguments);
        QVERIFY(program.waitForStarted());

        const QString log = home.stateHome() + QStringLiteral("/Cuewright/cuewright.log");
        const auto read = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QVERIFY2(QTest::qWaitFor([&] { return read().contains(QStringLiteral("app.ready")); }, 20000), qPrintable(read()));
        if (logged.isEmpty()) {
            QVERIFY2(QTest::qWaitFor([&] { return read().contains(QStringLiteral("credential.ready role=live")); }, 20000),
                     qPrintable(read()));
            QTest::qWait(500);
        } else {
            QVERIFY2(QTest::qWaitFor([&] { return read().contains(logged.last()); }, 60000), qPrintable(read()));
        }
        const QString text = read();
        qsizetype at = 0;
        for (const QString& line : logged) {
            const qsizetype found = text.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line));
            at = found;
        }
        QVERIFY(!text.contains(QStringLiteral("sample size")));
        QVERIFY(!text.contains(key));
        if (sessions >= 0)
            QCOMPARE(service.connectionCount(), sessions);

        // Whatever the outcome, the program is still there and ends in the ordinary way.
        QTest::qWait(300);
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
        QVERIFY(program.waitForFinished(35000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // Every argument is an option but the file after "--audio"; a stray word is refused.
    void programRefusesAStrayWord()
    {
        TempHome home;
        QProcess program;
        program.start(QStringLiteral(CUEWRIGHT_PROGRAM), {QStringLiteral("verify")});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()).trimmed(),
                 QStringLiteral("usage: cuewright [--mock] [--verify-live [--audio FILE]]"));
    }
};

QTEST_MAIN(StartupLiveCheckTest)
#include "tst_startuplivecheck.moc"
