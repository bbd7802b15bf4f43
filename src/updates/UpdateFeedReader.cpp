/*
 * Turns the feed's JSON into an UpdateFeed and picks its newest item. read accepts only an object
 * whose "items" is an array, and passes each element through item. That step drops elements with
 * wrongly typed fields. It marks the rest signed only when the whole feed's signature was valid
 * and the item is either information-only or complete enough to install. newest then ranks the
 * kept items by ReleaseVersion.
 */
#include "updates/UpdateFeedReader.h"

#include "core/ReleaseVersion.h"
#include "support/JsonText.h"

#include <QJsonArray>

#include <cmath>

namespace cw::UpdateFeedReader {

namespace {

// Absent and null both give nullopt. Any other non-string value clears ok and returns empty text,
// which is never used because the caller then drops the whole item.
std::optional<QString> optionalText(const QJsonObject& object, const QString& key, bool& ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        ok = false;
    return value.toString();
}

std::optional<UpdateFeedItem> item(const QJsonValue& value, bool feedSigned)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    bool ok = true;
    UpdateFeedItem item;
    const auto version = optionalText(object, QStringLiteral("version"), ok);
    if (!version)
        return std::nullopt;
    item.displayVersion = *version;
    item.notesHTML = optionalText(object, QStringLiteral("notes"), ok);
    item.channel = optionalText(object, QStringLiteral("channel"), ok);
    item.operatingSystem = optionalText(object, QStringLiteral("os"), ok).value_or(QString());
    item.architecture = optionalText(object, QStringLiteral("arch"), ok).value_or(QString());
    item.packageType = optionalText(object, QStringLiteral("package"), ok).value_or(QString());
    const QJsonValue informationOnly = object.value(QStringLiteral("informationOnly"));
    if (informationOnly.isBool())
        item.informationOnly = informationOnly.toBool();
    else if (!informationOnly.isUndefined())
        ok = false;
    const auto url = optionalText(object, QStringLiteral("url"), ok);
    const auto sha256 = optionalText(object, QStringLiteral("sha256"), ok);
    const auto signature = optionalText(object, QStringLiteral("signature"), ok);
    const QJsonValue length = object.value(QStringLiteral("length"));
    // ok is checked only after every text field was read, so one bad field anywhere rejects the
    // item; a length of any non-number type does too.
    if (!ok || (!length.isUndefined() && !length.isDouble()))
        return std::nullopt;

    if (url)
        item.archiveURL = QUrl(*url, QUrl::StrictMode);
    if (length.isDouble()) {
        // Casting a double outside qint64's range is undefined: only whole numbers in
        // [0, 2^63) are converted at all.
        const double value = length.toDouble();
        // For example 123456.0 becomes 123456, while -1, 1.5 or 1e19 leave length at 0, which
        // keeps the item from counting as installable.
        if (value >= 0 && value < 9223372036854775808.0 && value == std::floor(value))
            item.length = qint64(value);
    }
    if (sha256)
        item.sha256 = QByteArray::fromHex(sha256->toLatin1());
    if (signature)
        item.signature = QByteArray::fromBase64(signature->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);

    // The digest must be exactly 64 characters decoding to 32 bytes. Bad base64 leaves the
    // signature empty, so it fails the 64-byte check. An absent digest leaves item.sha256 empty,
    // which fails first and keeps sha256 from being dereferenced.
    const bool installable = item.archiveURL.isValid() && item.archiveURL.scheme() == QLatin1String("https")
                             && !item.archiveURL.host().isEmpty() && item.length > 0 && item.sha256.size() == 32
                             && sha256->size() == 64 && item.signature.size() == 64;
    item.signatureValid = feedSigned && (item.informationOnly || installable);
    return item;
}

} // namespace

std::optional<UpdateFeed> read(const QByteArray& bytes, bool signatureValid)
{
    const auto object = json::parseObject(bytes);
    if (!object || !object->value(QStringLiteral("items")).isArray())
        return std::nullopt;
    UpdateFeed feed;
    feed.signatureValid = signatureValid;
    for (const QJsonValue& value : object->value(QStringLiteral("items")).toArray()) {
        if (auto parsed = item(value, signatureValid))
            feed.items.append(std::move(*parsed));
    }
    return feed;
}

// Items whose version does not parse are skipped, and a feed with none parseable gives nullopt.
std::optional<UpdateFeedItem> newest(const UpdateFeed& feed)
{
    std::optional<UpdateFeedItem> best;
    std::optional<ReleaseVersion> bestVersion;
    for (const UpdateFeedItem& item : feed.items) {
        const auto version = ReleaseVersion::parse(item.displayVersion);
        if (version && (!bestVersion || *bestVersion < *version)) {
            best = item;
            bestVersion = version;
        }
    }
    return best;
}

} // namespace cw::UpdateFeedReader
