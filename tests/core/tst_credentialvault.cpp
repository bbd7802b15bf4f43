/*
 * Tests CredentialVault against MemoryStorage, a CredentialStorage held in memory that can be told
 * to lock items, refuse clears or fail every call. The vault returns QCoro tasks, and the local
 * wait helpers block on them and rethrow any exception they raised, so plain try/catch and
 * QVERIFY_THROWS_EXCEPTION work. The cases cover where a key is looked up (environment, current
 * item, item in the older layout), the one-time move of an older item marked in a DefaultsStore,
 * trimming and refusal of blank keys, locked items that need an interactive read, failures passed
 * on to the caller, and operations running one at a time off the calling thread. The last cases
 * check the account and marker names and the texts of credential states and check feedback. init
 * gives each test its own temporary home, storage and vault.
 */
#include "core/CredentialCheckFeedback.h"
#include "core/CredentialVault.h"
#include "core/KeychainAccessError.h"
#include "core/SidekinError.h"
#include "support/TempHome.h"
#include "support/TextUnits.h"

#include <QCoroTask>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace cw;
using Status = KeychainAccessError::Status;

namespace {

// A secret store in memory that behaves like the system one: keys trimmed, blanks
// refused, chosen items released only to interactive calls, and any call can be made to fail.
class MemoryStorage : public CredentialStorage {
public:
    using Key = std::pair<QString, QString>;

    // The configured failure is checked before anything else. A locked item is refused only to a
    // non-interactive call and only if it exists; a locked key with no item still reads as absent.
    std::optional<QString> read(const QString& service, const QString& account, bool interactive) override
    {
        const Guard guard(*this);
        const Key key{service, account};
        if (failure)
            throw KeychainAccessError(*failure);
        if (!interactive && locked.count(key) && items.count(key))
            throw KeychainAccessError(Status::locked);
        const auto it = items.find(key);
        return it == items.end() ? std::nullopt : std::optional(it->second);
    }

    // The blank check comes before the failure check, so a blank secret throws SidekinError even
    // while a failure is set. saves counts only writes that succeed.
    void save(const QString& secret, const QString& service, const QString& account, bool interactive) override
    {
        const Guard guard(*this);
        const QString trimmed = text::trimmed(secret);
        if (trimmed.isEmpty())
            throw SidekinError(QStringLiteral("API key cannot be empty."));
        if (failure)
            throw KeychainAccessError(*failure);
        if (!interactive && locked.count({service, account}))
            throw KeychainAccessError(Status::locked);
        items[{service, account}] = trimmed;
        ++saves;
    }

    // A refused clear throws the failed status unless a failure is set. Erasing a key that is
    // absent does nothing.
    void clear(const QString& service, const QString& account) override
    {
        const Guard guard(*this);
        if (failure || refusedClears.count({service, account}))
            throw KeychainAccessError(failure.value_or(Status::failed));
        items.erase({service, account});
    }

