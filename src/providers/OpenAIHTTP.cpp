/*
 * Builds authenticated JSON POST requests to the OpenAI API and turns a reply status outside the
 * success range into ServiceHTTPFailure.
 */
#include "providers/OpenAIHTTP.h"

#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"

#include <QJsonDocument>

namespace cw::OpenAIHTTP {

QUrl baseURL() { return QUrl(QStringLiteral("https://api.openai.com/v1/")); }

HTTPRequest request(const QString& path, const QString& key, const QJsonObject& body)
{
    if (key.isEmpty())
        throw SidekinError(missingKeyMessage);
    return HTTPRequest::jsonPost(QUrl(baseURL().toString() + path), key,
                                 QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void check(int status, const QByteArray& body)
{
    // Both ends are inclusive: 200 and 299 pass, while 199 and 300 throw.
    if (status < 200 || status > 299)
        throw ServiceHTTPFailure(status, body);
}

} // namespace cw::OpenAIHTTP
