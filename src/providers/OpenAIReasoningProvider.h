#pragma once

#include "core/AnalysisProcessing.h"
#include "core/ReasoningProvider.h"
#include "providers/HTTPTransport.h"

#include <QJsonObject>
#include <QString>

#include <memory>

namespace cw {

// The answer client of the two OpenAI answer services: one streamed request to the
// Responses endpoint per answer, its server-sent events turned into text deltas. Only an
// answer the service reported complete, with some text, ends the stream normally; a stream
// that just stops is a failure, so half an answer is never taken for a whole one.
class OpenAIReasoningProvider final : public ReasoningProvider {
public:
    static inline const QString cutShortMessage = QStringLiteral(
        "The answer was cut short. Partial text is retained; retry or choose a lower reasoning effort.");

    OpenAIReasoningProvider(QString key, QString model, QString effort = QStringLiteral("low"),
                            AnalysisProcessing processing = AnalysisProcessing::standard,
                            std::shared_ptr<HTTPTransport> transport = HTTPTransport::standard());

    QString key;
    QString model;
    QString effort; // as the settings store it; normalised for the model when sent
    AnalysisProcessing processing;
    std::shared_ptr<HTTPTransport> transport;

    QJsonObject requestBody(const AnswerRequest& request) const;
    // Throws SidekinError when the key is empty.
    HTTPRequest httpRequest(const AnswerRequest& request) const;

    AnswerStream stream(const AnswerRequest& request) override;
};

} // namespace cw
