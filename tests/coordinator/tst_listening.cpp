/*
 * Drives the coordinator's listening lifecycle against fake audio servers and scripted providers
 * through CoordinatorHarness. Each slot builds a harness, sets failure points, keys or events on
 * it before make(), then runs start and stop through waitFor and checks the status line, the
 * running and transitioning flags and the providers the harness recorded. h.built lists every
 * provider in the order it was built, with its request, so tests read the speaker, the key and the
 * disconnect counts from it. Holding the system server at "record" pauses a start mid-transition,
 * so stops and questions can be tried against it.
 */
#include "CoordinatorFixture.h"

#include "audio/AudioCaptureManager.h"
#include "audio/MicCaptureManager.h"
#include "core/KeychainAccessError.h"
#include "platform/OnDeviceSpeech.h"
#include "providers/ScriptedTransport.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Each names the button Settings shows for the key then.
const QString missingKey =
    QStringLiteral("Credential not available yet. Use Check key in Settings, or save an API key there.");
const QString lockedKey = QStringLiteral("Credential not available yet. Unlock the keyring and use Authorize saved key "
                                         "in Settings, or save an API key there.");
// startFailures' "model" row reaches this line just by leaving the models out, because only the
// "captures" row installs them.
const QString missingModel = QStringLiteral("Download the selected speech model and VAD in Services first.");
// An ordinary stop leaves this line, and so does a forced stop that overtakes a start in
// stopDuringStart.
const QString stoppedText = QStringLiteral("Listening stopped — manual questions remain available");

// Only the description varies between calls; the tests use it to tell the microphone's refusal
// from the system audio's.
AudioServerError serverError(const QString& description) { return {QStringLiteral("pulse"), 7, description}; }

// A keyring that is locked and will not be asked to open.
class LockedKeyring final : public CredentialStorage {
public:
    // Every read throws a locked-keyring error whatever the arguments, so the vault sees a key
    // that exists but cannot be read, not one that is missing.
    std::optional<QString> read(const QString&, const QString&, bool) override
    {
        throw KeychainAccessError(KeychainAccessError::Status::locked);
    }
    // Saving and clearing change nothing, so the keyring stays locked for the whole test.
    void save(const QString&, const QString&, const QString&, bool) override {}
    void clear(const QString&, const QString&) override {}
};

} // namespace

