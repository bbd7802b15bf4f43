/*
 * Streams one answer from a chat-completions endpoint. requestBody() puts the system instructions
 * and user input into a streamed request and adds each service's thinking options, and
 * httpRequest() wraps that body with the key. stream() runs a task that reads the response lines
 * through ServerSentEvents, decodes each payload as a JSON chunk and yields the first choice's
 * content deltas. Reading ends on [DONE] or a "stop" finish reason, after which the request is
 * cancelled and the parser drained. A body that ends without either, or without any text, throws.
 */
#include "providers/ChatCompletionsProvider.h"

#include "core/AnalysisModelCatalog.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/ReasoningStreamErrors.h"
#include "providers/ServerSentEvents.h"
#include "support/TextUnits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace cw {

namespace {

// Only disabled maps to "disabled"; every other value, modelDefault included, sends "enabled", so
// the callers skip modelDefault before calling this.
QJsonObject thinkingObject(AnalysisThinking value)
{
    return QJsonObject{{QStringLiteral("type"), value == AnalysisThinking::disabled ? QStringLiteral("disabled")
                                                                                     : QStringLiteral("enabled")}};
}

// A missing or non-integer index counts as the first choice.
bool isFirstChoice(const QJsonObject& choice)
{
    const QJsonValue index = choice.value(QLatin1String("index"));
    if (!index.isDouble())
        return true;
    const double value = index.toDouble();
    // For example, index 0 or 2.5 is kept and index 1 is skipped.
    return std::trunc(value) != value || value == 0;
}

// The caller rejects a chunk as malformed when its choices member is absent, is not an array, or
// holds any non-object; an empty array passes.
bool isArrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        if (!item.isObject())
            return false;
    }
    return true;
}

} // namespace

ChatCompletionsProvider::ChatCompletionsProvider(QString key, QString model, QUrl endpoint, ReasoningService service,
                                                 AnalysisThinking thinking, std::optional<QString> deepSeekEffort,
                                                 std::shared_ptr<HTTPTransport> transport)
    : key(std::move(key)), model(std::move(model)), endpoint(std::move(endpoint)), service(service),
      thinking(thinking), deepSeekEffort(std::move(deepSeekEffort)), transport(std::move(transport))
{
}

QJsonObject ChatCompletionsProvider::requestBody(const AnswerRequest& request) const
{
    // Session-title requests get a 512-token cap and all others 4096; the conversation is always
    // one system message and one user message.
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("stream"), true},
        {QStringLiteral("max_tokens"), request.sessionTitleInput ? 512 : 4096},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), request.instructions()}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), request.input()}}}},
    };

    // DeepSeek's effort string is normalised against the deepSeek service whatever `service` is,
    // and adds a thinking object and, where effort() gives a word, reasoning_effort.
    if (deepSeekEffort) {
        const AnalysisThinking d = AnalysisModelCatalog::normalized(*deepSeekEffort, model, ReasoningService::deepSeek);
        if (d != AnalysisThinking::modelDefault) {
            body.insert(QStringLiteral("thinking"), thinkingObject(d));
            if (const std::optional<QString> word = effort(d))
                body.insert(QStringLiteral("reasoning_effort"), *word);
        }
    }

    // The configured thinking is then applied per service; QJsonObject::insert replaces an
    // existing key, so a glm or kimi thinking object written here overrides the one from the
    // DeepSeek block.
    const AnalysisThinking t = AnalysisModelCatalog::normalized(thinking, model, service);
    if (t != AnalysisThinking::modelDefault) {
        switch (service) {
        case ReasoningService::kimi:
            // This model takes no thinking switch, only an effort.
            if (text::trimmed(model).toLower() != QLatin1String("kimi-k3"))
                body.insert(QStringLiteral("thinking"), thinkingObject(t));
            break;
        case ReasoningService::glm: body.insert(QStringLiteral("thinking"), thinkingObject(t)); break;
        case ReasoningService::qwen:
            body.insert(QStringLiteral("enable_thinking"), t != AnalysisThinking::disabled);
            break;
        default: break;
        }
        // Only these three services get reasoning_effort from this block; compatible and every
        // other service get no thinking field from it.
        const bool takesEffort = service == ReasoningService::qwen || service == ReasoningService::glm
                                 || service == ReasoningService::kimi;
        if (const std::optional<QString> word = effort(t); takesEffort && word)
            body.insert(QStringLiteral("reasoning_effort"), *word);
    }
    return body;
}

