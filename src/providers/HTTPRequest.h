#pragma once

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <utility>

namespace cw {

// One request to a cloud service, as the clients build it and a transport sends it.
// The headers may carry an API key: nothing here is ever written to a log.
struct HTTPRequest {
    // How long a request may go without any data before it fails; the clients' services
    // answer slowly while a model thinks, so this is generous.
    static constexpr qint64 defaultTimeoutMs = 90'000;

    QUrl url;
    QByteArray method = "POST";
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 timeoutMs = defaultTimeoutMs;

    // The value of a header (exact name), empty when absent.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key == name)
                return value;
        }
        return {};
    }

    // POST of a compact JSON body with the bearer key, as every cloud service takes it.
    static HTTPRequest jsonPost(const QUrl& url, const QString& key, const QByteArray& body)
    {
        HTTPRequest request;
        request.url = url;
        request.headers = {{"Authorization", "Bearer " + key.toUtf8()}, {"Content-Type", "application/json"}};
        request.body = body;
        return request;
    }
};

// A complete response: the body and the HTTP status (0 when there was no HTTP response).
struct HTTPResponse {
    QByteArray body;
    int status = 0;
};

} // namespace cw
