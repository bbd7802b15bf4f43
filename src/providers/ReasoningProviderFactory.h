#pragma once

#include "core/AppSettings.h"
#include "core/ReasoningProvider.h"
#include "providers/HTTPTransport.h"

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace cw {

// The one place that turns the settings and the stored keys into the answer client of the
// selected service. It keeps nothing: ask again for every request, so a settings change
// takes effect at the next one.
namespace ReasoningProviderFactory {

// DeepSeek's fixed chat-completions endpoint.
QUrl deepSeekEndpoint();

// `liveKey` is the OpenAI key shared with live transcription (used by `sharedOpenAI`),
// `analysisKey` the answer service's own key (every other service). Throws SidekinError
// when that key is missing or empty, or when a configured base URL or path is refused.
std::unique_ptr<ReasoningProvider> make(const AppSettings& settings, const std::optional<QString>& liveKey,
                                        const std::optional<QString>& analysisKey,
                                        std::shared_ptr<HTTPTransport> transport = HTTPTransport::standard());

} // namespace ReasoningProviderFactory

} // namespace cw
