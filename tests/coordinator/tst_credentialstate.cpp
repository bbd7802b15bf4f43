/*
 * Exercises how the coordinator reads, publishes, saves and removes API keys, using an in-memory
 * keyring that can refuse, lock or park a read. Keys builds a coordinator over a vault on that
 * keyring and waits until both key checks settle. ScriptedReader replaces the vault's reader so
 * the test chooses when, and in which order, reads finish. Each test sets storage state first,
 * then calls refreshKeyState, refreshAnalysisKeyState, saveCredential or removeCredential, and
 * compares the published state, status texts, feedback and keyring contents. Reads finished late
 * or out of order must change nothing.
 */
#include "CoordinatorFixture.h"

#include "core/KeychainAccessError.h"
#include "core/SidekinError.h"
#include "support/DebugLogText.h"
#include "support/FakeLiveService.h"
#include "support/Gate.h"
#include "support/TestCertificates.h"
#include "support/TextUnits.h"

#include <QTest>

#include <condition_variable>
#include <map>
#include <mutex>

using namespace cw;
using namespace cw::test;
using Status = KeychainAccessError::Status;

namespace {

// Expected statusMessage once a read or a removal finds no live key.
const QString noKey = QStringLiteral("No key available — open Settings to configure the keyring.");
// Expected keyStatus and analysisKeyStatus right after a successful save.
const QString saved = QStringLiteral("Saved in the system keyring.");

// A keyring in memory that keeps what is saved, can refuse or lock, and can hold a read
// on the vault's thread until the test lets it go.
class HeldStorage final : public CredentialStorage {
public:
    // Checks run in a fixed order. A parked read waits first. Then an injected failure throws,
    // even for a missing item. Then a missing item gives nullopt, and only after that does the
    // lock matter, so a locked keyring with no item still reports missing. A lock refuses only
    // non-interactive reads, which is why the "locked, asked" row gets the secret.
    std::optional<QString> read(const QString& service, const QString& account, bool interactive) override
    {
        // A unique_lock rather than a lock_guard, because the condition wait below must release
        // the mutex while parked so that release() can take it.
        std::unique_lock lock(m_mutex);
        ++reads;
        interactive ? ++interactiveReads : 0;
        // One-shot: the flag is cleared before waiting, so only the next read parks and later
        // reads go straight through. held tells the test that the vault's thread is now parked.
        if (holdNextRead) {
            holdNextRead = false;
            ++held;
            m_released.wait(lock, [this] { return m_release; });
            // Reset after waking, so one release() frees one parked read and a later hold parks
            // again.
            m_release = false;
        }
        if (failure)
            throw KeychainAccessError(*failure);
        const auto it = items.find({service, account});
        if (it == items.end())
            return std::nullopt;
        if (locked && !interactive)
            throw KeychainAccessError(Status::locked);
        return it->second;
    }
    void save(const QString& secret, const QString& service, const QString& account, bool) override
    {
        std::lock_guard lock(m_mutex);
        // Only whitespace is checked, and the secret is stored as passed. saveAndRemove finds the
        // trimmed text stored, so trimming happens before the call reaches this method.
        if (text::trimmed(secret).isEmpty())
            throw SidekinError(QStringLiteral("API key cannot be empty."));
        items[{service, account}] = secret;
    }
    void clear(const QString& service, const QString& account) override
    {
        std::lock_guard lock(m_mutex);
        items.erase({service, account});
    }
    // Wakes a read parked by holdNextRead. Called with no read parked, it leaves m_release set, so
    // the next parked read would not wait.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_release = true;
        m_released.notify_all();
    }

    // Keyed by service and account pair. Tests write here directly to seed a key before or after
    // start-up.
    std::map<std::pair<QString, QString>, QString> items;
    // When set, every read that reaches this check throws this status, whether or not an item
    // exists.
    std::optional<Status> failure;
    bool locked = false;
    // Atomic because the test thread sets and polls these while reads run on the vault's thread.
    std::atomic<bool> holdNextRead = false;
    std::atomic<int> held = 0;
    std::atomic<int> reads = 0;
    std::atomic<int> interactiveReads = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
};

// Owns a keyring, a vault over it and a coordinator that uses that vault. c is declared last, so
// it is destroyed before the vault and storage it points at.
struct Keys {
    TempHome home;
    std::shared_ptr<HeldStorage> storage = std::make_shared<HeldStorage>();
    CredentialVault vault{storage, DefaultsStore::standardSuite, std::nullopt};
    std::unique_ptr<AppCoordinator> c;