    // Items are keyed by the (service, account) pair, the same way the current and older helpers
    // build keys.
    std::map<Key, QString> items;
    std::set<Key> refusedClears; // items whose clear fails
    std::set<Key> locked;
    std::optional<Status> failure;
    int saves = 0;
    // inside counts the calls running right now, and mostInside holds the highest count seen. A
    // value above 1 means two calls overlapped.
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    // Records every thread that entered the storage, so a test can check that the caller's thread
    // never did.
    std::set<std::thread::id> threads;

private:
    // Held for the whole of each storage call: it counts the call in and out, raises the peak and
    // records the thread.
    struct Guard {
        explicit Guard(MemoryStorage& s) : storage(s)
        {
            const int now = ++storage.inside;
            int most = storage.mostInside;
            // On failure, compare_exchange_weak reloads most. The loop ends once the store
            // succeeds or another call has already recorded a peak at least as high.
            while (now > most && !storage.mostInside.compare_exchange_weak(most, now)) {
            }
            storage.threads.insert(std::this_thread::get_id());
            std::this_thread::yield(); // give an overlapping call its chance to show
        }
        ~Guard() { --storage.inside; }
        MemoryStorage& storage;
    };
};

// QCoro::waitFor never returns when the awaited task throws: catch inside a task of our
// own and rethrow once the wait is over.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> settled(QCoro::Task<T> task)
{
    // Exactly one half gets set: the value when the task completes, or the exception when it
    // throws.
    std::pair<std::optional<T>, std::exception_ptr> outcome;
    try {
        T value = co_await std::move(task);
        outcome.first = std::move(value);
    } catch (...) {
        outcome.second = std::current_exception();
    }
    co_return outcome;
}

// Outcome of a task with no value: error stays empty when the task completed.
struct Caught {
    std::exception_ptr error;
};

QCoro::Task<Caught> settledVoid(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Caught{std::current_exception()};
    }
    co_return Caught{};
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    // Blocks until the task settles, then rethrows the original exception so that callers can
    // catch it by its type.
    auto [value, error] = QCoro::waitFor(settled(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void wait(QCoro::Task<> task)
{
    if (const Caught caught = QCoro::waitFor(settledVoid(std::move(task))); caught.error)
        std::rethrow_exception(caught.error);
}

// Where the vault keeps a key now: its own fixed service plus the account it derives from the
// reference.
MemoryStorage::Key current(const CredentialReference& reference)
{
    return {CredentialVault::service, CredentialVault::account(reference)};
}
// The older layout: the reference's own service and account.
MemoryStorage::Key older(const CredentialReference& reference) { return {reference.service, reference.account()}; }

} // namespace

class CredentialVaultTest : public QObject {
    Q_OBJECT
    // Members, not globals: the references they copy are themselves initialised at start-up.
    const CredentialReference live = CredentialReference::live;
    const CredentialReference deepSeek = CredentialReference::deepSeek;
    // A reference with an account suffix. Its account and marker differ from those of the same
    // service with an empty suffix.
    const CredentialReference boundCompatible{QStringLiteral("Cuewright-Reasoning-Compatible"),
                                              QStringLiteral("|https://llm.example.com/v1/chat/completions")};
    std::unique_ptr<test::TempHome> m_home;
    std::shared_ptr<MemoryStorage> m_storage;
    std::unique_ptr<CredentialVault> m_vault;
    // Names the DefaultsStore suite where the vault writes its migration markers.
    const QString m_suite = QStringLiteral("vault-test");

    // The environment key is given only at construction, so tests that need one build a new vault.
    void makeVault(std::optional<QString> environmentKey = std::nullopt)
    {
        m_vault.reset();
        m_vault = std::make_unique<CredentialVault>(m_storage, m_suite, environmentKey);
    }
    CredentialState read(const CredentialReference& reference, bool interactive = false)
    {
        return wait(m_vault->read(reference, interactive));
    }
    // A marker that is absent counts as not migrated.
    bool marked(const CredentialReference& reference)
    {
        return DefaultsStore(m_suite).boolean(CredentialVault::migrationMarker(reference)).value_or(false);
    }
    // A state that holds the key and needs no authorization.
    static CredentialState key(const QString& text) { return {text, false}; }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<test::TempHome>();
        m_storage = std::make_shared<MemoryStorage>();
        makeVault();
    }
    void cleanup()
    {
        m_vault.reset();
        m_home.reset();
    }

    void environmentKeyOnlyAnswersForTheLiveDefaultReference()
    {
        // The environment key is trimmed. It answers only for the default live reference; another
        // account suffix or another reference gets nothing.
        makeVault(QStringLiteral("  sk-env \n"));
        QCOMPARE(read(live), key(QStringLiteral("sk-env")));
        QCOMPARE(read(deepSeek), CredentialState{});
        QCOMPARE(read(CredentialReference{live.service, QStringLiteral("|https://other.example.com/v1")}),
                 CredentialState{});
        QVERIFY(!marked(live)); // a key saved later in either place still wins
        // With nothing marked, the item in the older layout is still looked up and wins over the
        // environment key.
        m_storage->items[older(live)] = QStringLiteral("sk-older");
        QCOMPARE(read(live), key(QStringLiteral("sk-older")));
    }

    void blankEnvironmentKeyIsNone()
    {
        // A key made only of whitespace counts as no environment key.
        makeVault(QStringLiteral(" \t\n"));
        QVERIFY(!m_vault->environmentKey());
        QCOMPARE(read(live), CredentialState{});
    }

    void removingTheLiveKeyHidesTheEnvironmentKey()
    {
        makeVault(QStringLiteral("sk-env"));
        // The removal has to clear both the saved current item and the copy in the older layout.
        // The marker it sets keeps the environment key from answering again.
        wait(m_vault->save(QStringLiteral("sk-saved"), live, false));
        m_storage->items[older(live)] = QStringLiteral("sk-older");
        wait(m_vault->remove(live));
        QCOMPARE(read(live), CredentialState{});
        QVERIFY(marked(live));
        // Neither the current item nor the older copy is left behind.
        QVERIFY(m_storage->items.empty());
    }

    void aFailedClearOfTheOlderCopyNeverBringsTheKeyBack()
    {
        // A key only in the older layout, never looked up since: nothing is marked yet.
        m_storage->items[older(deepSeek)] = QStringLiteral("sk-older");
        m_storage->refusedClears.insert(older(deepSeek));
        QVERIFY(!marked(deepSeek));
        bool refused = false;
        try {
            wait(m_vault->remove(deepSeek));
        } catch (const KeychainAccessError&) {
            refused = true;
        }
        QVERIFY(refused); // the user hears that a copy could not be cleared
        // The marker is set even though remove threw, so later reads never fall back to the older
        // copy.
        QVERIFY(marked(deepSeek));
        QVERIFY(!m_storage->items.count(current(deepSeek)));
        // The removed key stays removed: the copy left behind is never moved back.
        QCOMPARE(read(deepSeek), CredentialState{});
        QVERIFY(!m_storage->items.count(current(deepSeek)));
    }

    void olderItemMovesOverOnce()
    {
        m_storage->items[older(deepSeek)] = QStringLiteral(" sk-old\n");
        // The older value is trimmed, copied into the current item and marked, all within the same
        // read.
        QCOMPARE(read(deepSeek), key(QStringLiteral("sk-old")));
        QCOMPARE(m_storage->items[current(deepSeek)], QStringLiteral("sk-old"));
        QVERIFY(marked(deepSeek));

        // The older copy is gone, and the read is served from the current item alone.
        m_storage->items.erase(older(deepSeek));
        QCOMPARE(read(deepSeek), key(QStringLiteral("sk-old")));
        // Once moved, only the current item counts: its loss is not covered by an older copy.
        m_storage->items.erase(current(deepSeek));
        m_storage->items[older(deepSeek)] = QStringLiteral("sk-stale");
        QCOMPARE(read(deepSeek), CredentialState{});
    }

    void blankOlderItemIsNoKey()
    {
        // A blank older item is neither moved nor marked, so a real key written there later can
        // still move over.
        m_storage->items[older(deepSeek)] = QStringLiteral("  \n");
        QCOMPARE(read(deepSeek), CredentialState{});
        QVERIFY(!marked(deepSeek));
    }

    void saveStoresTheTrimmedKeyAndMarks()
    {
        wait(m_vault->save(QStringLiteral("\t sk-new \n"), boundCompatible, true));
        QCOMPARE(m_storage->items[current(boundCompatible)], QStringLiteral("sk-new"));
        QVERIFY(marked(boundCompatible));
        QCOMPARE(read(boundCompatible), key(QStringLiteral("sk-new")));
        // The same service with an empty suffix maps to another account, so it does not see the
        // saved key.
        QCOMPARE(read(CredentialReference{boundCompatible.service, QString()}), CredentialState{});
    }

    void blankKeyIsRefusedBeforeTheStore()
    {
        try {
            wait(m_vault->save(QStringLiteral(" \n "), live, false));
            QFAIL("a blank key was saved");
        } catch (const SidekinError& error) {
            QCOMPARE(error.message(), QStringLiteral("API key cannot be empty."));
        }
        // MemoryStorage would refuse the blank key with the same message. saves staying at zero is
        // what shows the vault refused it before calling the storage.
        QCOMPARE(m_storage->saves, 0);
        QVERIFY(!marked(live));
    }

    void lockedKeyNeedsAuthorizationWithoutAnError()
    {
        m_storage->items[current(deepSeek)] = QStringLiteral("sk-locked");
        m_storage->locked.insert(current(deepSeek));
        // A locked item turns into a state that needs authorization and holds no key, with no
        // exception thrown. An interactive read then gets the key.
        QCOMPARE(read(deepSeek, false), (CredentialState{std::nullopt, true}));
        QCOMPARE(read(deepSeek, false).message(), CredentialState::needsAuthorizationMessage);
        QCOMPARE(read(deepSeek, true), key(QStringLiteral("sk-locked")));
    }

    void lockedOlderItemIsMovedOnlyOnceReleased()
    {
        m_storage->items[older(deepSeek)] = QStringLiteral("sk-old");
        m_storage->locked.insert(older(deepSeek));
        // A locked older item is not moved and not marked until an interactive read releases it.
        QCOMPARE(read(deepSeek, false), (CredentialState{std::nullopt, true}));
        QVERIFY(!marked(deepSeek));
        QCOMPARE(read(deepSeek, true), key(QStringLiteral("sk-old")));
        QVERIFY(marked(deepSeek));
    }

    void otherFailuresReachTheCaller_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("failed") << int(Status::failed);
        QTest::newRow("unavailable") << int(Status::unavailable);
    }

