/*
 * Reduces a failed service response to a kind and a fixed message. The constructor reads the code
 * and type identifiers from the body, and classify weighs them against the status in a fixed
 * order. The description is the kind's message with the status appended. kindFromSafeMessage goes
 * the other way: it strips the status suffix and compares what is left with each kind's message,
 * so a stored description maps back to its kind.
 */
#include "core/ServiceHTTPFailure.h"

#include "support/IcuRegex.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <initializer_list>

namespace cw {

namespace {

using Kind = ServiceHTTPFailure::Kind;

// The lower-cased string values of "code" then "type" of the error object: the "error"
// object when the body has one, else the body's top level. Anything unreadable counts as
// an empty object, so the status decides alone.
QStringList identifiers(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A parse error or a document that is not an object, such as an array, gives an empty object.
    QJsonObject object = (error.error == QJsonParseError::NoError && document.isObject()) ? document.object()
                                                                                            : QJsonObject();
    const QJsonValue inner = object.value(QLatin1String("error"));
    if (inner.isObject())
        object = inner.toObject();

    QStringList ids;
    // Only string values count, so a numeric code such as 429 adds no identifier.
    for (const char* key : {"code", "type"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString())
            ids.append(value.toString().toLower());
    }
    return ids;
}

// True when any identifier equals any entry exactly; entries are lower case to match the lowered
// identifiers.
bool matches(const QStringList& ids, std::initializer_list<const char*> list)
{
    for (const QString& id : ids)
        for (const char* entry : list)
            if (id == QLatin1String(entry))
                return true;
    return false;
}

Kind classify(qint64 status, const QStringList& ids)
{
    // Order decides ties: 401 or authentication identifiers first, then 402 or billing
    // identifiers, then rate-limit, permission and model identifiers, and the remaining statuses
    // last. A 429 with code "insufficient_quota" is billing, and a 400 with "model_not_found" is
    // model.
    if (status == 401)
        return Kind::authentication;
    if (matches(ids, {"invalid_api_key", "invalidapikey", "expired_api_key", "api_key_expired",
                      "invalid_authentication", "authentication_error", "revoked_api_key"}))
        return Kind::authentication;
    if (status == 402)
        return Kind::billing;
    if (matches(ids, {"insufficient_quota", "insufficient_balance", "credit_balance_exhausted",
                      "billing_hard_limit_reached", "billing_limit_reached", "usage_limit_reached",
                      "organization_usage_limit_exceeded", "spend_limit_reached", "arrearage",
                      "isv.out_of_service"}))
        return Kind::billing;
    if (matches(ids, {"rate_limit_exceeded", "rate_limit_error", "slow_down"}))
        return Kind::rateLimit;
    if (matches(ids, {"permission_denied", "access_denied", "insufficient_permissions"}))
        return Kind::permission;
    if (matches(ids, {"model_not_found", "unknown_model", "model_not_exist", "model_not_available"}))
        return Kind::model;
    switch (status) {
    case 400:
    case 422: return Kind::parameters;
    case 403: return Kind::permission;
    case 404: return Kind::model;
    case 429: return Kind::rateLimit;
    // Any other status, including 0 and 5xx, with no known identifier is service.
    default: return Kind::service;
    }
}

const text::IcuRegex& statusSuffix()
{
    // Needs a leading space, exactly three digits and the end of the text, matching the suffix the
    // constructor appends for three-digit statuses.
    static const text::IcuRegex regex(u" \\(HTTP [0-9]{3}\\)$");
    return regex;
}

} // namespace

ServiceHTTPFailure::ServiceHTTPFailure(qint64 status, const QByteArray& body)
    : m_status(status), m_kind(classify(status, identifiers(body)))
{
    m_description = message(m_kind);
    // A status of 0 or below gets the bare message with no suffix.
    if (m_status > 0)
        m_description += QStringLiteral(" (HTTP ") + QString::number(m_status) + QLatin1Char(')');
    // Kept as a member so that what() returns a pointer that lives as long as the object.
    m_utf8 = m_description.toUtf8();
}

QString ServiceHTTPFailure::message(Kind kind)
{
    switch (kind) {
    case Kind::authentication:
        return QStringLiteral("API key rejected. It may be invalid, expired or revoked. "
                              "Replace it with a key for this provider and region.");
    case Kind::billing:
        return QStringLiteral("API balance or usage limit reached. Check whether the account needs a top-up, "
                              "credits have expired, or a spending limit was reached.");
    case Kind::permission:
        return QStringLiteral("Service access denied. Check model permissions and regional availability.");
    case Kind::model: return QStringLiteral("Model or endpoint unavailable. Check the model ID and service address.");
    case Kind::parameters:
        return QStringLiteral("Service rejected the request. Check model name and supported configuration.");
    case Kind::rateLimit:
        return QStringLiteral("Request frequency or quota limit reached. Retry later; if it persists, "
                              "check API balance and usage limits.");
    case Kind::service: return QStringLiteral("Service is temporarily unavailable. Retry shortly.");
    }
    return {};
}

QString ServiceHTTPFailure::withoutStatusSuffix(QStringView text)
{
    return statusSuffix().replaceAll(text, u"");
}

std::optional<ServiceHTTPFailure::Kind> ServiceHTTPFailure::kindFromSafeMessage(QStringView text)
{
    const QString rest = withoutStatusSuffix(text);
    // The comparison is exact and case-sensitive. "Service is temporarily unavailable. Retry
    // shortly. (HTTP 503)" gives service; any other text gives nullopt.
    for (Kind kind : allCases<Kind>())
        if (rest == message(kind))
            return kind;
    return std::nullopt;
}

} // namespace cw