    explicit Keys(std::optional<QString> liveKey = std::nullopt, AppCoordinator::Options o = {})
    {
        // Seeded before the coordinator exists, so the start-up read already sees the key.
        if (liveKey)
            storage->items[{CredentialVault::service, CredentialVault::account(CredentialReference::live)}] = *liveKey;
        o.vault = &vault;
        c = std::make_unique<AppCoordinator>(std::move(o));
        cw::test::waitFor(c->startupFinished());
        // The key is needed for the cloud listening service; the answer service has its own.
        c->updateSettings([](AppSettings& s) {
            s.listeningService = ListeningService::openAI;
            s.reasoningService = ReasoningService::deepSeek;
        });
        // Both settings changes can start key reads. settle waits for them, so each test begins
        // from a finished state.
        settle();
    }
    // Polls until neither the live nor the analysis key check is in flight. QTRY_VERIFY fails the
    // test if that does not happen within its timeout.
    void settle() const
    {
        QTRY_VERIFY(!c->isCheckingKey());
        QTRY_VERIFY(!c->isCheckingAnalysisKey());
    }
    QString storedLive() const
    {
        // Reads the keyring directly, not through the coordinator, so tests see what was actually
        // saved or cleared. An absent entry gives an empty string.
        const auto it =
            storage->items.find({CredentialVault::service, CredentialVault::account(CredentialReference::live)});
        return it == storage->items.end() ? QString() : it->second;
    }
};

// An injected reader whose reads finish when the test opens their gates, in any order.
struct ScriptedReader {
    // One requested read: the gate it waits on, the state it will return, and the reference and
    // interactive flag it was asked with.
    struct Read {
        Gate gate;
        CredentialState state;
        CredentialReference reference;
        bool interactive = false;
    };
    // Kept in request order, so an index names a read by when it started.
    std::vector<std::shared_ptr<Read>> reads;

    AppCoordinator::CredentialReader reader()
    {
        // The lambda captures this, so the ScriptedReader must outlive the coordinator that holds
        // the reader.
        return [this](CredentialReference reference, bool interactive) -> QCoro::Task<CredentialState> {
            auto read = std::make_shared<Read>();
            read->reference = reference;
            read->interactive = interactive;
            reads.push_back(read);
            // The coroutine suspends here until finish opens the gate, so a test can finish reads
            // in any order.
            co_await read->gate.wait();
            co_return read->state;
        };
    }
    // Sets the result before opening the gate, so the resumed read returns it. A nullopt key
    // finishes the read as missing, and the state's second field stays false. at() throws for an
    // index no read has reached.
    void finish(std::size_t index, std::optional<QString> key)
    {
        reads.at(index)->state = CredentialState{std::move(key), false};
        reads.at(index)->gate.open();
    }
};

} // namespace