    void otherFailuresReachTheCaller()
    {
        QFETCH(int, status);
        m_storage->failure = Status(status);
        // Operations 0, 1 and 2 are read, save and remove. Each must throw the configured status
        // unchanged, and none of them may set the marker.
        for (int op = 0; op < 3; ++op) {
            try {
                if (op == 0)
                    read(live);
                else if (op == 1)
                    wait(m_vault->save(QStringLiteral("sk"), live, false));
                else
                    wait(m_vault->remove(live));
                QFAIL("the failure was swallowed");
            } catch (const KeychainAccessError& error) {
                QCOMPARE(int(error.status()), status);
            }
        }
        QVERIFY(!marked(live));
    }

    void saveOfALockedItemFailsAndKeepsTheMarker()
    {
        m_storage->locked.insert(current(live));
        // A non-interactive save to a locked current item throws, and no marker is set.
        QVERIFY_THROWS_EXCEPTION(KeychainAccessError, wait(m_vault->save(QStringLiteral("sk"), live, false)));
        QVERIFY(!marked(live));
    }

    void operationsRunOneAtATimeOffTheCallersThread()
    {
        std::vector<QCoro::Task<CredentialState>> reads;
        std::vector<QCoro::Task<>> saves;
        for (int i = 0; i < 20; ++i) {
            // i % 4 spreads the 20 pairs over four references. For example, read 1 and save 5
            // share reference 1, and read 1 must still return sk-1.
            const CredentialReference reference{QStringLiteral("Cuewright-Test-%1").arg(i % 4), QString()};
            saves.push_back(m_vault->save(QStringLiteral("sk-%1").arg(i), reference, false));
            reads.push_back(m_vault->read(reference, false));
        }
        for (int i = 0; i < 20; ++i) {
            wait(std::move(saves[i]));
            // Each read was queued right after its save, so it sees that save's key.
            QCOMPARE(wait(std::move(reads[i])), key(QStringLiteral("sk-%1").arg(i)));
        }
        // A peak of 1 shows that no two storage calls ever overlapped, and the thread check shows
        // that none ran on the test's own thread.
        QCOMPARE(m_storage->mostInside.load(), 1);
        QVERIFY(!m_storage->threads.count(std::this_thread::get_id()));
    }

