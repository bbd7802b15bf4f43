#include "updates/UpdateSource.h"

#include "support/JsonText.h"

#include <QFile>
#include <QJsonArray>

namespace cw {

namespace {

constexpr qsizetype publicKeySize = 32;

} // namespace

bool UpdateSource::isConfigured() const
{
    return feedURL.isValid() && feedURL.scheme() == QLatin1String("https") && !feedURL.host().isEmpty()
           && !publicKeys.isEmpty();
}

UpdateSource UpdateSource::parse(const QByteArray& bytes)
{
    const auto object = json::parseObject(bytes);
    if (!object)
        return {};
    UpdateSource source;
    const QJsonValue feed = object->value(QStringLiteral("feed"));
    const QJsonValue keys = object->value(QStringLiteral("publicKeys"));
    const QJsonValue automatic = object->value(QStringLiteral("automaticChecks"));
    if ((!feed.isUndefined() && !feed.isString()) || (!keys.isUndefined() && !keys.isArray())
        || (!automatic.isUndefined() && !automatic.isBool()))
        return {};
    source.feedURL = QUrl(feed.toString(), QUrl::StrictMode);
    for (const QJsonValue& key : keys.toArray()) {
        const QByteArray raw = QByteArray::fromBase64(key.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!key.isString() || raw.size() != publicKeySize)
            return {};
        source.publicKeys.append(raw);
    }
    source.automaticChecks = automatic.toBool(false);
    if (!source.isConfigured())
        return {};
    return source;
}

UpdateSource UpdateSource::forProgram(const QString& programDirectory)
{
    QFile file(programDirectory + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.read(64 * 1024));
}

} // namespace cw