// The published key state the key editors and the setup guide show, the revisions that
// make late results of superseded reads harmless, and saving and removing keys.
class CredentialStateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row seeds the keyring, asks for a read and lists the published outcome. Take "locked,
    // not asked": a stored key, a locked keyring and a non-interactive read make read() throw
    // locked. So no key is available, authorization is needed, keyStatus and statusMessage both
    // become the authorization message, and no feedback is set.
    void readOutcomes_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("failure"); // -1: none
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("needsAuthorization");
        QTest::addColumn<QString>("keyStatus");
        QTest::addColumn<QString>("statusMessage"); // empty: untouched by the read
        QTest::addColumn<int>("feedback");         // -1: none

        // The failure row expects the error's own description as both texts, so the expectation is
        // taken from KeychainAccessError itself.
        const QString failed = KeychainAccessError(Status::failed).errorDescription();
        QTest::newRow("found on request") << "sk-found" << false << -1 << true << true << false
                                          << CredentialState::availableMessage << QString()
                                          << int(CredentialCheckFeedback::found);
        QTest::newRow("missing on request") << QString() << false << -1 << true << false << false
                                            << CredentialState::unavailableMessage << noKey
                                            << int(CredentialCheckFeedback::missing);
        QTest::newRow("locked, not asked") << "sk-locked" << true << -1 << false << false << true
                                           << CredentialState::needsAuthorizationMessage
                                           << CredentialState::needsAuthorizationMessage << -1;
        QTest::newRow("locked, asked") << "sk-locked" << true << -1 << true << true << false
                                       << CredentialState::availableMessage << QString()
                                       << int(CredentialCheckFeedback::found);
        QTest::newRow("keyring fails") << "sk-x" << false << int(Status::failed) << true << false << false << failed
                                       << failed << int(CredentialCheckFeedback::failed);
    }
    void readOutcomes()
    {
        QFETCH(QString, stored);
        QFETCH(bool, locked);
        QFETCH(int, failure);
        QFETCH(bool, interactive);
        QFETCH(bool, available);
        QFETCH(bool, needsAuthorization);
        QFETCH(QString, keyStatus);
        QFETCH(QString, statusMessage);
        QFETCH(int, feedback);

        // Built without a key, so start-up finds nothing. The row's key is seeded afterwards, and
        // only the read below sees it.
        Keys k;
        if (!stored.isEmpty())
            k.storage->items[{CredentialVault::service, CredentialVault::account(CredentialReference::live)}] = stored;
        k.storage->locked = locked;
        if (failure >= 0)
            k.storage->failure = Status(failure);
        // A marker that shows whether the read touched the status message. Rows with an empty
        // expectation require it to be still there.
        k.c->setStatusMessage(QStringLiteral("before"));
        QVERIFY(k.c->refreshKeyState(interactive));
        k.settle();

        QCOMPARE(k.c->hasAPIKey(), available);
        // cachedKey must agree with hasAPIKey in every row.
        QCOMPARE(k.c->cachedKey().has_value(), available);
        QCOMPARE(k.c->keyNeedsAuthorization(), needsAuthorization);
        QCOMPARE(k.c->keyStatus(), keyStatus);
        QCOMPARE(k.c->statusMessage(), statusMessage.isEmpty() ? QStringLiteral("before") : statusMessage);
        QCOMPARE(k.c->liveKeyCheckFeedback().has_value(), feedback >= 0);
        if (feedback >= 0)
            QCOMPARE(int(*k.c->liveKeyCheckFeedback()), feedback);
    }

    // The user's check arrives while the start-up read still waits for the keyring: it shows
    // as checking and runs, allowed to prompt, as soon as that read is done.
    void checkDuringAReadIsQueued()
    {
        Keys k(QStringLiteral("sk-live"));
        // The next read, the one started below, parks in the keyring until release().
        k.storage->holdNextRead = true;
        QVERIFY(k.c->refreshKeyState(false));
        // Waits until the vault's thread is actually parked, so the calls that follow land while
        // the read is in flight.
        QTRY_COMPARE(k.storage->held.load(), 1);
        QVERIFY(!k.c->refreshKeyState(true)); // nothing new starts while one is in flight
        // The refused check is still remembered: feedback turns to checking at once.
        QCOMPARE(k.c->liveKeyCheckFeedback(), std::optional(CredentialCheckFeedback::checking));
        QVERIFY(!k.c->refreshKeyState(false));
        // No interactive read has run yet. The queued check runs only after the parked read ends.
        QCOMPARE(k.storage->interactiveReads.load(), 0);

        k.storage->release();
        QTRY_COMPARE(k.c->liveKeyCheckFeedback(), std::optional(CredentialCheckFeedback::found));
        // The queued check ran with prompting allowed.
        QVERIFY(k.storage->interactiveReads.load() > 0);
        QVERIFY(!k.c->isCheckingKey());
    }

    // Reads finishing out of order: only the latest applies, whole.
    void supersededReadsApplyNothing()
    {
        // Declared before the coordinator, so it is destroyed after the coordinator that holds its
        // reader.
        ScriptedReader script;
        TempHome home;
        AppCoordinator::Options o;
        // Mock mode with an injected reader: every key read goes through the script instead of a
        // keyring.
        o.mock = true;
        o.credentialReader = script.reader();
        AppCoordinator c(o);
        cw::test::waitFor(c.startupFinished());
        c.updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::deepSeek; });
        // The settings change requested an analysis read, and its index is the last one recorded.
        const std::size_t first = script.reads.size() - 1;
        c.refreshAnalysisKeyState(false);
        const std::size_t second = script.reads.size() - 1;
        QVERIFY(second > first);
        // The newer read finishes first and applies.
        script.finish(second, QStringLiteral("sk-newer"));
        QTRY_VERIFY(!c.isCheckingAnalysisKey());
        // Then the older read finishes. The short wait gives its late result time to arrive, and
        // the cached key must still be the newer one.
        script.finish(first, QStringLiteral("sk-older"));
        QTest::qWait(20);
        QCOMPARE(c.cachedAnalysisKey(), std::optional(QStringLiteral("sk-newer")));
        QVERIFY(c.hasAnalysisKey());
        QVERIFY(c.hasAnswerCredential());

        // A live read overtaken by settings that no longer need the OpenAI key.
        QVERIFY(c.refreshKeyState(false));
        QVERIFY(c.isCheckingKey());
        const std::size_t live = script.reads.size() - 1;
        QCOMPARE(script.reads[live]->reference, CredentialReference::live);
        // The new settings no longer need the live key, so the check in flight is dropped at once,
        // before its read finishes.
        c.updateSettings([](AppSettings& s) {
            s.listeningService = ListeningService::paraformer;
            s.embeddingService = EmbeddingService::local;
        });
        QVERIFY(!c.isCheckingKey());
        // The late key must not become cached or change the status.
        script.finish(live, QStringLiteral("sk-late"));
        QTest::qWait(20);
        QVERIFY(!c.cachedKey());
        QVERIFY(!c.hasAPIKey());
        QCOMPARE(c.keyStatus(), QStringLiteral("OpenAI is not required by the selected local services."));
    }

    void saveAndRemove()
    {
        Keys k;
        // Taken before the save, to show that saving the live key gives the answer credential a
        // new revision.
        const QUuid before = k.c->answerCredentialRevision();
        // The surrounding spaces and the newline are gone from the key once it is stored and
        // cached.
        cw::test::waitFor(k.c->saveCredential(QStringLiteral("  sk-typed-1234 \n"), false));
        QCOMPARE(k.storedLive(), QStringLiteral("sk-typed-1234"));
        QCOMPARE(k.c->cachedKey(), std::optional(QStringLiteral("sk-typed-1234")));
        QVERIFY(k.c->hasAPIKey());
        QCOMPARE(k.c->keyStatus(), saved);
        QVERIFY(k.c->answerCredentialRevision() != before);

        QString refusal;
        // The storage refuses whitespace with a SidekinError, and waitFor passes it on to the
        // test. The cached key from the earlier save must survive the refusal.
        try {
            cw::test::waitFor(k.c->saveCredential(QStringLiteral("   "), false));
        } catch (const SidekinError& error) {
            refusal = error.message();
        }
        QCOMPARE(refusal, QStringLiteral("API key cannot be empty."));
        QCOMPARE(k.c->cachedKey(), std::optional(QStringLiteral("sk-typed-1234")));

        // The answer service's key goes to its own reference.
        cw::test::waitFor(k.c->saveCredential(QStringLiteral("sk-deep-5678"), true));
        QVERIFY(k.c->hasAnalysisKey());
        QCOMPARE(k.c->analysisKeyStatus(), saved);
        QCOMPARE(k.c->cachedAnalysisKey(), std::optional(QStringLiteral("sk-deep-5678")));
        // Saving the answer key left the live entry untouched.
        QCOMPARE(k.storedLive(), QStringLiteral("sk-typed-1234"));

        // false removes the live key. settle waits for any check the removal starts.
        cw::test::waitFor(k.c->removeCredential(false));
        k.settle();
        QVERIFY(k.storedLive().isEmpty());
        QVERIFY(!k.c->hasAPIKey());
        QCOMPARE(k.c->statusMessage(), noKey);
        cw::test::waitFor(k.c->removeCredential(true));
        k.settle();
        QVERIFY(!k.c->hasAnalysisKey());
        QCOMPARE(k.c->analysisKeyStatus(), CredentialState::unavailableMessage);

        // No key text reached the log or anything shown.
        const QString log = debugLogText();
        // The keys are distinctive strings, so a plain substring search of the log and the shown
        // texts is enough.
        for (const QString& key : {QStringLiteral("sk-typed-1234"), QStringLiteral("sk-deep-5678")})
            QVERIFY(!log.contains(key) && !k.c->statusMessage().contains(key) && !k.c->keyStatus().contains(key));
    }

    // A save that waits behind a read in flight wins over it.
    void saveAfterAReadInFlight()
    {
        // Start-up already cached sk-old, and the held read below would report it again.
        Keys k(QStringLiteral("sk-old"));
        k.storage->holdNextRead = true;
        QVERIFY(k.c->refreshKeyState(false));
        QTRY_COMPARE(k.storage->held.load(), 1);
        // Started while the read is parked, so the save queues behind it.
        auto saving = k.c->saveCredential(QStringLiteral("sk-new"), false);
        // The read finishes with sk-old first. The save completing after it must still leave
        // sk-new cached and the status saved.
        k.storage->release();
        cw::test::waitFor(std::move(saving));
        QTest::qWait(20);
        QCOMPARE(k.c->cachedKey(), std::optional(QStringLiteral("sk-new")));
        QCOMPARE(k.c->keyStatus(), saved);
        QVERIFY(!k.c->isCheckingKey());
    }

    void sharedAnswerServiceUsesTheLiveKey()
    {
        Keys k(QStringLiteral("sk-live"));
        // With the shared answer service, the answer credential is the live key.
        k.c->updateSettings([](AppSettings& s) { s.reasoningService = ReasoningService::sharedOpenAI; });
        k.settle();
        // Counted before the check, so the assertion below sees only the reads the check made.
        const int interactive = k.storage->interactiveReads;
        // Checking the answer key reads the live reference interactively, and it sets the live
        // key's feedback as well.
        QVERIFY(k.c->refreshAnalysisKeyState(true));
        k.settle();
        QVERIFY(k.storage->interactiveReads.load() > interactive);
        QCOMPARE(k.c->analysisKeyStatus(), QStringLiteral("Using the Live service credential."));
        QCOMPARE(k.c->liveKeyCheckFeedback(), std::optional(CredentialCheckFeedback::found));
        QVERIFY(k.c->hasAnswerCredential());
        // Removing the live key also takes away the answer credential.
        cw::test::waitFor(k.c->removeCredential(false));
        k.settle();
        QVERIFY(!k.c->hasAnswerCredential());
    }

    // The diagnosis run of the command line starts after the first automatic read that finds
    // a key, once, and never after the user's own check.
    void startupCheck_data()
    {
        // Each row gives the command line, whether the read is the user's, how many sessions the
        // service must see and the status expected. An empty status means none is awaited.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("interactive");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QString>("status");

        // A valid request makes one session. A missing audio path stops at the argument error with
        // none. Without --verify-live nothing runs, and an interactive check never starts it.
        const QString closed = QStringLiteral("PASS official Live session.closed");
        QTest::newRow("requested") << QStringList{"cuewright", "--verify-live"} << false << 1 << closed;
        QTest::newRow("audio path missing") << QStringList{"cuewright", "--verify-live", "--audio"} << false << 0
                                            << QStringLiteral("Live check needs a synthetic audio path after --audio.");
        QTest::newRow("not requested") << QStringList{"cuewright", "--audio", "x.wav"} << false << 0 << QString();
        QTest::newRow("user's check") << QStringList{"cuewright", "--verify-live"} << true << 0 << QString();
    }
    void startupCheck()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, interactive);
        QFETCH(int, sessions);
        QFETCH(QString, status);

        // A local service that accepts this key. Its URL and the test certificates become the
        // coordinator's live endpoint.
        FakeLiveService service(QStringLiteral("sk-test-key"));
        AppCoordinator::Options o;
        o.processArguments = arguments;
        o.liveEndpoint = OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration()};
        // Built without a key, so start-up reads find nothing and start no diagnosis. The key is
        // seeded afterwards, which makes the read below the first one that finds it.
        Keys k(std::nullopt, o);
        k.storage->items[{CredentialVault::service, CredentialVault::account(CredentialReference::live)}] =
            QStringLiteral("sk-test-key");
        // Cleared, so any later status text comes from this read and what it started.
        k.c->setStatusMessage(QString());
        QVERIFY(k.c->refreshKeyState(interactive));
        k.settle();
        if (!status.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(k.c->statusMessage(), status, 15000);
        QTRY_VERIFY(!k.c->isTransitioning());
        if (sessions > 0) {
            // A second automatic read that finds the key. The connection count below shows it
            // started no second session.
            QVERIFY(k.c->refreshKeyState(false)); // a later automatic read does not repeat it
            k.settle();
        }
        // Gives any extra session time to connect before the count is taken.
        QTest::qWait(200);
        QCOMPARE(service.connectionCount(), sessions);
        // Prints the service's own complaints if it recorded any.
        QVERIFY2(service.problems().isEmpty(), qPrintable(service.problems().join('\n')));
        if (status.isEmpty())
            QVERIFY(!k.c->statusMessage().startsWith(QStringLiteral("Running explicit")));
    }
};

QTEST_GUILESS_MAIN(CredentialStateTest)
#include "tst_credentialstate.moc"
