#pragma once

#include "support/Cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace cw {

// A text embedder: the cloud embeddings client, the local model, the mock.
//
// Both embed() overloads fail by throwing (ServiceHTTPFailure or SidekinError) and stop
// their work when `token` is cancelled (then they throw or return what they have; callers
// check the token after every wait anyway). A subclass that overrides one overload hides
// the other: add `using EmbeddingProvider::embed;`.
class EmbeddingProvider {
public:
    using Vector = QList<float>;
    // Awaited with the number of texts of this call embedded so far.
    using Progress = std::function<QCoro::Task<>(int embedded)>;

    virtual ~EmbeddingProvider() = default;

    // The model that makes the vectors; stored beside every vector so vectors of different
    // models are never compared.
    virtual QString model() const = 0;

    // One vector per text, in the same order.
    virtual QCoro::Task<QList<Vector>> embed(QStringList texts, CancelToken token) = 0;

    // The same with progress. By default: embed everything, then report the number of
    // vectors once (not at all after a failure).
    virtual QCoro::Task<QList<Vector>> embed(QStringList texts, Progress progress, CancelToken token);
};

} // namespace cw