HTTPRequest ChatCompletionsProvider::httpRequest(const AnswerRequest& request) const
{
    if (key.isEmpty())
        throw SidekinError(missingKeyMessage);
    if (text::trimmed(model).isEmpty())
        throw SidekinError(missingModelMessage);
    return HTTPRequest::jsonPost(endpoint, key, QJsonDocument(requestBody(request)).toJson(QJsonDocument::Compact));
}

AnswerStream ChatCompletionsProvider::stream(const AnswerRequest& request)
{
    // The provider is captured by value, so later changes to its fields do not reach a stream
    // already started. httpRequest() runs inside the task, so a missing key or model comes out as
    // the task's error.
    return AnswerStream::start([provider = *this, request](AnswerStream::Writer out) -> QCoro::Task<> {
        using Stage = PipelineTrace::Stage;
        const CancelToken token = out.token();
        HTTPTransport::LineStream lines = provider.transport->lines(provider.httpRequest(request));
        lines.cancelOn(token);

        ServerSentEvents events;
        bool done = false;
        bool textSeen = false;
        bool firstEventSeen = false;
        bool reasoningStarted = false;
        bool reading = true;
        while (reading) {
            std::optional<QString> payload;
            if (done) {
                // The service has said it is finished: close the request without waiting
                // for the rest of the body.
                lines.cancel();
                reading = false;
                payload = events.finish();
            } else {
                auto next = lines.next();
                std::optional<QString> line = co_await std::move(next);
                // The token may have been cancelled while waiting for the line; the task then
                // returns without an error.
                if (token.isCancelled())
                    co_return;
                if (line) {
                    payload = events.consume(*line);
                } else {
                    reading = false;
                    payload = events.finish();
                }
            }
            if (!payload)
                continue;
            // The [DONE] sentinel only sets done; the next pass cancels the request and drains the
            // parser.
            if (*payload == QLatin1String("[DONE]")) {
                done = true;
                continue;
            }

            const QJsonDocument document = QJsonDocument::fromJson(payload->toUtf8());
            if (!document.isObject())
                throw SidekinError(ReasoningStreamErrors::malformed);
            const QJsonObject chunk = document.object();
            // An error object inside a successful stream is reported like an HTTP failure with
            // status 0, built from the raw payload.
            if (chunk.contains(QLatin1String("error")))
                throw ServiceHTTPFailure(0, payload->toUtf8());
            const QJsonValue choices = chunk.value(QLatin1String("choices"));
            if (!isArrayOfObjects(choices))
                throw SidekinError(ReasoningStreamErrors::malformed);

            // The first-event stage is reported once, after the first well-formed chunk and before
            // any of its text is yielded.
            if (!firstEventSeen) {
                firstEventSeen = true;
                auto reporting = ReasoningStreamErrors::report(request.onStreamProgress, Stage::firstServiceEvent);
                co_await reporting;
                if (token.isCancelled())
                    co_return;
            }
            const QJsonArray list = choices.toArray();
            for (const QJsonValue& item : list) {
                const QJsonObject choice = item.toObject();
                if (!isFirstChoice(choice))
                    continue;
                const QJsonObject delta = choice.value(QLatin1String("delta")).toObject();
                const QJsonValue reasoning = delta.value(QLatin1String("reasoning_content"));
                // Reasoning text is never yielded; its first non-empty piece only reports the
                // reasoningStarted stage.
                if (!reasoningStarted && reasoning.isString() && !reasoning.toString().isEmpty()) {
                    reasoningStarted = true;
                    auto reporting = ReasoningStreamErrors::report(request.onStreamProgress, Stage::reasoningStarted);
                    co_await reporting;
                    if (token.isCancelled())
                        co_return;
                }
                const QJsonValue content = delta.value(QLatin1String("content"));
                if (content.isString() && !content.toString().isEmpty()) {
                    textSeen = true;
                    // A false yield ends the task without an error.
                    if (!out.yield(content.toString()))
                        co_return;
                }
                const QJsonValue finish = choice.value(QLatin1String("finish_reason"));
                // Any finish reason other than stop, such as "length", throws interruptedMessage
                // even if text was already yielded; stop sets done, so the next pass closes the
                // request.
                if (finish.isString()) {
                    if (finish.toString() != QLatin1String("stop"))
                        throw SidekinError(interruptedMessage);
                    done = true;
                }
            }
        }
        // For example, a body that simply ends with text but with no [DONE] or stop throws
        // incomplete, and so does [DONE] with no content at all.
        if (!done || !textSeen)
            throw SidekinError(ReasoningStreamErrors::incomplete);
    });
}

} // namespace cw
