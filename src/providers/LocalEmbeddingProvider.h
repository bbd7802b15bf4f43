#pragma once

#include "core/LocalEmbeddingPreparing.h"
#include "providers/LocalInferenceWorker.h"
#include "support/Clock.h"

#include <QString>

#include <atomic>
#include <memory>

namespace cw {

// The on-device embedder: one cuewright-inference child in "embedding" mode on the bge-m3
// model folder, one request per text (never batched), every vector checked before it is
// handed on. "Prepared" means the model has answered since the last failure.
//
// The provider must outlive the calls made on it; close() ends them.
class LocalEmbeddingProvider final : public LocalEmbeddingPreparing {
public:
    static constexpr int dimensions = 1024;

    explicit LocalEmbeddingProvider(QString directory, QString executable = {},
                                    std::shared_ptr<Clock> clock = Clock::system());

    using EmbeddingProvider::embed;
    // The embedding identity stored with every vector (embeddingIdentity()).
    QString model() const override { return m_model; }
    QCoro::Task<QList<Vector>> embed(QStringList texts, CancelToken token) override;
    // Progress is awaited after each accepted vector with the count so far.
    QCoro::Task<QList<Vector>> embed(QStringList texts, Progress progress, CancelToken token) override;

    bool isPrepared() const override { return m_prepared.load(); }
    // Embeds "warmup" unless already prepared: starts the child and loads the model.
    QCoro::Task<> prepare() override;

    // Ends the child; every later call fails with CancelledError. Not reopened.
    void close();

    void setJournal(LocalInferenceWorker::Journal journal) { m_worker->setJournal(std::move(journal)); }

private:
    QString m_model;
    std::unique_ptr<LocalInferenceWorker> m_worker;
    std::atomic<bool> m_prepared{false};
};

} // namespace cw
