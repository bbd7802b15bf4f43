#include "core/CredentialVault.h"

#include "core/KeychainAccessError.h"
#include "core/SidekinError.h"
#include "support/TextUnits.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFuture>
#include <QPromise>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace cw {

namespace {

const QString kLiveService = QStringLiteral("Cuewright-OpenAI");

// What a job hands back to the awaiting coroutine: its value or the exception it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

} // namespace

struct CredentialVault::Private {
    std::shared_ptr<CredentialStorage> storage;
    QString suite;
    std::optional<QString> environmentKey;

    // Only ever touched on the vault's thread, which also creates it there.
    std::unique_ptr<DefaultsStore> defaults;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                break; // stopping, and every queued job has run
            auto job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
        lock.unlock();
        defaults.reset();
    }

    DefaultsStore& store()
    {
        if (!defaults)
            defaults = std::make_unique<DefaultsStore>(suite);
        return *defaults;
    }

    // Queues `work` on the vault's thread; the returned future carries its value or what
    // it threw.
    template <typename T>
    QFuture<Outcome<T>> enqueue(std::function<T()> work)
    {
        auto promise = std::make_shared<QPromise<Outcome<T>>>();
        QFuture<Outcome<T>> future = promise->future();
        promise->start();
        {
            std::lock_guard lock(mutex);
            jobs.emplace_back([promise, work = std::move(work)] {
                Outcome<T> outcome;
                try {
                    outcome.value = work();
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                promise->addResult(std::move(outcome));
                promise->finish();
            });
        }
        wake.notify_one();
        return future;
    }

    // Only named locals in these coroutines: g++ 12 may destroy a temporary of a co_await
    // full-expression twice.
    template <typename T>
    static QCoro::Task<T> result(QFuture<Outcome<T>> future)
    {
        Outcome<T> outcome = co_await future;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }

    static QCoro::Task<> done(QFuture<Outcome<bool>> future)
    {
        Outcome<bool> outcome = co_await future;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    }

    bool marked(const CredentialReference& reference)
    {
        return store().boolean(migrationMarker(reference)).value_or(false);
    }

    void mark(const CredentialReference& reference)
    {
        store().setBoolean(migrationMarker(reference), true);
        store().sync();
    }

    void saveNow(const QString& key, const CredentialReference& reference, bool interactive)
    {
        const QString trimmed = text::trimmed(key);
        if (trimmed.isEmpty())
            throw SidekinError(QStringLiteral("API key cannot be empty."));
        storage->save(trimmed, service, account(reference), interactive);
        mark(reference);
    }

    CredentialState readNow(const CredentialReference& reference, bool interactive)
    {
        try {
            if (auto key = storage->read(service, account(reference), interactive))
                return {std::move(key), false};
            if (marked(reference))
                return {};
            // The older layout: one service per reference, the account being the
            // reference's own (login name and suffix).
            // A blank older item is no key: moving it would only fail as an empty key.
            const auto older = storage->read(reference.service, reference.account(), interactive);
            if (older && !text::isBlank(*older)) {
                saveNow(*older, reference, interactive);
                return {text::trimmed(*older), false};
            }
            // No marker is set here, so a key that turns up later in either place, or
            // the environment key, is still found next time.
            if (reference.service == kLiveService && reference.accountSuffix.isEmpty())
                return {environmentKey, false};
            return {};
        } catch (const KeychainAccessError& error) {
            if (error.needsAuthorization())
                return {std::nullopt, true};
            throw;
        }
    }

    void removeNow(const CredentialReference& reference)
    {
        storage->clear(service, account(reference));
        // Marked before the older place is cleared: should that clear fail, a read must
        // not move the removed key back from there.
        mark(reference);
        // A copy left in the older place would be a second, forgotten home of the key.
        storage->clear(reference.service, reference.account());
    }
};

CredentialVault::CredentialVault(std::shared_ptr<CredentialStorage> storage, QString defaultsSuite,
                                 std::optional<QString> environmentKey)
    : d(std::make_unique<Private>())
{
    d->storage = std::move(storage);
    d->suite = std::move(defaultsSuite);
    if (environmentKey) {
        QString trimmed = text::trimmed(*environmentKey);
        if (!trimmed.isEmpty())
            d->environmentKey = std::move(trimmed);
    }
    d->thread = std::thread([p = d.get()] { p->run(); });
}

CredentialVault::~CredentialVault()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

QString CredentialVault::account(const CredentialReference& reference)
{
    return reference.service + QLatin1Char('|') + loginUserName() + reference.accountSuffix;
}

QString CredentialVault::migrationMarker(const CredentialReference& reference)
{
    const QByteArray digest = QCryptographicHash::hash(account(reference).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("credential.migrated.") + QString::fromLatin1(digest.toHex());
}

const std::optional<QString>& CredentialVault::environmentKey() const { return d->environmentKey; }

QCoro::Task<CredentialState> CredentialVault::read(CredentialReference reference, bool interactive)
{
    return Private::result(d->enqueue<CredentialState>(
        [p = d.get(), reference, interactive] { return p->readNow(reference, interactive); }));
}

QCoro::Task<> CredentialVault::save(QString key, CredentialReference reference, bool interactive)
{
    return Private::done(d->enqueue<bool>([p = d.get(), key, reference, interactive] {
        p->saveNow(key, reference, interactive);
        return true;
    }));
}

QCoro::Task<> CredentialVault::remove(CredentialReference reference)
{
    return Private::done(d->enqueue<bool>([p = d.get(), reference] {
        p->removeNow(reference);
        return true;
    }));
}

} // namespace cw
