#pragma once

#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/TransportError.h"
#include "support/AsyncStream.h"
#include "support/CancelledError.h"
#include "support/RawEnum.h"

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
