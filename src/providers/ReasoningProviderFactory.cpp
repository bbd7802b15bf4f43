/*
 * Builds the answer client for the selected reasoning service from the settings and the stored
 * keys. The key is chosen and checked first. A switch then builds either the OpenAI reasoning
 * client or the chat-completions client. The chat-completions client is given each service's
 * model, endpoint, service tag, thinking mode and effort. The transport is moved into whichever
 * client is built.
 */
#include "providers/ReasoningProviderFactory.h"

#include "core/ServiceEndpoint.h"
#include "core/SidekinError.h"
#include "providers/ChatCompletionsProvider.h"
#include "providers/OpenAIReasoningProvider.h"

namespace cw::ReasoningProviderFactory {

QUrl deepSeekEndpoint() { return QUrl(QStringLiteral("https://api.deepseek.com/chat/completions")); }

std::unique_ptr<ReasoningProvider> make(const AppSettings& settings, const std::optional<QString>& liveKey,
                                        const std::optional<QString>& analysisKey,
                                        std::shared_ptr<HTTPTransport> transport)
{
    const ReasoningService service = settings.reasoningService;
    // Only sharedOpenAI reads the live key; separateOpenAI and every other service read the
    // analysis key, so a missing live key does not stop DeepSeek, for example.
    const std::optional<QString>& storedKey = service == ReasoningService::sharedOpenAI ? liveKey : analysisKey;
    if (!storedKey || storedKey->isEmpty())
        throw SidekinError(ChatCompletionsProvider::missingKeyMessage);
    const QString& key = *storedKey;

    switch (service) {
    case ReasoningService::sharedOpenAI:
    case ReasoningService::separateOpenAI:
        return std::make_unique<OpenAIReasoningProvider>(key, settings.reasoningModel, settings.reasoningEffort,
                                                         settings.analysisProcessing(), std::move(transport));
    case ReasoningService::deepSeek:
        // DeepSeek is tagged as compatible and uses the model's default thinking, yet still passes
        // its own effort setting.
        return std::make_unique<ChatCompletionsProvider>(key, settings.deepSeekModel, deepSeekEndpoint(),
                                                         ReasoningService::compatible, AnalysisThinking::modelDefault,
                                                         settings.deepSeekEffort, std::move(transport));
    case ReasoningService::qwen:
    case ReasoningService::glm:
    case ReasoningService::kimi: {
        // Qwen, GLM and Kimi share this path and differ only in their stored connection; the
        // service itself is passed on as the tag, unlike DeepSeek and compatible.
        const AnalysisConnection connection = service == ReasoningService::qwen  ? settings.qwenConnection
                                              : service == ReasoningService::glm ? settings.glmConnection
                                                                                 : settings.kimiConnection;
        return std::make_unique<ChatCompletionsProvider>(
            key, connection.model, ServiceEndpoint::make(connection.baseURL, QStringLiteral("chat/completions")),
            service, connection.thinking, std::nullopt, std::move(transport));
    }
    case ReasoningService::compatible:
        // Both the base URL and the path come from the user's settings.
        return std::make_unique<ChatCompletionsProvider>(
            key, settings.compatibleModel, ServiceEndpoint::make(settings.compatibleBaseURL, settings.compatiblePath),
            ReasoningService::compatible, AnalysisThinking::modelDefault, std::nullopt, std::move(transport));
    }
    // Reached only for a service value outside the listed enumerators; it reuses the missing-key
    // message.
    throw SidekinError(ChatCompletionsProvider::missingKeyMessage);
}

} // namespace cw::ReasoningProviderFactory
