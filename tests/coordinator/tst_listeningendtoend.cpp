/*
 * Runs the coordinator end to end against real audio. initTestCase synthesises one spoken sentence
 * into a temporary WAV with espeak-ng. Each test then starts listening, plays that file into the
 * default output with paplay, and waits for a transcript line. It then stops and inspects the
 * stored session through checkSavedSession. cloudEngine aims the live endpoint at a fake live
 * service and checks the exact text that service scripts. localEngine installs tiny models, runs
 * an inference child process, and checks only the speaker and runtime health.
 */
#include "CoordinatorFixture.h"
#include "InferenceChild.h"

#include "audio/AudioCaptureManager.h"
#include "providers/ScriptedTransport.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"
#include "support/FakeLiveService.h"
#include "support/PrivatePulseServer.h"
#include "support/Services.h"
#include "support/StoredSessions.h"
#include "support/TestCertificates.h"
#include "support/TinyModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// The same key builds the fake live service and fills the in-memory keyring, so the key the
// coordinator caches matches the one the service was created with.
const QString liveKey = QStringLiteral("sk-live-end-to-end");

// The answer service's reply to the title request.
std::shared_ptr<ScriptedTransport> titleService(const QString& title)
{
    // The scripted transport replays a chat stream whose content is the given title, so
    // checkSavedSession can compare generatedTitle against the same string.
    return ScriptedTransport::lines(chatStream(title));
}

} // namespace

