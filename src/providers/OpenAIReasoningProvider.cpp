/*
 * Streams one answer from the Responses endpoint. requestBody assembles the JSON, httpRequest adds
 * the key, and stream reads the reply line by line through ServerSentEvents, passing text and
 * refusal deltas to the writer. Progress is reported once on the first event and once on the first
 * reasoning item. Service errors, malformed events and incomplete responses throw, and the end of
 * the body throws unless a completion event and some non-empty text were seen.
 */
#include "providers/OpenAIReasoningProvider.h"

#include "core/AnalysisModelCatalog.h"
#include "core/AnalysisThinking.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/OpenAIHTTP.h"
#include "providers/ReasoningStreamErrors.h"
#include "providers/ServerSentEvents.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace cw {

namespace {

// The error object of a "response.failed" or "error" event, as JSON for the classifier.
QByteArray errorBody(const QJsonObject& event)
{
    // Prefers response.error, then a top-level error object, and otherwise sends the whole event.
    // For an "error" event whose "error" member is an object, only that object is sent.
    const QJsonValue response = event.value(QLatin1String("response"));
    const QJsonValue nested = response.toObject().value(QLatin1String("error"));
    QJsonObject error;
    if (response.isObject() && nested.isObject())
        error = nested.toObject();
    else if (event.value(QLatin1String("error")).isObject())
        error = event.value(QLatin1String("error")).toObject();
    else
        error = event;
    return QJsonDocument(error).toJson(QJsonDocument::Compact);
}

} // namespace

OpenAIReasoningProvider::OpenAIReasoningProvider(QString key, QString model, QString effort,
                                                 AnalysisProcessing processing,
                                                 std::shared_ptr<HTTPTransport> transport)
    : key(std::move(key)), model(std::move(model)), effort(std::move(effort)), processing(processing),
      transport(std::move(transport))
{
}

QJsonObject OpenAIReasoningProvider::requestBody(const AnswerRequest& request) const
{
    // Always streamed and never stored. A session-title request is capped at 512 output tokens,
    // any other answer at 2800.
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("instructions"), request.instructions()},
        {QStringLiteral("input"), request.input()},
        {QStringLiteral("stream"), true},
        {QStringLiteral("store"), false},
        {QStringLiteral("max_output_tokens"), request.sessionTitleInput ? 512 : 2800},
        {QStringLiteral("service_tier"), wireValue(processing)},
    };
    // Both OpenAI services share one model list, filed under the separate-key service.
    const AnalysisThinking thinking = AnalysisModelCatalog::normalized(effort, model, ReasoningService::separateOpenAI);
    // The reasoning object is sent only for a non-default effort, so otherwise the model's own
    // default applies.
    if (thinking != AnalysisThinking::modelDefault)
        body.insert(QStringLiteral("reasoning"), QJsonObject{{QStringLiteral("effort"), referenceKey(thinking)}});
    return body;
}

HTTPRequest OpenAIReasoningProvider::httpRequest(const AnswerRequest& request) const
{
    return OpenAIHTTP::request(QStringLiteral("responses"), key, requestBody(request));
}

AnswerStream OpenAIReasoningProvider::stream(const AnswerRequest& request)
{
    // The lambda holds its own copy of the provider and the request, so the stream does not depend
    // on the object stream() was called on.
    return AnswerStream::start([provider = *this, request](AnswerStream::Writer out) -> QCoro::Task<> {
        using Stage = PipelineTrace::Stage;
        const CancelToken token = out.token();
        HTTPTransport::LineStream lines = provider.transport->lines(provider.httpRequest(request));
        // Cancelling the writer's token also cancels the line stream, so a waiting next() returns.
        lines.cancelOn(token);

        ServerSentEvents events;
        bool firstEventSeen = false;
        bool reasoningStarted = false;
        bool textSeen = false;
        bool completed = false;
        bool open = true;
        while (open) {
            auto next = lines.next();
            std::optional<QString> line = co_await std::move(next);
            // Cancellation is checked after every await, because the consumer may have gone while
            // the coroutine was suspended.
            if (token.isCancelled())
                co_return;
            std::optional<QString> payload;
            if (line) {
                payload = events.consume(*line);
            } else {
                open = false;
                // At the end of the body, finish() flushes a last event that had no terminating
                // blank line, and the loop then runs once more.
                payload = events.finish();
            }
            // Lines that do not yet complete an event, and the "[DONE]" marker, carry nothing to
            // process.
            if (!payload || *payload == QLatin1String("[DONE]"))
                continue;

            const QJsonDocument document = QJsonDocument::fromJson(payload->toUtf8());
            const QJsonObject event = document.object();
            const QJsonValue typeValue = event.value(QLatin1String("type"));
            // A payload that is not a JSON object with a string type aborts the whole answer
            // rather than being skipped.
            if (!document.isObject() || !typeValue.isString())
                throw SidekinError(ReasoningStreamErrors::malformed);
            const QString type = typeValue.toString();

            // Each progress stage is reported once per stream; the report is awaited, so
            // cancellation is checked again right after.
            if (!firstEventSeen) {
                firstEventSeen = true;
                auto reporting = ReasoningStreamErrors::report(request.onStreamProgress, Stage::firstServiceEvent);
                co_await reporting;
            }
            if (!reasoningStarted && type == QLatin1String("response.output_item.added")
                && event.value(QLatin1String("item")).toObject().value(QLatin1String("type"))
                       == QLatin1String("reasoning")) {
                reasoningStarted = true;
                auto reporting = ReasoningStreamErrors::report(request.onStreamProgress, Stage::reasoningStarted);
                co_await reporting;
            }
            if (token.isCancelled())
                co_return;

            if (type == QLatin1String("response.output_text.delta") || type == QLatin1String("response.refusal.delta")) {
                const QJsonValue delta = event.value(QLatin1String("delta"));
                if (delta.isString()) {
                    QString text = delta.toString();
                    // Empty deltas are still passed on but do not count as text for the check at
                    // the end.
                    textSeen = textSeen || !text.isEmpty();
                    // A refused yield means the consumer has stopped, so the coroutine ends
                    // quietly without throwing.
                    if (!out.yield(std::move(text)))
                        co_return;
                }
            } else if (type == QLatin1String("response.completed")) {
                completed = true;
            } else if (type == QLatin1String("response.failed") || type == QLatin1String("error")) {
                // Status 0 because the HTTP reply itself succeeded; the error object alone is
                // handed to the classifier.
                throw ServiceHTTPFailure(0, errorBody(event));
            } else if (type == QLatin1String("response.incomplete")) {
                // The service stopped early, typically at the token cap.
                throw SidekinError(cutShortMessage);
            }
        }
        // Text after "response.completed" is still passed on: the body is read to its end.
        if (!completed || !textSeen)
            throw SidekinError(ReasoningStreamErrors::incomplete);
    });
}

} // namespace cw
