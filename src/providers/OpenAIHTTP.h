#pragma once

#include "providers/HTTPRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace cw {

// Requests to the OpenAI API (answers and embeddings) and the status rule of their replies.
namespace OpenAIHTTP {

// "https://api.openai.com/v1/"
QUrl baseURL();

inline const QString missingKeyMessage =
    QStringLiteral("Add an OpenAI API key in Settings, or launch with OPENAI_API_KEY.");

// POST of `body` as compact JSON to the API base followed by `path` ("responses",
// "embeddings"), with the bearer key and a 90-second time-out. Throws SidekinError with
// missingKeyMessage when `key` is empty, before anything is sent.
HTTPRequest request(const QString& path, const QString& key, const QJsonObject& body);

// Throws ServiceHTTPFailure for a status outside 200 to 299.
void check(int status, const QByteArray& body = {});

} // namespace OpenAIHTTP

} // namespace cw
