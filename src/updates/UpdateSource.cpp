/*
 * Turns the contents of updates.json into an UpdateSource in one of three states. parse checks the
 * type of each member and treats an empty feed with no keys as absent. Otherwise it requires an
 * https feed address with a host and no user information, plus at least one key that decodes to
 * exactly 32 bytes. Any failure yields an invalid source carrying a short reason. forProgram
 * returns absent when the file does not exist and logs the reason whenever the result is invalid.
 */
#include "updates/UpdateSource.h"

#include "core/DebugLog.h"
#include "support/JsonText.h"

#include <QFile>
#include <QJsonArray>

namespace cw {

namespace {

constexpr qsizetype publicKeySize = 32;

UpdateSource invalid(const QString& problem)
{
    UpdateSource source;
    source.state = UpdateSource::State::invalid;
    source.problem = problem;
    return source;
}

} // namespace

UpdateSource UpdateSource::parse(const QByteArray& bytes)
{
    const auto object = json::parseObject(bytes);
    if (!object)
        return invalid(QStringLiteral("not a JSON object"));
    const QJsonValue feed = object->value(QStringLiteral("feed"));
    const QJsonValue keys = object->value(QStringLiteral("publicKeys"));
    const QJsonValue automatic = object->value(QStringLiteral("automaticChecks"));
    // A missing member is allowed and reads as empty or false below; a present member of the wrong
    // type refuses the whole file.
    if ((!feed.isUndefined() && !feed.isString()) || (!keys.isUndefined() && !keys.isArray())
        || (!automatic.isUndefined() && !automatic.isBool()))
        return invalid(QStringLiteral("a member of the wrong type"));
    // What a build configured without updates writes.
    if (feed.toString().isEmpty() && keys.toArray().isEmpty())
        return {};

    UpdateSource source;
    // StrictMode makes a malformed address invalid instead of letting it be repaired.
    source.feedURL = QUrl(feed.toString(), QUrl::StrictMode);
    if (!source.feedURL.isValid() || source.feedURL.scheme() != QLatin1String("https") || source.feedURL.host().isEmpty())
        return invalid(QStringLiteral("the feed is not an https address"));
    if (!source.feedURL.userInfo().isEmpty())
        return invalid(QStringLiteral("the feed address holds user information"));
    for (const QJsonValue& key : keys.toArray()) {
        // A non-string key converts to empty text and decodes to nothing, as bad base64 does, so
        // the combined test below rejects both; one bad key refuses the file.
        const QByteArray raw = QByteArray::fromBase64(key.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!key.isString() || raw.size() != publicKeySize)
            return invalid(QStringLiteral("a public key is not 32 bytes in base64"));
        source.publicKeys.append(raw);
    }
    // For example, a feed address with "publicKeys": [] ends here.
    if (source.publicKeys.isEmpty())
        return invalid(QStringLiteral("a feed without a public key"));
    // Missing means off.
    source.automaticChecks = automatic.toBool(false);
    source.state = State::configured;
    return source;
}

UpdateSource UpdateSource::forProgram(const QString& programDirectory)
{
    QFile file(programDirectory + QLatin1Char('/') + fileName);
    if (!file.exists())
        return {};
    // Only the first 64 KiB are read and parsed; a file that exists but cannot be opened counts as
    // invalid, not absent.
    UpdateSource source = file.open(QIODevice::ReadOnly) ? parse(file.read(64 * 1024))
                                                         : invalid(QStringLiteral("unreadable"));
    if (source.state == State::invalid)
        DebugLog::log(QStringLiteral("update.source_invalid reason=") + source.problem);
    return source;
}

} // namespace cw
