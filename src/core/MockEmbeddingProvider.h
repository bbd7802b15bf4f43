#pragma once

#include "core/EmbeddingProvider.h"

namespace cw {

// The embedder of mock mode: 64-element term-count vectors by hashing, the same on every
// run, without a model or network. Never fails.
class MockEmbeddingProvider final : public EmbeddingProvider {
public:
    explicit MockEmbeddingProvider(QString model = QStringLiteral("mock-embedding-v1"));

    using EmbeddingProvider::embed;
    QString model() const override { return m_model; }
    QCoro::Task<QList<Vector>> embed(QStringList texts, CancelToken token) override;

    static Vector vector(QStringView text);

private:
    QString m_model;
};

} // namespace cw
