#include "CoordinatorFixture.h"

#include "core/SidekinError.h"
#include "providers/ScriptedTransport.h"
#include "stores/SessionCheckpoint.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "support/StoredSessions.h"
#include "support/Uuid.h"

#include <QDir>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

using namespace cw;
using namespace cw::test;

namespace {

QString sessionsFolder() { return AppPaths::dataDirectory(false) + QStringLiteral("/sessions"); }

// Puts a plain file where the sessions folder goes, so no session can be written.
bool blockSessionsFolder()
{
    QDir(sessionsFolder()).removeRecursively();
    QFile blocker(sessionsFolder());
    return blocker.open(QIODevice::WriteOnly);
}

} // namespace

// Saving what listening heard, what happens when it cannot be written, and session titles.
class SessionsTest : public QObject {
    Q_OBJECT

    // Listens once with the local engine and hears `text` from the other side; unless asked
    // not to, waits for the session's write to end.
    static void listenOnce(CoordinatorHarness& h, AppCoordinator& c, const QString& text, bool waitForSave = true)
    {
        cw::test::waitFor(c.start());
        QVERIFY(c.isRunning());
        const int first = int(h.built.size()) - 2;
        h.built[first].provider->send(LiveEvent::transcript(
            CoordinatorHarness::fragment(QUuid::createUuid().toString(), Speaker::them, text, 0, h.clock->now())));
        h.clock->advance(2000);
        cw::test::waitFor(c.stop(false));
        if (waitForSave)
            c.finishSavingSession();
    }

    // A coordinator whose answer service is DeepSeek over `transport`, key read.
    static std::unique_ptr<AppCoordinator> withAnswerService(CoordinatorHarness& h, std::shared_ptr<HTTPTransport> transport)
    {
        CoordinatorHarness::installSpeechModels(AppPaths::modelsDirectory(false));
        auto o = h.options();
        o.transport = std::move(transport);
        auto c = h.make(std::move(o));
        c->updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::deepSeek; });
        for (int waited = 0; waited < 5000 && !c->hasAnalysisKey(); waited += 10)
            QTest::qWait(10);
        return c;
    }