// Listening through the whole stack: the harness's audio server plays spoken English into
// its default output, the real capture managers record it, a real live engine transcribes
// it, and stopping leaves a private session file that the answer service names.
class ListeningEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_sounds;
    // Path of the synthesised WAV inside m_sounds; it is empty until initTestCase sets it.
    QString m_speech;

    // Plays the speech into the default output without blocking the event loop.
    bool play()
    {
        // The loop polls with qWait instead of waitForFinished, so the capture managers and engine
        // keep receiving events while the sound plays.
        QProcess player;
        player.start(QStringLiteral("paplay"), {m_speech});
        // Fails if paplay cannot be started within five seconds.
        if (!player.waitForStarted(5000))
            return false;
        while (player.state() != QProcess::NotRunning)
            QTest::qWait(20);
        // Counts as played only on a normal exit with code 0; a crash or nonzero exit returns
        // false.
        return player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
    }

    // Stops, then checks the saved session: a private file holding what was heard, named.
    void checkSavedSession(AppCoordinator& c, Speaker speaker, const QString& title)
    {
        // Must be called while the coordinator is still running, since it stops listening first;
        // finishSavingSession then makes the session file exist before it is read.
        cw::test::waitFor(c.stop(false));
        c.finishSavingSession();
        QCOMPARE(c.sessions().sessions().size(), 1);
        const SessionRecord record = storedRecords(c.sessions())[0];
        QVERIFY(!record.lines.isEmpty());
        QCOMPARE(record.lines[0].speaker, speaker);
        QVERIFY(!record.fragments->isEmpty());

        const QString folder = AppPaths::dataDirectory(false) + QStringLiteral("/sessions");
        // The file name is the record's UUID without braces, upper-cased, plus ".json".
        const QString path = folder + QLatin1Char('/') + record.id.toString(QUuid::WithoutBraces).toUpper()
                             + QStringLiteral(".json");
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QVERIFY(file.readAll().contains(record.lines[0].content.toUtf8()));
        // With Qt's permission flags, 0x0077 covers every group and other bit, so none may be set;
        // 0x0600 is user read and write, which both must be.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x0077), 0);
        QCOMPARE(int(QFileInfo(path).permissions() & 0x0600), 0x0600);
        QCOMPARE(int(QFileInfo(folder).permissions() & 0x0077), 0);

        // Naming finishes after saving, so this waits up to ten seconds for the named state before
        // the title is compared.
        QTRY_COMPARE_WITH_TIMEOUT(c.sessions().sessions()[0].namingState, std::optional(SessionRecord::namingNamed()),
                                  10000);
        QCOMPARE(c.sessions().sessions()[0].generatedTitle, std::optional(title));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_sounds.isValid());
        // The certificates supply cloudEngine's client TLS configuration; their error string is
        // shown if they are unusable.
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
        m_speech = m_sounds.filePath(QStringLiteral("speech.wav"));
        QString error;
        // The spoken sentence differs from the text cloudEngine expects, because that text comes
        // from the fake service's scripted reply, not from recognising the audio.
        QVERIFY2(runTool(QStringLiteral("espeak-ng"),
                         {"-w", m_speech, "Could you tell me what the budget for the next quarter looks like?"}, &error),
                 qPrintable(error));
    }

    void cloudEngine()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        TempHome home;
        FakeLiveService service(liveKey);
        // The service answers once it has heard about a second of speech.
        service.onSpeech = FakeLiveService::SpeechReply{
            24000, {FakeLiveService::text(FakeLiveService::transcriptDelta(
                       QStringLiteral("What does the budget for the next quarter look like?"), 0, 2600,
                       QStringLiteral("ev_1")))}};
        auto keyring = std::make_shared<MemoryCredentials>(liveKey);
        CredentialVault vault(keyring, DefaultsStore::standardSuite, std::nullopt);

        AppCoordinator::Options options;
        options.vault = &vault;
        // The endpoint pairs the fake service's URL with the shared test client TLS configuration.
        options.liveEndpoint = OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration()};
        options.transport = titleService(QStringLiteral("Next quarter budget"));
        AppCoordinator c(options);
        cw::test::waitFor(c.startupFinished());
        c.updateSettings([](AppSettings& s) {
            s.listeningService = ListeningService::openAI;
            s.reasoningService = ReasoningService::deepSeek;
        });
        // Keys load asynchronously, so this retries until both the live key is cached and an
        // analysis key is present.
        QTRY_VERIFY(c.cachedKey() && c.hasAnalysisKey());

        cw::test::waitFor(c.start());
        QVERIFY2(c.isRunning(), qPrintable(c.statusMessage()));
        QVERIFY(c.systemAudio().isCapturing());
        // Playback waits for the runtime to be ready so the speech is not played before the engine
        // can take it.
        QTRY_COMPARE_WITH_TIMEOUT(c.speechRuntime(), CapabilityRuntimeState::ready, 15000);

        QVERIFY(play());
        QTRY_VERIFY_WITH_TIMEOUT(!c.transcript().lines().isEmpty(), 20000);
        QCOMPARE(c.transcript().lines()[0].content, QStringLiteral("What does the budget for the next quarter look like?"));
        // The speech leaves through the default output and is captured as system audio, so it is
        // attributed to Speaker::them.
        QCOMPARE(c.transcript().lines()[0].speaker, Speaker::them);
        QVERIFY2(service.problems().isEmpty(), qPrintable(service.problems().join('\n')));

        checkSavedSession(c, Speaker::them, QStringLiteral("Next quarter budget"));
        // Checked again after stopping, so problems the fake records during shutdown also fail the
        // test.
        QVERIFY2(service.problems().isEmpty(), qPrintable(service.problems().join('\n')));
    }

    void localEngine()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        TempHome home;
        const auto models = makeTinyModels();
        QVERIFY(models);
        models->installDirectly(LocalModelKind::streamingSpeech, AppPaths::modelsDirectory(false));
        auto keyring = std::make_shared<MemoryCredentials>(QStringLiteral("sk-answers"));
        CredentialVault vault(keyring, DefaultsStore::standardSuite, std::nullopt);

        AppCoordinator::Options options;
        options.vault = &vault;
        options.inferenceProgram = InferenceChild::programPath();
        options.transport = titleService(QStringLiteral("Budget outlook"));
        AppCoordinator c(options);
        cw::test::waitFor(c.startupFinished());
        c.updateSettings([](AppSettings& s) {
            s.listeningService = ListeningService::paraformer;
            s.reasoningService = ReasoningService::deepSeek;
        });
        QTRY_VERIFY(c.hasAnalysisKey());

        cw::test::waitFor(c.start());
        QVERIFY2(c.isRunning(), qPrintable(c.statusMessage()));
        // The local runtime gets 60 seconds, against 15 for the cloud one; the same longer limit
        // applies to the first transcript line.
        QTRY_COMPARE_WITH_TIMEOUT(c.speechRuntime(), CapabilityRuntimeState::ready, 60000);
        QVERIFY(play());
        QTRY_VERIFY_WITH_TIMEOUT(!c.transcript().lines().isEmpty(), 60000);
        QCOMPARE(c.transcript().lines()[0].speaker, Speaker::them);
        // The text is not compared because it comes from real recognition with tiny models; only
        // the speaker and the absence of failure are checked.
        QVERIFY(c.speechRuntime() != CapabilityRuntimeState::failed);

        checkSavedSession(c, Speaker::them, QStringLiteral("Budget outlook"));
    }
};

QTEST_GUILESS_MAIN(ListeningEndToEndTest)
#include "tst_listeningendtoend.moc"
