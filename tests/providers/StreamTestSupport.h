#pragma once

#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/TransportError.h"
#include "support/AsyncStream.h"
#include "support/CancelledError.h"
#include "support/RawEnum.h"
#include "core/RetrievalQuery.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace cw::test {

// One error as a comparable text: the type, and what identifies it.
inline QString describe(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("none");
    try {
        std::rethrow_exception(error);
    } catch (const ServiceHTTPFailure& failure) {
        return QStringLiteral("http %1 %2").arg(failure.status()).arg(rawValue(failure.kind()));
    } catch (const TransportError& failure) {
        return QStringLiteral("transport %1").arg(failure.message());
    } catch (const SidekinError& failure) {
        return failure.message();
    } catch (const CancelledError&) {
        return QStringLiteral("cancelled");
    } catch (const std::exception& failure) {
        return QStringLiteral("other %1").arg(QString::fromUtf8(failure.what()));
    }
}

inline QString transportText(TransportError::Code code)
{
    return QStringLiteral("transport ") + TransportError::messageFor(code);
}

struct Drained {
    QStringList items;
    QString error = QStringLiteral("none"); // describe() of how the stream ended
};

// Reads a stream to its end; `limit` stops early (the stream stays open) after that many.
inline QCoro::Task<Drained> drain(AsyncStream<QString>& stream, int limit = -1)
{
    Drained drained;
    try {
        while (limit < 0 || drained.items.size() < limit) {
            auto next = stream.next();
            std::optional<QString> item = co_await std::move(next);
            if (!item)
                break;
            drained.items.append(*item);
        }
    } catch (...) {
        drained.error = describe(std::current_exception());
    }
    co_return drained;
}

} // namespace cw::test

#include "core/AnswerRequest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace cw::test {

// A question as the answer pipeline would send it.
inline AnswerRequest answerRequest(const QString& question = QStringLiteral("What is a B-tree?"))
{
    AnswerRequest request;
    request.query = RetrievalQuery::formulate(question, QString(), std::nullopt);
    request.conversation = QStringLiteral("Them: ") + question;
    return request;
}

// The stages a client reported, in order, with the uptime it gave for each.
struct ProgressLog {
    QList<PipelineTrace::Stage> stages;
    QList<double> uptimes;
};

inline std::shared_ptr<ProgressLog> recordProgress(AnswerRequest& request)
{
    auto log = std::make_shared<ProgressLog>();
    request.onStreamProgress = [log](PipelineTrace::Stage stage, double uptime) -> QCoro::Task<> {
        log->stages.append(stage);
        log->uptimes.append(uptime);
        co_return;
    };
    return log;
}

// The lines of one server-sent event whose payload is `json`.
inline QStringList eventLines(const QByteArray& json) { return {QStringLiteral("data: ") + QString::fromUtf8(json), QString()}; }

// The lines of one server-sent event per payload, in order.
inline QStringList sseLines(const QList<QByteArray>& payloads)
{
    QStringList lines;
    for (const QByteArray& payload : payloads)
        lines += eventLines(payload);
    return lines;
}

// The raw names of the stages a client reported, in order.
inline QStringList stageNames(const ProgressLog& log)
{
    QStringList names;
    for (PipelineTrace::Stage stage : log.stages)
        names.append(rawValue(stage));
    return names;
}

// A JSON error body of exactly `limit` bytes naming `field`: `value`, then more bytes that
// make the whole body invalid JSON. Only a reader that keeps exactly the first `limit`
// bytes sees the identifier.
inline QByteArray errorBodyCutAt(qsizetype limit, const QByteArray& field, const QByteArray& value)
{
    const QByteArray head = "{\"error\":{\"" + field + "\":\"" + value + "\"},\"pad\":\"";
    const QByteArray tail = "\"}";
    return head + QByteArray(limit - head.size() - tail.size(), 'p') + tail + QByteArray(12000, 'x');
}

inline QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

inline QJsonObject bodyOf(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

} // namespace cw::test
