#pragma once

#include "core/EmbeddingProvider.h"
#include "providers/HTTPTransport.h"

#include <QString>

#include <memory>

namespace cw {

// The cloud embedder: all texts of a call in one request to the OpenAI embeddings
// endpoint. It trusts nothing in the reply: every text must get exactly one vector, all of
// one non-zero length with finite components, so a broken reply never reaches the index.
class OpenAIEmbeddingProvider final : public EmbeddingProvider {
public:
    static inline const QString malformedMessage = QStringLiteral("OpenAI returned malformed embeddings.");
    static inline const QString incompatibleMessage =
        QStringLiteral("OpenAI returned missing or incompatible embedding vectors.");

    OpenAIEmbeddingProvider(QString key, QString model,
                            std::shared_ptr<HTTPTransport> transport = HTTPTransport::standard());

    QString key;
    QString embeddingModel;
    std::shared_ptr<HTTPTransport> transport;

    QString model() const override { return embeddingModel; }

    using EmbeddingProvider::embed;
    // No texts: no vectors, no request (whatever the key).
    QCoro::Task<QList<Vector>> embed(QStringList texts, CancelToken token) override;

    // The vectors of a reply body for `count` texts, in text order; throws SidekinError.
    static QList<Vector> decode(const QByteArray& body, qsizetype count);
};

} // namespace cw