    void accountsAndMarkers()
    {
        // The account is the reference's service, a "|", the login user name and the reference's
        // account suffix.
        QCOMPARE(CredentialVault::account(live), QStringLiteral("Cuewright-OpenAI|") + loginUserName());
        QCOMPARE(CredentialVault::account(boundCompatible),
                 QStringLiteral("Cuewright-Reasoning-Compatible|") + loginUserName() + boundCompatible.accountSuffix);
        // The SHA-256 of the account text, as an independent tool computes it.
        QProcess sha;
        sha.start(QStringLiteral("sha256sum"), {});
        QVERIFY(sha.waitForStarted());
        sha.write(CredentialVault::account(live).toUtf8());
        sha.closeWriteChannel();
        QVERIFY(sha.waitForFinished());
        // sha256sum prints the hex digest first, so the first 64 characters of its output are the
        // digest.
        const QByteArray digest = sha.readAllStandardOutput().left(64);
        QCOMPARE(digest.size(), 64);
        QCOMPARE(CredentialVault::migrationMarker(live), QStringLiteral("credential.migrated.") + QString::fromLatin1(digest));
        // Different accounts give different markers, so each suffix is migrated on its own.
        QVERIFY(CredentialVault::migrationMarker(boundCompatible)
                != CredentialVault::migrationMarker(CredentialReference{boundCompatible.service, QString()}));
    }

