/*
 * Converts release notes from the feed's HTML into bounded plain text and gives the fixed releases
 * page. It also maps an offered update to and from its stored JSON form. Decoding fails on a value
 * that is not an object, or on any missing or mistyped field.
 */
#include "core/UpdateRelease.h"

#include "support/TextUnits.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

namespace cw {

QString UpdateRelease::plainNotes(const std::optional<QString>& html)
{
    if (!html)
        return QStringLiteral("查看本次更新的功能改进与问题修复。");
    // Caps the input at 32000 graphemes before the regex passes so their work is bounded; the
    // output is capped again at 8000.
    QString text = text::graphemePrefix(*html, 32000);
    // Removes script and style elements with their contents; the backreference needs the closing
    // tag to match the opening name, and (?s) lets the body span lines.
    static const QRegularExpression scripts(QStringLiteral("(?is)<(script|style)\\b[^>]*>.*?</\\1>"));
    // Closing paragraph, list-item and heading tags and line-break tags become newlines before
    // other tags are stripped, so "<p>A</p><p>B</p>" reads "A\nB".
    static const QRegularExpression breaks(QStringLiteral("(?i)</(?:p|li|h[1-6])\\s*>|<br\\s*/?>"));
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    text.replace(scripts, QString());
    text.replace(breaks, QStringLiteral("\n"));
    text.replace(tags, QString());
    // "&amp;" goes last: decoding it first would turn the text "&lt;" (sent as "&amp;lt;")
    // into a tag-like "<".
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    QStringList lines;
    // Each line is trimmed and blank ones are dropped, so runs of breaks collapse to one.
    for (const QString& piece : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = text::trimmed(piece);
        if (!line.isEmpty())
            lines.append(line);
    }
    return text::graphemePrefix(lines.join(QLatin1Char('\n')), 8000);
}

const QUrl& UpdateRelease::officialPage()
{
    static const QUrl page(QStringLiteral("https://github.com/cuewright/cuewright/releases"));
    return page;
}

QJsonObject UpdateRelease::toJson() const
{
    return {{QStringLiteral("version"), version.toJson()},
            {QStringLiteral("notes"), notes},
            {QStringLiteral("supportsInAppInstall"), supportsInAppInstall}};
}

std::optional<UpdateRelease> UpdateRelease::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Version decoding and its rules belong to ReleaseVersion::fromJson; a failure there rejects
    // the release.
    const auto version = ReleaseVersion::fromJson(object.value(QStringLiteral("version")));
    const QJsonValue notes = object.value(QStringLiteral("notes"));
    const QJsonValue installable = object.value(QStringLiteral("supportsInAppInstall"));
    if (!version || !notes.isString() || !installable.isBool())
        return std::nullopt;
    return UpdateRelease{*version, notes.toString(), installable.toBool()};
}

} // namespace cw
