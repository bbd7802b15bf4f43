#pragma once

#include "core/AnalysisThinking.h"
#include "core/ReasoningProvider.h"
#include "core/ReasoningService.h"
#include "providers/HTTPTransport.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace cw {

// The answer client of the chat-completions services (DeepSeek, Qwen, GLM, Kimi and any
// compatible endpoint): one streamed request per answer with each vendor's thinking
// switches, its chunks turned into text deltas. Reasoning text is never passed on. It stops
// reading, and closes the request, as soon as the service has signalled the end; only an
// answer that ended that way, with some text, ends the stream normally.
class ChatCompletionsProvider final : public ReasoningProvider {
public:
    static inline const QString missingKeyMessage = QStringLiteral("Configure the analysis service API key in Services.");
    static inline const QString missingModelMessage = QStringLiteral("Enter an analysis model name in Services.");
    static inline const QString interruptedMessage =
        QStringLiteral("The analysis answer was interrupted or exceeded its limit. Partial text is retained; retry.");

    ChatCompletionsProvider(QString key, QString model, QUrl endpoint,
                            ReasoningService service = ReasoningService::compatible,
                            AnalysisThinking thinking = AnalysisThinking::modelDefault,
                            std::optional<QString> deepSeekEffort = std::nullopt,
                            std::shared_ptr<HTTPTransport> transport = HTTPTransport::standard());

    QString key;
    QString model;   // sent as stored
    QUrl endpoint;   // the full chat-completions URL
    ReasoningService service; // chooses the vendor's thinking options
    AnalysisThinking thinking;
    std::optional<QString> deepSeekEffort; // present: DeepSeek's thinking options
    std::shared_ptr<HTTPTransport> transport;

    QJsonObject requestBody(const AnswerRequest& request) const;
    // Throws SidekinError for an empty key or model.
    HTTPRequest httpRequest(const AnswerRequest& request) const;

    AnswerStream stream(const AnswerRequest& request) override;
};

} // namespace cw
