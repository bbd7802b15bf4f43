/*
 * Checks an installed local model in two steps: its files are verified against their downloads off
 * the calling thread, then one request goes through a fresh LocalInferenceWorker that is closed on
 * every exit. The outcome becomes a LocalModelHealth holding a stage, whether the files passed,
 * and a code. That code is the worker's failure code when the call failed, or names a malformed
 * reply. Cancellation is checked after each step and thrown rather than reported as health.
 */
#include "providers/LocalModelSelfCheck.h"

#include "support/CancelledError.h"
#include "support/Detached.h"

#include <QJsonArray>

#include <cmath>

namespace cw {

namespace {

const QString kPassed = QStringLiteral("passed");

} // namespace

bool LocalModelSelfCheck::acceptsEmbedding(const QJsonObject& reply)
{
    const QJsonValue value = reply.value(QStringLiteral("vector"));
    if (!value.isArray())
        return false;
    const QJsonArray vector = value.toArray();
    // The reply must hold exactly 1024 finite numbers forming a unit vector: a sum of squares of
    // 0.995 passes, while 0.98 fails.
    if (vector.size() != 1024)
        return false;
    double sumOfSquares = 0;
    for (const QJsonValue& element : vector) {
        if (!element.isDouble() || !std::isfinite(element.toDouble()))
            return false;
        sumOfSquares += element.toDouble() * element.toDouble();
    }
    return std::abs(sumOfSquares - 1.0) < 0.01;
}

bool LocalModelSelfCheck::acceptsSpeech(const QJsonObject& reply)
{
    // Only the reply's shape is checked, not what it transcribes.
    return reply.value(QStringLiteral("segments")).isArray() && reply.value(QStringLiteral("partial")).isString();
}

LocalModelHealth::Stage LocalModelSelfCheck::stageFor(const QString& code)
{
    using S = LocalModelHealth::Stage;
    if (code == QLatin1String("runtime_missing") || code == QLatin1String("runtime_start"))
        return S::runtime;
    if (code == QLatin1String("embedding_context"))
        return S::memory;
    if (code == QLatin1String("embedding_load") || code == QLatin1String("model_load_failed"))
        return S::load;
    if (code == QLatin1String("process_ended") || code == QLatin1String("timeout"))
        return S::interrupted;
    // Any other code, including "unknown" when the worker recorded none, counts as an inference
    // failure.
    return S::inference;
}

QCoro::Task<LocalModelHealth> LocalModelSelfCheck::run(LocalModelKind kind, QString root, QString executable,
                                                       CancelToken token, LocalModelCatalogue catalogue,
                                                       std::shared_ptr<Clock> clock, LocalInferenceWorker::Journal journal)
{
    if (!clock)
        clock = Clock::system();
    const auto health = [&clock](LocalModelHealth::Stage stage, QString checksum, QString code) {
        return LocalModelHealth{stage, clock->now(), std::move(checksum), std::move(code)};
    };
    const QString folder = catalogue.location(kind, root);
    const QList<ModelDownload> downloads = catalogue.entry(kind).downloads;

    // Runs to its end even when the check is cancelled meanwhile; the cancellation counts
    // right after it.
    QCoro::Task<bool> verifying = runDetached([downloads, folder] {
        for (const ModelDownload& download : downloads) {
            try {
                // verify() signals a bad file by throwing, and the first such file marks the whole
                // set as not intact.
                download.verify(folder + QLatin1Char('/') + download.installedFileName());
            } catch (...) {
                return false;
            }
        }
        return true;
    });
    const bool intact = co_await std::move(verifying);
    // A cancelled check throws here even after verification finished, so no health is reported for
    // it.
    throwIfCancelled(token);
    if (!intact)
        co_return health(LocalModelHealth::Stage::files, QStringLiteral("failed"),
                         QStringLiteral("file_verification_failed"));

    auto worker = std::make_unique<LocalInferenceWorker>(inferenceMode(kind), folder, executable, clock);
    if (journal)
        worker->setJournal(journal);
    struct CloseOnExit {
        LocalInferenceWorker* worker;
        // Runs on every exit, including the throwIfCancelled throws below; `closing` is destroyed
        // before `worker`, so the child is closed before the worker is freed.
        ~CloseOnExit() { worker->close(); }
    } closing{worker.get()};

    const bool embedding = kind == LocalModelKind::embedding;
    QJsonObject request;
    if (embedding) {
        request = {{"op", "embed"}, {"text", QStringLiteral("Local model self-check. 本地模型自检。")}};
    } else {
        // 32000 zero bytes of PCM, base64-encoded as the audio request carries it.
        request = {{"op", "audio"}, {"pcm", QString::fromLatin1(QByteArray(32000, '\0').toBase64())}};
    }

    std::optional<QJsonObject> reply;
    try {
        QCoro::Task<QJsonObject> calling = worker->call(request, 90, token);
        reply = co_await std::move(calling);
    } catch (...) {
    }
    throwIfCancelled(token);
    // Example: a call that timed out leaves the code "timeout", which gives Stage::interrupted
    // with the files marked "passed".
    if (!reply)
        co_return health(stageFor(worker->failureCode()), kPassed, worker->failureCode());
    if (embedding && !acceptsEmbedding(*reply))
        co_return health(LocalModelHealth::Stage::inference, kPassed, QStringLiteral("invalid_vector"));
    if (!embedding && !acceptsSpeech(*reply))
        co_return health(LocalModelHealth::Stage::inference, kPassed, QStringLiteral("invalid_audio_response"));
    co_return health(LocalModelHealth::Stage::ready, kPassed, QStringLiteral("ok"));
}

} // namespace cw