private Q_SLOTS:
    // A run that ends without stopping (a crash, a kill, a power loss) leaves the open
    // conversation in its checkpoint; the next start saves it and says so once. A session
    // closed normally takes its checkpoint along.
    void aConversationOutlivesAKilledRun()
    {
        CoordinatorHarness h;
        CoordinatorHarness::installSpeechModels(AppPaths::modelsDirectory(false));
        const auto hear = [&](AppCoordinator& c, const QString& text) {
            const int first = int(h.built.size()) - 2;
            h.built[first].provider->send(LiveEvent::transcript(CoordinatorHarness::fragment(
                QUuid::createUuid().toString(), Speaker::them, text, 0, h.clock->now())));
            QCOMPARE(c.transcript().lines().last().content, text);
        };
        const auto written = [&](AppCoordinator& c) {
            c.checkpoint().flush();
            return SessionCheckpoint::leftBehind(sessionsFolder());
        };
        QString checkpoint;
        {
            auto c = h.make();
            QVERIFY(!c->recoveryNotice());
            cw::test::waitFor(c->start());
            QVERIFY(c->isRunning());
            hear(*c, QStringLiteral("Where do we stand on hiring?"));
            QVERIFY(written(*c).isEmpty());
            h.clock->advance(AppCoordinator::checkpointIntervalMs);
            QTRY_COMPARE(written(*c).size(), 1);
            checkpoint = written(*c).constFirst();
            QCOMPARE(int(QFileInfo(checkpoint).permissions() & 0x0077), 0);
            QVERIFY(c->sessions().sessions().isEmpty());
            // Killed: the coordinator goes without stopping or saving anything.
        }
        QVERIFY(QFile::exists(checkpoint));
        {
            auto c = h.make();
            QCOMPARE(c->sessions().sessions().size(), 1);
            QCOMPARE(storedRecords(c->sessions())[0].lines.size(), 1);
            QCOMPARE(storedRecords(c->sessions())[0].lines[0].content, QStringLiteral("Where do we stand on hiring?"));
            QVERIFY(!QFile::exists(checkpoint));
            QCOMPARE(c->recoveryNotice(), std::optional(AppCoordinator::recoveredNotice));
            QSignalSpy notice(c.get(), &AppCoordinator::recoveryNoticeChanged);
            c->dismissRecoveryNotice();
            QVERIFY(!c->recoveryNotice());
            QCOMPARE(notice.size(), 1);

            cw::test::waitFor(c->start());
            hear(*c, QStringLiteral("And the budget?"));
            h.clock->advance(AppCoordinator::checkpointIntervalMs);
            QTRY_COMPARE(written(*c).size(), 1);
            cw::test::waitFor(c->stop(false));
            c->finishSavingSession();
            QVERIFY(written(*c).isEmpty());
            QCOMPARE(c->sessions().sessions().size(), 2);
        }
        // Nothing is recovered twice, nor told again.
        auto c = h.make();
        QCOMPARE(c->sessions().sessions().size(), 2);
        QVERIFY(!c->recoveryNotice());
    }

    // A conversation whose recovery fails at start (the disk would not take it) is kept apart:
    // the next conversation's checkpoints and its closing leave it alone, the user is told, and
    // it becomes a session once the disk allows: on a later try, or before listening begins.
    void aConversationTheDiskRefusedAtStartIsKeptUntilItCanBeStored_data()
    {
        QTest::addColumn<bool>("byListening");
        QTest::newRow("retried by the clock") << false;
        QTest::newRow("retried when listening starts") << true;
    }

    void aConversationTheDiskRefusedAtStartIsKeptUntilItCanBeStored()
    {
        QFETCH(bool, byListening);
        CoordinatorHarness h;
        CoordinatorHarness::installSpeechModels(AppPaths::modelsDirectory(false));
        QString checkpoint;
        {
            auto c = h.make();
            cw::test::waitFor(c->start());
            const int first = int(h.built.size()) - 2;
            h.built[first].provider->send(LiveEvent::transcript(CoordinatorHarness::fragment(
                QUuid::createUuid().toString(), Speaker::them, QStringLiteral("Kept through a full disk."), 0,
                h.clock->now())));
            h.clock->advance(AppCoordinator::checkpointIntervalMs);
            QTRY_VERIFY(!c->checkpoint().path().isEmpty());
            c->checkpoint().flush();
            checkpoint = c->checkpoint().path();
            QVERIFY(QFile::exists(checkpoint));
            // Killed: the coordinator goes without stopping or saving anything.
        }
        // The disk refuses the record at the next start.
        QFile file(checkpoint);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto id = SessionRecord::fromJson(QJsonDocument::fromJson(file.readAll()).object());
        QVERIFY(id);
        const QString document = sessionsFolder() + QLatin1Char('/') + uuidText(id->id) + QStringLiteral(".json");
        QVERIFY(QDir().mkpath(document + QStringLiteral("/inside")));

        auto c = h.make();
        QVERIFY(c->sessions().sessions().isEmpty());
        QCOMPARE(c->recoveryNotice(), std::optional(AppCoordinator::keptNotice));
        QVERIFY(QFile::exists(checkpoint));

        // Another conversation comes and goes; the kept one is untouched by its checkpoints,
        // its saving and its closing.
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        const int first = int(h.built.size()) - 2;
        h.built[first].provider->send(LiveEvent::transcript(CoordinatorHarness::fragment(
            QUuid::createUuid().toString(), Speaker::them, QStringLiteral("The next conversation."), 0, h.clock->now())));
        h.clock->advance(AppCoordinator::checkpointIntervalMs);
        QTRY_COMPARE(SessionCheckpoint::leftBehind(sessionsFolder()).size(), 2);
        cw::test::waitFor(c->stop(false));
        c->finishSavingSession();
        c->checkpoint().flush();
        QCOMPARE(SessionCheckpoint::leftBehind(sessionsFolder()), QStringList{checkpoint});
        QCOMPARE(c->sessions().sessions().size(), 1);
        QCOMPARE(c->recoveryNotice(), std::optional(AppCoordinator::keptNotice));

        // Tries while the disk still refuses change nothing.
        h.clock->advance(AppCoordinator::checkpointRetryIntervalMs);
        QTest::qWait(20);
        QVERIFY(QFile::exists(checkpoint));
        QCOMPARE(c->sessions().sessions().size(), 1);
        // The user put the notice away; the conversation's arrival later is told all the same.
        c->dismissRecoveryNotice();

        QVERIFY(QDir(document).removeRecursively());
        if (byListening) {
            cw::test::waitFor(c->start());
            QVERIFY(c->isRunning());
            QCOMPARE(c->sessions().sessions().size(), 2);
            cw::test::waitFor(c->stop(false));
        } else {
            h.clock->advance(AppCoordinator::checkpointRetryIntervalMs);
            QTRY_COMPARE(c->sessions().sessions().size(), 2);
        }
        QVERIFY(!QFile::exists(checkpoint));
        QCOMPARE(c->recoveryNotice(), std::optional(AppCoordinator::recoveredNotice));
        QStringList contents;
        for (const SessionRecord& record : storedRecords(c->sessions()))
            contents << record.lines.value(0).content;
        QVERIFY2(contents.contains(QStringLiteral("Kept through a full disk.")), qPrintable(contents.join(u'|')));
        QVERIFY(contents.contains(QStringLiteral("The next conversation.")));
        QVERIFY(!c->sessions().lastError());
    }

    // Mock runs have no real answer service: asking for a title again names the session
    // with the mock one instead of failing against the network.
    void mockRunsNameSessionsWithTheMockService()
    {
        CoordinatorHarness h;
        auto c = h.make(true);
        QVERIFY(c->askText(QStringLiteral("How is the launch going?")));
        QTRY_VERIFY(!c->answerIsRunning());
        cw::test::waitFor(c->resetConversation());
        c->finishSavingSession();
        QCOMPARE(c->sessions().sessions().size(), 1);
        const QUuid id = c->sessions().sessions()[0].id;
        QVERIFY(!c->sessions().sessions()[0].namingState); // mock sessions are not named on save

        // The conversation is read from its file first: the states the list goes through.
        QList<std::optional<QString>> states;
        connect(&c->sessions(), &SessionStore::sessionsChanged, c.get(),
                [&] { states.append(c->sessions().sessions()[0].namingState); });
        c->regenerateSessionTitle(id);
        QTRY_COMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingNamed()));
        QCOMPARE(states.value(0), std::optional(SessionRecord::namingPending()));
        QCOMPARE(c->sessions().sessions()[0].generatedTitle,
                 std::optional(QStringLiteral("Mock title — How is the launch going?")));
    }

    void stopSavesThePrivateSession()
    {
        CoordinatorHarness h;
        auto c = withAnswerService(h, ScriptedTransport::lines(chatStream(QStringLiteral("Budget question"))));
        QVERIFY(c->hasAnalysisKey());
        listenOnce(h, *c, QStringLiteral("What does the budget look like?"));

        QCOMPARE(c->sessions().sessions().size(), 1);
        const SessionRecord record = storedRecords(c->sessions())[0];
        QCOMPARE(record.lines.size(), 1);
        QCOMPARE(record.lines[0].content, QStringLiteral("What does the budget look like?"));
        QCOMPARE(record.fragments->size(), 1);
        QVERIFY(!c->sessionStartedAt());
        QVERIFY(!c->hasUnsavedSession());

        const QFileInfo file(sessionsFolder() + QLatin1Char('/') + record.id.toString(QUuid::WithoutBraces).toUpper()
                             + QStringLiteral(".json"));
        QVERIFY2(file.exists(), qPrintable(file.filePath()));
        QCOMPARE(int(file.permissions() & 0x7777), int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
        const QFileInfo folder(sessionsFolder());
        QCOMPARE(int(folder.permissions() & 0x0077), 0);

        // Named in the background by the answer service.
        QTRY_COMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingNamed()));
        QCOMPARE(c->sessions().sessions()[0].generatedTitle, std::optional(QStringLiteral("Budget question")));
    }

    // Stopping returns before the session is written (a long conversation takes a while to
    // encode and write); until the write ends the session stays open. A write that fails
    // shows when it ends: the session stays pending with the store's reason.
    void stopReturnsBeforeTheSessionIsWritten_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("stored") << true;
        QTest::newRow("folder unusable") << false;
    }

    void stopReturnsBeforeTheSessionIsWritten()
    {
        QFETCH(bool, writable);
        CoordinatorHarness h;
        auto c = h.makeLocal();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        c->sessions().setBackgroundWriteGate([released] { released.wait(); });
        if (!writable)
            QVERIFY(blockSessionsFolder());
        listenOnce(h, *c, QStringLiteral("Keep this for later."), false);

        QVERIFY(!c->isRunning());
        QVERIFY(c->isSavingSession());
        QVERIFY(c->sessionStartedAt());
        QVERIFY(!c->hasUnsavedSession());
        QVERIFY(c->sessions().sessions().isEmpty());
        QCOMPARE(c->statusMessage(), QStringLiteral("Listening stopped — manual questions remain available"));
        QVERIFY(!QDir(sessionsFolder()).exists() || QDir(sessionsFolder()).entryList({QStringLiteral("*.json")}).isEmpty());

        release.set_value();
        QTRY_VERIFY(!c->isSavingSession());
        if (writable) {
            QVERIFY(!c->sessionStartedAt());
            QVERIFY(!c->hasUnsavedSession());
            QCOMPARE(c->sessions().sessions().size(), 1);
            QCOMPARE(storedRecords(c->sessions())[0].lines[0].content, QStringLiteral("Keep this for later."));
            QCOMPARE(c->statusMessage(), QStringLiteral("Listening stopped — manual questions remain available"));
            c->checkpoint().flush();
            QVERIFY(!QFile::exists(c->checkpoint().path()));
        } else {
            QVERIFY(c->sessionStartedAt());
            QVERIFY(c->hasUnsavedSession());
            QVERIFY(c->sessions().sessions().isEmpty());
            QVERIFY(c->sessions().lastError());
            QCOMPARE(c->statusMessage(), *c->sessions().lastError());
        }
    }

    // Every step that needs to know whether the session is stored waits for a write under
    // way: nothing is lost, nothing is written twice, and a new session does not take the
    // place of the one being written.
    void stepsDuringASaveWaitForIt_data()
    {
        QTest::addColumn<QString>("step");
        for (const char* step : {"quit", "listen again", "reset", "retry", "export", "discard"})
            QTest::newRow(step) << QString::fromLatin1(step);
    }

    void stepsDuringASaveWaitForIt()
    {
        QFETCH(QString, step);
        CoordinatorHarness h;
        auto c = h.makeLocal();
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        c->sessions().setBackgroundWriteGate([released] { released.wait(); });
        listenOnce(h, *c, QStringLiteral("The first conversation."), false);
        QVERIFY(c->isSavingSession());
        // Let go, but nothing of the outcome is delivered before the step runs: the thread
        // may or may not have ended by then, the coordinator has not heard of it either way.
        release.set_value();

        QStringList expected{QStringLiteral("The first conversation.")};
        const QString exportTarget = h.home.path() + QStringLiteral("/export.md");
        if (step == QLatin1String("quit")) {
            cw::test::waitFor(c->shutdown());
        } else if (step == QLatin1String("listen again")) {
            cw::test::waitFor(c->start());
            QVERIFY(c->isRunning());
            QVERIFY(c->transcript().lines().isEmpty());
            const int first = int(h.built.size()) - 2;
            h.built[first].provider->send(LiveEvent::transcript(CoordinatorHarness::fragment(
                QUuid::createUuid().toString(), Speaker::them, QStringLiteral("The second one."), 0, h.clock->now())));
            cw::test::waitFor(c->stop(false));
            c->finishSavingSession();
            expected.prepend(QStringLiteral("The second one."));
        } else if (step == QLatin1String("reset")) {
            cw::test::waitFor(c->resetConversation());
            QVERIFY(c->transcript().lines().isEmpty());
        } else if (step == QLatin1String("retry")) {
            QVERIFY(c->retryUnsavedSession());
        } else if (step == QLatin1String("export")) {
            c->exportUnsavedSession(exportTarget);
        } else {
            c->discardUnsavedSession();
            QVERIFY(c->statusMessage() != QStringLiteral("The unsaved session was discarded."));
        }

        QVERIFY(!c->isSavingSession());
        QVERIFY(!c->hasUnsavedSession());
        QVERIFY(!c->sessionStartedAt());
        QStringList stored;
        for (const SessionRecord& record : storedRecords(c->sessions()))
            stored << record.lines.value(0).content;
        QCOMPARE(stored, expected);
        QCOMPARE(QDir(sessionsFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), expected.size());
        QCOMPARE(storedRecords(SessionStore(sessionsFolder())).size(), expected.size());
        // Stored, so nothing is exported in its place.
        QVERIFY(!QFile::exists(exportTarget));
        QVERIFY(QDir(h.home.path()).entryList({QStringLiteral("Cuewright unsaved session *")}).isEmpty());
        c->checkpoint().flush();
        QVERIFY(!QFile::exists(c->checkpoint().path()));
    }

    // Start, a question, Generate answer or Start fresh right after a stop, while the disk still
    // holds the stop's write (a slow fsync): this thread goes on turning, and a second start or
    // a stop meanwhile is refused. Once the write ends the steps happen in the order they came,
    // each after the stored session closed: nothing is lost or written twice, and nothing of the
    // new session is mixed into the old one. A question asked behind a start or a reset is
    // taken up once that is over (in the session the start opened, or in one of its own); a
    // reset clears only after what came before it was answered and stored; a quit meanwhile
    // drops a waiting question.
    void stepsRightAfterAStopLeaveTheThreadFree_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The stored sessions at the end, oldest first: each by its line, or its questions.
        QTest::addColumn<QStringList>("stored");
        // The answers on screen at the end, by their questions.
        QTest::addColumn<QStringList>("answered");
        const QString first = QStringLiteral("The first conversation.");
        const QString second = QStringLiteral("The second one.");
        const QString q1 = QStringLiteral("Question 1");
        const QString q2 = QStringLiteral("Question 2");
        // Generate answer asks about what was heard last: the first conversation, still on screen.
        const QString generated = first;
        const auto with = [](const QString& line, const QString& question) { return line + u'|' + question; };
        QTest::newRow("start") << QStringList{"start"} << QStringList{first, second} << QStringList{};
        QTest::newRow("start, start again, stop")
            << QStringList{"start", "start", "stop"} << QStringList{first, second} << QStringList{};
        QTest::newRow("question") << QStringList{"ask"} << QStringList{first, q1} << QStringList{q1};
        QTest::newRow("two questions") << QStringList{"ask", "ask"} << QStringList{first, with(q1, q2)}
                                       << QStringList{q1, q2};
        QTest::newRow("question, then start") << QStringList{"ask", "start"} << QStringList{first, q1, second}
                                              << QStringList{q1};
        QTest::newRow("start, then question") << QStringList{"start", "ask"} << QStringList{first, with(second, q1)}
                                              << QStringList{q1};
        QTest::newRow("start, then Generate answer")
            << QStringList{"start", "generate"} << QStringList{first, with(second, generated)}
            << QStringList{generated};
        QTest::newRow("question, start, question") << QStringList{"ask", "start", "ask"}
                                                   << QStringList{first, q1, with(second, q2)} << QStringList{q1, q2};
        QTest::newRow("start that finds no audio, then question")
            << QStringList{"start without audio", "ask"} << QStringList{first, q1} << QStringList{q1};
        QTest::newRow("question, then start fresh") << QStringList{"ask", "start fresh"} << QStringList{first, q1}
                                                    << QStringList{};
        QTest::newRow("start fresh, then question") << QStringList{"start fresh", "ask"} << QStringList{first, q1}
                                                    << QStringList{q1};
        QTest::newRow("question, then quit") << QStringList{"ask", "quit"} << QStringList{first} << QStringList{};
    }

    void stepsRightAfterAStopLeaveTheThreadFree()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, answered);
        CoordinatorHarness h;
        // Answers from a scripted service: none waits for the network, which may take its
        // time to fail on a busy machine.
        auto c = withAnswerService(h, ScriptedTransport::lines(chatStream(QStringLiteral("An answer."))));
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        // A step that waited for the write on this thread would hold it for good: the write
        // then goes on by itself after a long while, and says so.
        auto heldTooLong = std::make_shared<std::atomic<bool>>(false);
        c->sessions().setBackgroundWriteGate([released, heldTooLong] {
            if (released.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
                *heldTooLong = true;
        });
        listenOnce(h, *c, QStringLiteral("The first conversation."), false);
        QVERIFY(c->isSavingSession());
        const QDateTime firstStart = *c->sessionStartedAt();
        const int built = int(h.built.size());

        // The quit comes once the write has ended, before the coordinator has heard of it: a
        // quit waits for the write on this thread.
        const bool quits = steps.contains(QStringLiteral("quit"));
        bool changes = false;
        std::vector<QCoro::Task<>> running;
        int asked = 0;
        for (const QString& step : steps) {
            h.clock->advance(1000);
            if (step == QLatin1String("start") || step == QLatin1String("start without audio")) {
                if (step != QLatin1String("start")) {
                    h.systemServer->connectError = AudioServerError{QStringLiteral("pulse"), 0, QStringLiteral("gone")};
                    h.micServer->connectError = h.systemServer->connectError;
                }
                changes = true;
                running.push_back(c->start());
            } else if (step == QLatin1String("start fresh")) {
                changes = true;
                running.push_back(c->resetConversation());
            } else if (step == QLatin1String("stop")) {
                running.push_back(c->stop(false));
            } else if (step == QLatin1String("generate")) {
                c->requestSuggestion(SuggestionMode::reply);
            } else if (step == QLatin1String("ask")) {
                // Taken: the question field empties.
                QVERIFY(c->askText(QStringLiteral("Question %1").arg(++asked)));
            }
        }
        // Lets what was posted so far run.
        const auto turn = [&c] {
            bool turned = false;
            QTimer::singleShot(0, c.get(), [&turned] { turned = true; });
            return QTest::qWaitFor([&turned] { return turned; });
        };
        // Every step returned while the write is still held, and the event loop turns.
        QVERIFY(!*heldTooLong);
        QVERIFY(c->isSavingSession());
        QVERIFY(turn());
        QVERIFY(c->isSavingSession());
        // Nothing happened yet: the first session is still the open one.
        QCOMPARE(c->sessionStartedAt(), std::optional(firstStart));
        QVERIFY(!c->isRunning());
        QCOMPARE(c->isTransitioning(), changes);
        QCOMPARE(int(h.built.size()), built);
        QVERIFY(c->answers().isEmpty());

        release.set_value();
        if (quits)
            running.push_back(c->shutdown());
        for (QCoro::Task<>& step : running)
            cw::test::waitFor(std::move(step));
        // What the end of the write or of a change of state let go has run.
        QVERIFY(turn());
        QVERIFY(!c->isTransitioning());
        if (steps.contains(QStringLiteral("start"))) {
            QVERIFY(c->isRunning());
            // One start: one provider per source.
            QCOMPARE(int(h.built.size()), built + 2);
            QVERIFY(c->transcript().lines().isEmpty());
            QVERIFY(c->sessionStartedAt() && *c->sessionStartedAt() > firstStart);
        }
        // The questions were taken up, in the order they were asked.
        const auto onScreen = [&] {
            QStringList questions;
            for (const auto& record : c->answers())
                questions << record.store->question();
            return questions;
        };
        QTRY_COMPARE(onScreen(), answered);

        if (c->isRunning()) {
            h.clock->advance(1000);
            h.built[built].provider->send(LiveEvent::transcript(CoordinatorHarness::fragment(
                QUuid::createUuid().toString(), Speaker::them, QStringLiteral("The second one."), 0, h.clock->now())));
            h.clock->advance(2000);
            cw::test::waitFor(c->stop(false));
        } else {
            // What the answers wait for (a retry, the evidence settling) runs on the clock.
            QVERIFY(QTest::qWaitFor([&] {
                h.clock->advance(50);
                return !c->answerIsRunning();
            }));
            c->saveSession();
        }
        c->finishSavingSession();
        QVERIFY(!c->sessionStartedAt());
        QVERIFY(!c->hasUnsavedSession());
        QCOMPARE(onScreen(), answered);

        // Each stored session by its contents, with its start. Sessions begun in the same turn
        // start at the same moment of this clock, and the store keeps no order among those:
        // the order checked is the order of their starts.
        QMap<QString, QDateTime> found;
        for (const SessionRecord& record : storedRecords(c->sessions())) {
            QStringList contents;
            for (const SessionLine& line : record.lines)
                contents << line.content;
            for (const SessionAnswer& answer : record.answers.value_or(QList<SessionAnswer>()))
                contents << answer.question;
            found.insert(contents.join(u'|'), record.startedAt);
        }
        QStringList sortedFound = found.keys();
        QStringList sortedStored = stored;
        sortedFound.sort();
        sortedStored.sort();
        QCOMPARE(sortedFound, sortedStored);
        for (qsizetype i = 1; i < stored.size(); ++i)
            QVERIFY2(found[stored[i - 1]] <= found[stored[i]], qPrintable(stored[i] + QStringLiteral(" began first")));
        QCOMPARE(QDir(sessionsFolder()).entryList({QStringLiteral("*.json")}, QDir::Files).size(), stored.size());
    }

    void emptySessionWritesNothing()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        cw::test::waitFor(c->start());
        cw::test::waitFor(c->stop(false));
        QVERIFY(c->sessions().sessions().isEmpty());
        QVERIFY(!c->sessionStartedAt());
        QVERIFY(!QDir(sessionsFolder()).exists() || QDir(sessionsFolder()).isEmpty());
    }

    void unwritableFolderOffersAWayOut()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        // Something that is not a folder sits where the sessions go.
        QVERIFY(blockSessionsFolder());
        listenOnce(h, *c, QStringLiteral("Please keep this."));
        QVERIFY(c->hasUnsavedSession());
        QVERIFY(c->sessionStartedAt());
        QVERIFY(c->sessions().lastError());
        QCOMPARE(c->statusMessage(), *c->sessions().lastError());

        // Listening does not begin over it; the store's reason is shown.
        const int built = int(h.built.size());
        cw::test::waitFor(c->start());
        QVERIFY(!c->isRunning());
        QCOMPARE(c->statusMessage(), *c->sessions().lastError());
        QCOMPARE(int(h.built.size()), built);

        // Retrying while the cause remains keeps it; once mended, it is stored.
        QVERIFY(!c->retryUnsavedSession());
        QVERIFY(c->hasUnsavedSession());
        QFile::remove(sessionsFolder());
        QVERIFY(c->retryUnsavedSession());
        QVERIFY(!c->hasUnsavedSession());
        QCOMPARE(c->sessions().sessions().size(), 1);
        QCOMPARE(storedRecords(c->sessions())[0].lines[0].content, QStringLiteral("Please keep this."));
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        cw::test::waitFor(c->stop(false));
    }

    void unsavedSessionCanBeExportedOrDiscarded()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        QVERIFY(blockSessionsFolder());
        listenOnce(h, *c, QStringLiteral("Export me."));
        QVERIFY(c->hasUnsavedSession());

        // An export that cannot be written says why and keeps the session.
        QVERIFY_THROWS_EXCEPTION(SidekinError, c->exportUnsavedSession(h.home.path() + "/missing/folder/out.md"));
        QVERIFY(c->hasUnsavedSession());
        const QString target = h.home.path() + QStringLiteral("/export.md");
        c->exportUnsavedSession(target);
        QVERIFY(!c->hasUnsavedSession());
        QFile exported(target);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QVERIFY(exported.readAll().contains("Export me."));
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        cw::test::waitFor(c->stop(false));

        listenOnce(h, *c, QStringLiteral("Throw me away."));
        QVERIFY(c->hasUnsavedSession());
        c->discardUnsavedSession();
        QVERIFY(!c->hasUnsavedSession());
        QVERIFY(!c->sessionStartedAt());
        QCOMPARE(c->statusMessage(), QStringLiteral("The unsaved session was discarded."));
    }

    // Quitting with a session the store cannot take writes it where the user keeps
    // documents (the home folder when there is no such folder) instead of losing it.
    void quitExportsAPendingSession_data()
    {
        QTest::addColumn<bool>("documents");
        QTest::newRow("documents folder") << true;
        QTest::newRow("no documents folder: home") << false;
    }

    void quitExportsAPendingSession()
    {
        QFETCH(bool, documents);
        CoordinatorHarness h;
        const QString documentsFolder = h.home.path() + QStringLiteral("/Documents");
        if (documents)
            QVERIFY(QDir().mkpath(documentsFolder));
        auto c = h.makeLocal();
        QVERIFY(blockSessionsFolder());
        listenOnce(h, *c, QStringLiteral("Do not lose this."));
        QVERIFY(c->hasUnsavedSession());

        cw::test::waitFor(c->shutdown());
        QVERIFY(!c->hasUnsavedSession());
        QVERIFY(!c->sessionStartedAt());
        const QDir folder(documents ? documentsFolder : h.home.path());
        const QStringList files = folder.entryList({QStringLiteral("Cuewright unsaved session *.md")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile exported(folder.filePath(files[0]));
        QVERIFY(exported.open(QIODevice::ReadOnly));
        QVERIFY(exported.readAll().contains("Do not lose this."));
        QCOMPARE(int(exported.permissions() & 0x0077), 0);
    }

    // A file of the same name already there is never replaced.
    void quitExportKeepsExistingFiles()
    {
        CoordinatorHarness h;
        auto c = h.makeLocal();
        QVERIFY(blockSessionsFolder());
        listenOnce(h, *c, QStringLiteral("Mine."));
        const QString name = QStringLiteral("Cuewright unsaved session ")
                             + c->sessionStartedAt()->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"))
                             + QStringLiteral(".md");
        QFile earlier(h.home.path() + QLatin1Char('/') + name);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier notes");
        earlier.close();

        const auto written = c->exportUnsavedSessionOnQuit();
        QVERIFY(written);
        QVERIFY(written->endsWith(QStringLiteral(" (2).md")));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier notes"));
        // With nothing pending there is nothing to write.
        QVERIFY(!c->exportUnsavedSessionOnQuit());
    }

    void titleFailuresAndRetries()
    {
        CoordinatorHarness h;
        auto transport = std::make_shared<ScriptedTransport>();
        transport->script.status = 500;
        auto c = withAnswerService(h, transport);
        listenOnce(h, *c, QStringLiteral("How is the schedule?"));
        const QUuid id = c->sessions().sessions()[0].id;
        QTRY_COMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingFailed()));

        // Asking again after a failure starts a new request.
        transport->script = {};
        transport->script.lines = chatStream(QStringLiteral("Schedule check"));
        c->regenerateSessionTitle(id);
        QTRY_COMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingNamed()));
        QCOMPARE(c->sessions().sessions()[0].generatedTitle, std::optional(QStringLiteral("Schedule check")));
    }

    void renameWinsOverARunningRequest()
    {
        CoordinatorHarness h;
        auto transport = std::make_shared<ScriptedTransport>();
        transport->script.endless = true; // the service never finishes
        auto c = withAnswerService(h, transport);
        listenOnce(h, *c, QStringLiteral("Where are we on hiring?"));
        const QUuid id = c->sessions().sessions()[0].id;
        QCOMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingPending()));
        const int requests = int(transport->record->requests.size());

        c->regenerateSessionTitle(id); // already running: nothing new
        QCOMPARE(int(transport->record->requests.size()), requests);

        c->renameSession(id, QStringLiteral("   ")); // unusable: nothing changes
        QCOMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingPending()));

        c->renameSession(id, QStringLiteral("Hiring status"));
        // Written off the interface thread, like the title.
        QTRY_COMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingManual()));
        QTRY_COMPARE(transport->record->terminatedByReader, 1);
        QTest::qWait(50);
        QCOMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingManual()));
        QCOMPARE(c->sessions().sessions()[0].generatedTitle, std::optional(QStringLiteral("Hiring status")));
    }

    void titleTimesOut()
    {
        CoordinatorHarness h;
        auto transport = std::make_shared<ScriptedTransport>();
        transport->script.endless = true;
        auto c = withAnswerService(h, transport);
        QSignalSpy listed(&c->sessions(), &SessionStore::sessionsChanged);
        listenOnce(h, *c, QStringLiteral("Any risks?"));
        QCOMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingPending()));
        // Written once, already waiting for its title: the long record is not written again
        // on the interface thread to say so.
        QCOMPARE(listed.size(), 1);
        QFile stored(*c->sessions().fileURL(c->sessions().sessions()[0].id));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll().contains("\"namingState\" : \"pending\""));
        h.clock->advance(30'000);
        QTRY_COMPARE(c->sessions().sessions()[0].namingState, std::optional(SessionRecord::namingFailed()));
    }
};

QTEST_GUILESS_MAIN(SessionsTest)
#include "tst_sessions.moc"