    void stateMessages_data()
    {
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("needsAuthorization");
        QTest::addColumn<QString>("message");
        QTest::newRow("key") << true << false << "Credential available. No API request made.";
        QTest::newRow("nothing") << false << false << "No credential available.";
        QTest::newRow("authorization")
            << false << true << "Saved key needs authorization. Click Authorize saved key to allow access.";
        // The authorization message wins even when a key is present.
        QTest::newRow("key and authorization")
            << true << true << "Saved key needs authorization. Click Authorize saved key to allow access.";
    }

    void stateMessages()
    {
        QFETCH(bool, hasKey);
        QFETCH(bool, needsAuthorization);
        QFETCH(QString, message);
        const CredentialState state{hasKey ? std::optional(QStringLiteral("sk")) : std::nullopt, needsAuthorization};
        QCOMPARE(state.message(), message);
    }

    void checkFeedback_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("authorization");
        QTest::addColumn<QString>("status");
        QTest::addColumn<CredentialCheckFeedback>("feedback");
        const QString none = CredentialState::unavailableMessage;
        // Order of precedence: checking, then available, then authorization. missing is reported
        // only when the status equals the unavailable message; any other status, even an empty
        // one, gives failed.
        QTest::newRow("checking wins") << true << true << true << none << CredentialCheckFeedback::checking;
        QTest::newRow("found") << false << true << true << none << CredentialCheckFeedback::found;
        QTest::newRow("authorization") << false << false << true << none << CredentialCheckFeedback::authorization;
        QTest::newRow("missing") << false << false << false << none << CredentialCheckFeedback::missing;
        QTest::newRow("other status") << false << false << false << "Keyring access failed (4). Unlock…"
                                      << CredentialCheckFeedback::failed;
        QTest::newRow("empty status") << false << false << false << "" << CredentialCheckFeedback::failed;
    }

    void checkFeedback()
    {
        QFETCH(bool, checking);
        QFETCH(bool, available);
        QFETCH(bool, authorization);
        QFETCH(QString, status);
        QFETCH(CredentialCheckFeedback, feedback);
        QCOMPARE(resolveCredentialCheck(checking, available, authorization, status), feedback);
    }

    void checkFeedbackTexts()
    {
        using F = CredentialCheckFeedback;
        QCOMPARE(title(F::checking, AppLanguage::english), QStringLiteral("Checking saved key…"));
        QCOMPARE(message(F::found, AppLanguage::english),
                 QStringLiteral("Saved key found. This check only reads the keyring; no API request was made."));
        QCOMPARE(title(F::authorization, AppLanguage::simplifiedChinese), QStringLiteral("需要密钥环授权"));
        // The Traditional Chinese title is the Simplified source text passed through
        // interfaceText, and it must differ from that source.
        QCOMPARE(title(F::failed, AppLanguage::traditionalChinese),
                 interfaceText(AppLanguage::traditionalChinese, QStringLiteral("密钥读取失败")));
        QVERIFY(title(F::failed, AppLanguage::traditionalChinese) != QStringLiteral("密钥读取失败"));
        QCOMPARE(symbol(F::missing), QStringLiteral("key.horizontal"));
        QCOMPARE(symbol(F::authorization), QStringLiteral("lock.circle"));
        // No message in English or Simplified Chinese may name the platform's keychain, in English
        // or Chinese wording.
        for (F f : {F::checking, F::found, F::missing, F::authorization, F::failed})
            for (AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese})
                QVERIFY(!message(f, language).contains(QStringLiteral("macOS"))
                        && !message(f, language).contains(QStringLiteral("Keychain"))
                        && !message(f, language).contains(QStringLiteral("钥匙串")));
    }
};

QTEST_GUILESS_MAIN(CredentialVaultTest)
#include "tst_credentialvault.moc"
