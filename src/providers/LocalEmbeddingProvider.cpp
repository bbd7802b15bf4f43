/*
 * Turns texts into 1,024-wide vectors through a LocalInferenceWorker in embedding mode: one worker
 * call per text, in order, and any reply whose vector fails acceptedVector is rejected. The
 * m_prepared flag goes true after each accepted vector and false when a worker call throws, so
 * prepare can skip the warmup once the model has answered.
 */
#include "providers/LocalEmbeddingProvider.h"

#include "core/LocalModelKind.h"
#include "core/SidekinError.h"
#include "support/CancelledError.h"
#include "support/TextUnits.h"

#include <QJsonArray>

#include <cmath>

namespace cw {

namespace {

// A vector the knowledge base can use: exactly the model's width, every component a finite
// 32-bit number, and not all zeros (a zero vector has no direction to compare).
std::optional<EmbeddingProvider::Vector> acceptedVector(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("vector"));
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    // The length is checked before any element, so a reply that is too short or too long is
    // refused without converting anything.
    if (array.size() != LocalEmbeddingProvider::dimensions)
        return std::nullopt;
    EmbeddingProvider::Vector vector;
    vector.reserve(array.size());
    bool nonZero = false;
    for (const QJsonValue& element : array) {
        if (!element.isDouble())
            return std::nullopt;
        // The finiteness test runs on the narrowed float, which is the value actually stored.
        const float component = float(element.toDouble());
        if (!std::isfinite(component))
            return std::nullopt;
        // One nonzero component is enough; a vector of all zeros is refused.
        nonZero = nonZero || component != 0.0f;
        vector.append(component);
    }
    if (!nonZero)
        return std::nullopt;
    return vector;
}

} // namespace

LocalEmbeddingProvider::LocalEmbeddingProvider(QString directory, QString executable, std::shared_ptr<Clock> clock)
    : m_model(embeddingIdentity())
    , m_worker(std::make_unique<LocalInferenceWorker>(QStringLiteral("embedding"), std::move(directory),
                                                      std::move(executable), std::move(clock)))
{
}

QCoro::Task<QList<EmbeddingProvider::Vector>> LocalEmbeddingProvider::embed(QStringList texts, CancelToken token)
{
    // Runs the same loop with an empty progress callback.
    QCoro::Task<QList<Vector>> embedding = embed(std::move(texts), Progress(), token);
    co_return co_await std::move(embedding);
}

QCoro::Task<QList<EmbeddingProvider::Vector>> LocalEmbeddingProvider::embed(QStringList texts, Progress progress,
                                                                             CancelToken token)
{
    QList<Vector> vectors;
    vectors.reserve(texts.size());
    for (const QString& text : std::as_const(texts)) {
        // Checked before each text, so a cancel stops the loop between calls; while a call runs,
        // the worker watches the same token.
        throwIfCancelled(token);
        QJsonObject reply;
        try {
            // A lone surrogate would be written as "\ud800", which the program's JSON reader
            // refuses by exiting: send the replacement character instead.
            QCoro::Task<QJsonObject> calling =
                m_worker->call({{"op", "embed"}, {"text", text::withoutLoneSurrogates(text)}}, 90, token);
            reply = co_await std::move(calling);
        } catch (...) {
            // Any failure, cancellation included, clears prepared: the worker drops its child on a
            // failed call, so the model must load again.
            m_prepared = false;
            throw;
        }
        std::optional<Vector> vector = acceptedVector(reply);
        // A rejected vector throws without touching prepared, since the child did answer.
        if (!vector)
            throw SidekinError(kLocalModelInvalidResponse);
        vectors.append(std::move(*vector));
        m_prepared = true;
        if (progress) {
            // Example: three texts report 1, 2 and 3, and each report is awaited before the next
            // text is sent.
            QCoro::Task<> reporting = progress(int(vectors.size()));
            co_await std::move(reporting);
        }
    }
    co_return vectors;
}

QCoro::Task<> LocalEmbeddingProvider::prepare()
{
    if (m_prepared)
        co_return;
    // No cancel token is passed, so the warmup runs to completion or failure; its vector is
    // discarded.
    QCoro::Task<QList<Vector>> warming = embed(QStringList{QStringLiteral("warmup")}, Progress(), CancelToken());
    co_await std::move(warming);
}

void LocalEmbeddingProvider::close()
{
    // Cleared first, so isPrepared reads false while the worker shuts down.
    m_prepared = false;
    m_worker->close();
}

} // namespace cw