// Listening start, stop and the intake of live events, on fake audio servers and scripted
// providers.
class ListeningTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // cause picks the setup branch in startFailures; status is the expected line, left empty for
    // "captures" because that row reads the text from the microphone at run time; capturesStarted
    // says whether any audio server should have been connected.
    void startFailures_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("capturesStarted");
        QTest::newRow("cloud without a key") << "key" << missingKey << false;
        QTest::newRow("cloud with a locked keyring") << "locked" << lockedKey << false;
        QTest::newRow("local model missing") << "model" << missingModel << false;
        QTest::newRow("no on-device transcriber") << "apple" << OnDeviceSpeech::requirementMessage << false;
        QTest::newRow("both captures fail: the microphone's error wins")
            << "captures" << QString() << true;
    }

    void startFailures()
    {
        QFETCH(QString, cause);
        QFETCH(QString, status);
        QFETCH(bool, capturesStarted);
        CoordinatorHarness h;
        // With the fake keyring's key cleared, the cloud service has no credential to find.
        if (cause == "key")
            h.keyring->key.clear();
        // The vault is replaced before make(), so the coordinator is built on the locked keyring
        // from the start.
        if (cause == "locked")
            h.vault = std::make_unique<CredentialVault>(std::make_shared<LockedKeyring>(), DefaultsStore::standardSuite,
                                                        std::nullopt);
        // Only this row gets the local models, so its start passes the model check and fails at
        // the captures; every other row fails before any capture opens.
        if (cause == "captures")
            CoordinatorHarness::installSpeechModels(AppPaths::modelsDirectory(false));
        if (cause == "captures") {
            h.systemServer->connectError = serverError(QStringLiteral("System refused."));
            h.micServer->connectError = serverError(QStringLiteral("Microphone refused."));
        }
        auto c = h.make();
        // Switching to the cloud after make() sets off a key check, and the test waits for it to
        // end; keyNeedsAuthorization() then tells the locked row from the missing-key row.
        if (cause == "key" || cause == "locked") {
            c->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::openAI; });
            QTRY_VERIFY(!c->isCheckingKey());
            QCOMPARE(c->keyNeedsAuthorization(), cause == "locked");
        }
        if (cause == "apple")
            c->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::apple; });

        // The spy starts after setup, so it counts only the start's own two changes: into the
        // transition and out of it.
        QSignalSpy transitions(c.get(), &AppCoordinator::isTransitioningChanged);
        cw::test::waitFor(c->start());
        // With both servers refusing, the status line equals the microphone's error text, so the
        // microphone's error is the one shown.
        QCOMPARE(c->statusMessage(), cause == "captures" ? c->mic().lastErrorText() : status);
        QVERIFY(!c->isRunning());
        QVERIFY(!c->isTransitioning());
        QCOMPARE(transitions.count(), 2);
        // A failed start opens no session, builds no provider and leaves neither live source set.
        QVERIFY(!c->sessionStartedAt());
        QVERIFY(h.built.isEmpty());
        QVERIFY(!c->systemLive() && !c->micLive());
        QCOMPARE(h.systemServer->connections() + h.micServer->connections() > 0, capturesStarted);
    }

    void guardsChangeNothing()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        const QUuid epoch = c->liveEpoch();
        const QString status = c->statusMessage();
        // A second start while running keeps the epoch, the status line and the two built
        // providers unchanged.
        cw::test::waitFor(c->start()); // already listening
        QCOMPARE(c->liveEpoch(), epoch);
        QCOMPARE(c->statusMessage(), status);
        QCOMPARE(h.built.size(), 2);
        cw::test::waitFor(c->stop(false));

        // An update installation committed by the shell keeps listening from starting.
        c->isUpdateInstallationCommitted = [] { return true; };
        // The count is taken before the blocked start, so an equal count afterwards shows that
        // nothing was built.
        const int built = h.built.size();
        cw::test::waitFor(c->start());
        QVERIFY(!c->isRunning());
        QCOMPARE(h.built.size(), built);
    }

    // speakers is the expected build order. The in-person row turns the microphone off, yet still
    // expects a room provider fed from the microphone.
    void sourcesFollowTheMode_data()
    {
        QTest::addColumn<OperatingMode>("mode");
        QTest::addColumn<bool>("micEnabled");
        QTest::addColumn<QList<Speaker>>("speakers");
        QTest::newRow("remote, both") << OperatingMode::remote << true << QList<Speaker>{Speaker::them, Speaker::you};
        QTest::newRow("remote, microphone off") << OperatingMode::remote << false << QList<Speaker>{Speaker::them};
        QTest::newRow("in person") << OperatingMode::inPerson << false << QList<Speaker>{Speaker::room};
    }

    void sourcesFollowTheMode()
    {
        QFETCH(OperatingMode, mode);
        QFETCH(bool, micEnabled);
        QFETCH(QList<Speaker>, speakers);
        CoordinatorHarness h;
        auto c = h.makeLocal();
        // The mode is set before the microphone toggle and the start, so the start reads both.
        c->updateSettings([mode](AppSettings& s) { s.mode = mode; });
        c->setMicEnabled(micEnabled);
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        QList<Speaker> built;
        // Collects the speaker of each built provider, in build order, to compare with the row.
        for (const auto& b : h.built)
            built.append(b.request.speaker);
        QCOMPARE(built, speakers);
        // The system server is connected only in remote mode; the microphone server is connected
        // whenever a "you" or "room" provider is built.
        QCOMPARE(h.systemServer->connections() > 0, mode == OperatingMode::remote);
        QCOMPARE(h.micServer->connections() > 0, speakers.contains(Speaker::you) || speakers.contains(Speaker::room));
        // Local engines take 16 kHz audio.
        QCOMPARE(c->systemAudio().outputSampleRate(), 16000.0);
        QCOMPARE(c->mic().outputSampleRate(), 16000.0);
        // The in-person ready line names the room.
        QTRY_VERIFY(c->statusMessage().endsWith(QStringLiteral(" ready")));
        // The expected ready line ends with the row's last speaker, which is the last provider
        // built.
        const QString last = rawValue(speakers.last());
        QCOMPARE(c->statusMessage(), QStringLiteral("Listening · ") + rawValue(mode) + QStringLiteral(" · ") + last
                                         + QStringLiteral(" ready"));
        // The speech runtime reads ready while listening and idle once the stop is done.
        QCOMPARE(c->speechRuntime(), CapabilityRuntimeState::ready);
        cw::test::waitFor(c->stop(false));
        QCOMPARE(c->statusMessage(), stoppedText);
        QCOMPARE(c->speechRuntime(), CapabilityRuntimeState::idle);
    }

    // The cloud service runs both captures at 24 kHz, not the local 16 kHz, and hands the
    // keyring's key to the providers it builds.
    void cloudRatesAndKey()
    {
        CoordinatorHarness h;
        auto c = h.makeCloud();
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        QCOMPARE(c->systemAudio().outputSampleRate(), 24000.0);
        QCOMPARE(c->mic().outputSampleRate(), 24000.0);
        QCOMPARE(h.built.size(), 2);
        QCOMPARE(h.built[0].request.key, QStringLiteral("sk-test-key"));
        // Right after the start the cloud status line still says it is connecting.
        QCOMPARE(c->statusMessage(), QStringLiteral("Connecting Live…"));
        cw::test::waitFor(c->stop(false));
    }

    void oneSourceWhenTheOtherFails()
    {
        CoordinatorHarness h;
        // With no monitor device the system capture cannot open, so the start goes on with the
        // microphone alone.
        h.systemServer->monitor = std::optional<AudioDevice>();
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        QCOMPARE(h.built.size(), 1);
        QCOMPARE(h.built[0].request.speaker, Speaker::you);
        QVERIFY(!c->systemLive() && c->micLive());
        // The status line shows the system capture's error, and the test checks that this error is
        // not empty.
        QCOMPARE(c->statusMessage(), c->systemAudio().lastErrorText());
        QVERIFY(!c->statusMessage().isEmpty());
        cw::test::waitFor(c->stop(false));
    }

    void stopDuringStart()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        // Holding "record" stops the system capture there, so the start stays in its transition
        // until release.
        h.systemServer->hold(QStringLiteral("record"));
        QCoro::Task<> starting = c->start();
        QTRY_VERIFY(h.systemServer->reached(QStringLiteral("record")));
        QVERIFY(c->isTransitioning());

        // An ordinary stop waits its turn; a forced one overtakes the start.
        cw::test::waitFor(c->stop(false));
        // The ordinary stop has returned, but the start still holds the transition.
        QVERIFY(c->isTransitioning());
        // The forced stop is created before the release, so it is already waiting when the capture
        // resumes.
        QCoro::Task<> stopping = c->stop(true);
        h.systemServer->release(QStringLiteral("record"));
        // The forced stop is awaited before the start; the start then ends with no provider built
        // and no session begun.
        cw::test::waitFor(std::move(stopping));
        cw::test::waitFor(std::move(starting));

        QVERIFY(!c->isRunning());
        QVERIFY(!c->isTransitioning());
        QVERIFY(h.built.isEmpty());
        QVERIFY(!c->sessionStartedAt());
        QCOMPARE(c->statusMessage(), stoppedText);
    }

    // A question asked while listening starts, with no session write to wait behind, or while
    // the program quits, is not taken: nothing changes, the status line says why, and the
    // question field keeps it (askText says false). Once the start is over it is taken.
    void aQuestionThatCannotBeTakenSaysWhy_data()
    {
        // moment chooses whether the question meets a start in progress or a quit; reason is the
        // status line expected for it.
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("reason");
        QTest::newRow("listening starts")
            << "start" << QStringLiteral("Listening is starting or stopping. Ask again in a moment.");
        QTest::newRow("quitting") << "quit" << QStringLiteral("Cuewright is quitting and takes no more questions.");
    }

    void aQuestionThatCannotBeTakenSaysWhy()
    {
        QFETCH(QString, moment);
        QFETCH(QString, reason);
        CoordinatorHarness h;
        // Models are installed so that the "start" row can finish its start and then take the
        // question.
        CoordinatorHarness::installSpeechModels(AppPaths::modelsDirectory(false));
        // Answers from a script: no question reaches a network.
        auto o = h.options();
        o.transport = ScriptedTransport::lines(chatStream(QStringLiteral("An answer.")));
        auto c = h.make(std::move(o));
        // Only the "start" row has a task to await, so it stays empty on the "quit" row.
        std::optional<QCoro::Task<>> starting;
        // Held capture lets go however the test ends.
        const auto releaseCapture = qScopeGuard([&h] { h.systemServer->release(QStringLiteral("record")); });
        if (moment == QLatin1String("start")) {
            h.systemServer->hold(QStringLiteral("record"));
            starting = c->start();
            QTRY_VERIFY(h.systemServer->reached(QStringLiteral("record")));
            QVERIFY(c->isTransitioning());
        } else {
            cw::test::waitFor(c->shutdown());
        }
        // The refused question returns false, shows the reason and adds no answer.
        QVERIFY(!c->askText(QStringLiteral("What did we decide?")));
        QCOMPARE(c->statusMessage(), reason);
        QVERIFY(c->answers().isEmpty());
        // The quit row ends here, since a shut-down coordinator never takes a question again.
        if (!starting)
            return;

        // Once the held capture is released and the start has finished, the same question is taken
        // and makes one answer.
        h.systemServer->release(QStringLiteral("record"));
        cw::test::waitFor(std::move(*starting));
        QVERIFY(c->isRunning());
        QVERIFY(c->askText(QStringLiteral("What did we decide?")));
        QCOMPARE(c->answers().size(), 1);
        // The answer is cancelled before the stop, so the test does not end with an answer still
        // streaming.
        c->cancelAnswer();
        cw::test::waitFor(c->stop(false));
    }

    // Remote cloud listening with automatic suggestions, so built[0] is the other side and
    // built[1] is the user.
    void intake()
    {
        CoordinatorHarness h;
        auto c = h.makeCloud();
        c->updateSettings([](AppSettings& s) { s.automaticSuggestions = true; });
        cw::test::waitFor(c->start());
        auto them = h.built[0].provider;
        auto you = h.built[1].provider;
        const QDateTime now = h.clock->now();

        them->send(LiveEvent::partialTranscript(QStringLiteral("What is")));
        QCOMPARE(c->transcript().partialThem(), QStringLiteral("What is"));
        QCOMPARE(c->questionState(), QStringLiteral("Possible question forming"));
        // An empty partial clears the partial text, but the question state stays on "forming".
        them->send(LiveEvent::partialTranscript(QString()));
        QCOMPARE(c->transcript().partialThem(), QString());
        QCOMPARE(c->questionState(), QStringLiteral("Possible question forming"));

        const auto question = CoordinatorHarness::fragment("f1", Speaker::them, "What is the latency of method B?", 0, now);
        them->send(LiveEvent::partialTranscript(QStringLiteral("What is the")));
        them->send(LiveEvent::transcript(question));
        them->send(LiveEvent::transcript(question)); // repeated: taken once
        QCOMPARE(c->transcript().lines().size(), 1);
        // The repeated final fragment adds one line and one revision, and the final line clears
        // the partial.
        QCOMPARE(c->transcript().fragmentRevisions().size(), 1);
        QCOMPARE(c->transcript().partialThem(), QString());

        // What the user says goes to the other side's cloud session as context.
        you->send(LiveEvent::transcript(CoordinatorHarness::fragment("f2", Speaker::you, "About forty ms.", 3000, now)));
        // Only the other side's session gets the user's words, with "You said: " in front; the
        // user's own session gets no context.
        QCOMPARE(them->appendedContexts.size(), 1);
        QCOMPARE(them->appendedContexts[0].text, QStringLiteral("You said: About forty ms."));
        QCOMPARE(you->appendedContexts.size(), 0);

        // Delegations: only from the other side, once per id, the memory bounded.
        you->send(LiveEvent::delegation(QStringLiteral("d-you"), 0));
        // A delegation from the user's side is ignored.
        QVERIFY(!c->pendingAutomatic());
        them->send(LiveEvent::delegation(QStringLiteral("d1"), 0));
        QVERIFY(c->pendingAutomatic());
        QCOMPARE(c->pendingAutomatic()->id, QStringLiteral("d1"));
        // The pending automatic answer runs out 25 seconds after the harness clock's current time.
        QCOMPARE(c->pendingAutomatic()->deadline, h.clock->now().addSecs(25));
        // This sends d2 to d401; afterwards only d401 is still active, so earlier ids do not pile
        // up in the set.
        for (int n = 2; n <= 401; ++n)
            them->send(LiveEvent::delegation(QStringLiteral("d%1").arg(n), 0));
        QCOMPARE(c->activeDelegations(), QSet<QString>{QStringLiteral("d401")});

        // Speech activity adds the source to speakingSources and removes it again when the
        // activity ends.
        them->send(LiveEvent::speechActivity(true));
        QCOMPARE(c->speakingSources(), QSet<Speaker>{Speaker::them});
        them->send(LiveEvent::speechActivity(false));
        QVERIFY(c->speakingSources().isEmpty());

        them->send(LiveEvent::status(QStringLiteral("Them: connecting to Live…")));
        QCOMPARE(c->statusMessage(), QStringLiteral("Them: connecting to Live…"));

        // A cloud failure is shown; listening goes on.
        them->send(LiveEvent::failed(QStringLiteral("Live connection failed. Check your network.")));
        QCOMPARE(c->statusMessage(), QStringLiteral("Live connection failed. Check your network."));
        // The cloud failure sets the runtime to failed, yet after a short wait the coordinator is
        // still running.
        QCOMPARE(c->speechRuntime(), CapabilityRuntimeState::failed);
        QTest::qWait(20);
        QVERIFY(c->isRunning());

        // After the stop nothing of this listening arrives.
        cw::test::waitFor(c->stop(false));
        // The status line is read after the stop, so any late status event would show as a change.
        const QString status = c->statusMessage();
        them->send(LiveEvent::transcript(CoordinatorHarness::fragment("late", Speaker::them, "Late words.", 9000, now)));
        them->send(LiveEvent::status(QStringLiteral("late status")));
        // Two revisions, the question and the user's reply; the late fragment adds none.
        QCOMPARE(c->transcript().fragmentRevisions().size(), 2);
        QCOMPARE(c->statusMessage(), status);
    }

    // With local engines a delegation leaves nothing pending or active, even with automatic
    // suggestions on.
    void delegationsNeedTheCloudAndAutomaticAnswers()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        c->updateSettings([](AppSettings& s) { s.automaticSuggestions = true; });
        cw::test::waitFor(c->start());
        h.built[0].provider->send(LiveEvent::delegation(QStringLiteral("d1"), 0));
        QVERIFY(!c->pendingAutomatic());
        QVERIFY(c->activeDelegations().isEmpty());
        cw::test::waitFor(c->stop(false));
    }

    // A failure on one local engine, the microphone's here, ends all listening, and each provider
    // is disconnected once.
    void localFailureStopsListening()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        QTRY_COMPARE(c->speechRuntime(), CapabilityRuntimeState::ready);
        const QString message = QStringLiteral("Local model stopped unexpectedly or timed out. Retry after checking model files.");
        h.built[1].provider->send(LiveEvent::failed(message));
        QTRY_VERIFY(!c->isRunning() && !c->isTransitioning());
        QCOMPARE(c->statusMessage(), message);
        QCOMPARE(c->speechRuntime(), CapabilityRuntimeState::failed);
        QCOMPARE(h.built[0].provider->disconnectCount, 1);
        QCOMPARE(h.built[1].provider->disconnectCount, 1);
    }

    // An engine that fails inside connect() reports while the start still holds the
    // transition: the start ends there, with both captures stopped and the reason shown.
    void failureInsideConnectEndsTheStart_data()
    {
        // systemFirst gives the speaker of the only provider built: them in remote mode, room in
        // person.
        QTest::addColumn<OperatingMode>("mode");
        QTest::addColumn<bool>("systemFirst");
        QTest::newRow("remote: the system-audio engine fails") << OperatingMode::remote << true;
        QTest::newRow("in person: the microphone engine fails") << OperatingMode::inPerson << false;
    }

    void failureInsideConnectEndsTheStart()
    {
        QFETCH(OperatingMode, mode);
        QFETCH(bool, systemFirst);
        const QString missing = QStringLiteral("Local runtime is missing. Reinstall the complete Cuewright app.");
        CoordinatorHarness h;
        // Each engine sends an empty partial and then a failure during connect(); eventsOnConnect
        // is emptied, so no ready arrives.
        h.eventsInConnect = {LiveEvent::partialTranscript(QString()), LiveEvent::failed(missing)};
        h.eventsOnConnect.clear();
        auto c = h.makeLocal();
        c->updateSettings([mode](AppSettings& s) { s.mode = mode; });
        QSignalSpy running(c.get(), &AppCoordinator::isRunningChanged);

        cw::test::waitFor(c->start());
        QVERIFY(!c->isRunning());
        QVERIFY(!c->isTransitioning());
        QCOMPARE(c->statusMessage(), missing);
        QVERIFY(!c->systemAudio().isCapturing());
        QVERIFY(!c->mic().isCapturing());
        QVERIFY(!c->systemLive() && !c->micLive());
        QCOMPARE(c->speechRuntime(), CapabilityRuntimeState::failed);
        // The first engine's failure keeps the second from being built at all.
        QCOMPARE(h.built.size(), 1);
        QCOMPARE(h.built[0].request.speaker, systemFirst ? Speaker::them : Speaker::room);
        QCOMPARE(h.built[0].provider->disconnectCount, 1);
        // isRunningChanged fires twice, and no session start time is set.
        QCOMPARE(running.count(), 2);
        QVERIFY(!c->sessionStartedAt());

        // Nothing of it lingers: the next start runs normally once the engine can begin.
        h.eventsInConnect.clear();
        h.eventsOnConnect = {LiveEvent::ready()};
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        QTRY_COMPARE(c->speechRuntime(), CapabilityRuntimeState::ready);
        cw::test::waitFor(c->stop(false));
    }

    void unfinishedLocalSegmentChangesTheStopText()
    {
        CoordinatorHarness h;
        // Each provider answers its disconnect with a close that reports the last segment as
        // unfinished, which sets the stop line.
        h.eventOnDisconnect = LiveEvent::closed(false);
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        cw::test::waitFor(c->stop(false));
        QCOMPARE(c->statusMessage(),
                 QStringLiteral("Listening stopped. The final local speech segment could not be completed."));
    }

    void audioReachesTheProviderOfItsSource()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        // Each buffer in the shape its stream was opened with (system audio has two channels).
        const quint32 systemChannels = h.systemServer->recordedFormat().channels;
        const quint32 micChannels = h.micServer->recordedFormat().channels;
        QVERIFY(systemChannels > 0 && micChannels > 0);
        QCOMPARE(h.systemServer->recordedFormat().sampleFormat, SampleFormat::float32);
        QCOMPARE(h.micServer->recordedFormat().sampleFormat, SampleFormat::float32);
        // A tone on the system stream reaches only built[0]; the microphone's provider stays at
        // zero bytes until a tone is played on its own stream.
        playTone(h.systemServer->streamHandlers(0), 2400, systemChannels);
        QTRY_VERIFY(h.built[0].provider->audioBytes > 0);
        QCOMPARE(h.built[1].provider->audioBytes, qint64(0));
        playTone(h.micServer->streamHandlers(0), 9600, micChannels);
        QTRY_VERIFY(h.built[1].provider->audioBytes > 0);
        cw::test::waitFor(c->stop(false));
    }

    void captureEndingByItself()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        h.built[1].provider->send(LiveEvent::transcript(
            CoordinatorHarness::fragment("f1", Speaker::you, "Hello there.", 0, h.clock->now())));

        // The microphone goes: listening carries on with system audio, nothing is saved.
        notifyStream(h.micServer->streamHandlers(0),
                     {AudioStreamNotice::Kind::failed, serverError(QStringLiteral("The microphone went away."))});
        QTRY_VERIFY(!c->mic().isCapturing());
        QVERIFY(c->isRunning());
        QVERIFY(c->systemLive() && !c->micLive());
        // Losing the microphone disconnects its provider, and no session is saved while system
        // audio keeps running.
        QTRY_COMPARE(h.built[1].provider->disconnectCount, 1);
        QVERIFY(c->sessions().sessions().isEmpty());

        // Then system audio: listening ends and the session is saved.
        notifyStream(h.systemServer->streamHandlers(0),
                     {AudioStreamNotice::Kind::failed, serverError(QStringLiteral("The audio server went away."))});
        QTRY_VERIFY(!c->isRunning());
        QVERIFY(!c->systemLive());
        // Waits for the session write to finish before counting the stored sessions.
        c->finishSavingSession();
        QCOMPARE(c->sessions().sessions().size(), 1);
        QVERIFY(!c->sessionStartedAt());
    }

    void mockMode()
    {
        CoordinatorHarness h;
        auto o = h.options(true);
        // The sample conversation is switched on here; the second harness below shows that without
        // it nothing arrives.
        o.emitMockConversation = true;
        auto c = h.make(std::move(o));
        QCOMPARE(c->statusMessage(), QStringLiteral("MOCK MODE — no API calls"));
        QCOMPARE(c->keyStatus(), QStringLiteral("Mock providers — no credential needed."));
        // Mock mode reports a key as present without any credential.
        QVERIFY(c->hasAPIKey());
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        QCOMPARE(c->statusMessage(), QStringLiteral("MOCK listening — sample conversation"));
        // Mock listening connects to neither audio server.
        QCOMPARE(h.systemServer->connections() + h.micServer->connections(), 0);
        QVERIFY(c->conversation().fragments().isEmpty());
        // 199 clock units leave the transcript empty; one more brings the first sample line, so it
        // arrives 200 units after the start.
        h.clock->advance(199);
        QVERIFY(c->transcript().lines().isEmpty());
        h.clock->advance(1);
        QCOMPARE(c->transcript().lines().size(), 1);
        QCOMPARE(c->transcript().lines()[0].content, QStringLiteral("What is the latency of method B?"));
        QCOMPARE(c->transcript().lines()[0].speaker, Speaker::them);
        cw::test::waitFor(c->stop(false));
        c->finishSavingSession();
        // Mock runs build no provider and never read the keyring.
        QVERIFY(h.built.isEmpty());
        QCOMPARE(h.keyring->reads.load(), 0);
        QCOMPARE(c->sessions().sessions().size(), 1);
        QVERIFY(!c->sessions().sessions()[0].namingState); // mock sessions are not named

        // Without the sample conversation nothing arrives.
        CoordinatorHarness quiet;
        // A mock coordinator without the sample conversation, made straight from make(true).
        auto silent = quiet.make(true);
        cw::test::waitFor(silent->start());
        quiet.clock->advance(1000);
        QVERIFY(silent->transcript().lines().isEmpty());
        cw::test::waitFor(silent->stop(false));
    }
};

// Runs the slots without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(ListeningTest)
#include "tst_listening.moc"
