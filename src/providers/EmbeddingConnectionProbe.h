#pragma once

#include "core/EmbeddingProvider.h"
#include "support/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace cw {

// The embedding service's connection test: one short text must come back as exactly one
// sound vector. Works with any embedder.
namespace EmbeddingConnectionProbe {

inline const QString probeText = QStringLiteral("Connection test");

// Throws the provider's error, CancelledError, or SidekinError when the vector is not sound.
QCoro::Task<> run(std::shared_ptr<EmbeddingProvider> provider, CancelToken token = {});

} // namespace EmbeddingConnectionProbe

} // namespace cw
