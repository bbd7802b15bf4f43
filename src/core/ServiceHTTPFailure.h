#pragma once

#include "support/RawEnum.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <exception>
#include <optional>

namespace cw {

// A failed cloud call reduced to one of seven kinds with a fixed English message, so the
// service's own error text (which may echo the request) is never shown, stored or logged.
// It is also the error the HTTP clients throw.
class ServiceHTTPFailure : public std::exception {
public:
    enum class Kind { authentication, billing, permission, model, parameters, rateLimit, service };

    // `status` is the HTTP status, or 0 for an error reported inside a stream or socket
    // message; `body` is the response (or error event) JSON, possibly empty or unreadable.
    explicit ServiceHTTPFailure(qint64 status, const QByteArray& body = {});

    qint64 status() const { return m_status; }
    Kind kind() const { return m_kind; }
    // The kind's message, with " (HTTP <status>)" when the status is above 0.
    QString errorDescription() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

    static QString message(Kind kind);
    // The kind whose message a text is, with or without a three-digit status suffix.
    static std::optional<Kind> kindFromSafeMessage(QStringView text);
    // The text with a trailing " (HTTP ddd)" removed, as kindFromSafeMessage compares it.
    static QString withoutStatusSuffix(QStringView text);

    bool operator==(const ServiceHTTPFailure& other) const
    {
        return m_status == other.m_status && m_kind == other.m_kind;
    }

private:
    qint64 m_status;
    Kind m_kind;
    QString m_description;
    QByteArray m_utf8;
};

template <>
struct RawValues<ServiceHTTPFailure::Kind> {
    using K = ServiceHTTPFailure::Kind;
    static constexpr std::array table{
        std::pair{K::authentication, std::string_view("authentication")},
        std::pair{K::billing, std::string_view("billing")},
        std::pair{K::permission, std::string_view("permission")},
        std::pair{K::model, std::string_view("model")},
        std::pair{K::parameters, std::string_view("parameters")},
        std::pair{K::rateLimit, std::string_view("rateLimit")},
        std::pair{K::service, std::string_view("service")},
    };
};

} // namespace cw
