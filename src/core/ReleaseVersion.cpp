/*
 * Parses, orders and serialises semantic versions. parse trims the text, drops one leading v, and
 * requires the whole remainder to match the version pattern. precedes compares the three numbers
 * and then the pre-release identifiers. toJson writes the four fields, and fromJson reads them
 * back, accepting only whole JSON numbers.
 */
#include "core/ReleaseVersion.h"

#include "support/TextUnits.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace cw {

std::optional<ReleaseVersion> ReleaseVersion::parse(const QString& input)
{
    QString text = text::trimmed(input);
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V')))
        text.remove(0, 1);
    // Numbers are 0 or start with a non-zero digit, so leading zeros fail. Build metadata is
    // matched but not captured, so it is discarded. For example, "v1.2.3-rc.1+b.5" gives 1, 2, 3
    // and "rc.1".
    static const QRegularExpression pattern(QStringLiteral(
        "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(?:\\.(0|[1-9][0-9]*))?(?:-([0-9A-Za-z]+(?:[.-][0-9A-Za-z]+)*))?"
        "(?:\\+[0-9A-Za-z.-]+)?$"));
    // "$" would also match before a final line feed; the version must be the whole text.
    const auto match = pattern.match(text, 0, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
    // Checks that the match ends exactly at the end of the text, so trailing text such as "1.2\n"
    // is rejected.
    if (!match.hasMatch() || match.capturedEnd(0) != text.size())
        return std::nullopt;
    bool ok = false;
    ReleaseVersion version;
    // toLongLong fails on digit strings beyond 64 bits, which turns those versions into nullopt.
    version.major = match.captured(1).toLongLong(&ok);
    if (!ok || version.major > 9999)
        return std::nullopt;
    version.minor = match.captured(2).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // Without a patch capture the patch stays 0, so "1.4" parses as 1.4.0.
    if (match.hasCaptured(3)) {
        version.patch = match.captured(3).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (match.hasCaptured(4))
        version.prerelease = match.captured(4);
    return version;
}

QString ReleaseVersion::description() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

bool ReleaseVersion::precedes(const ReleaseVersion& other) const
{
    if (major != other.major)
        return major < other.major;
    if (minor != other.minor)
        return minor < other.minor;
    if (patch != other.patch)
        return patch < other.patch;
    // With equal numbers, a release precedes nothing, and a pre-release precedes its release:
    // 1.0.0-rc precedes 1.0.0.
    if (!prerelease)
        return false;
    if (!other.prerelease)
        return true;
    // A hyphen belongs to an identifier; only dots separate them.
    const QStringList left = prerelease->split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QStringList right = other.prerelease->split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Examples: "rc.2" precedes "rc.10" numerically. In "alpha.1" against "alpha.beta", the
    // numeric "1" sorts first.
    for (qsizetype index = 0; index < std::min(left.size(), right.size()); ++index) {
        const QString& a = left[index];
        const QString& b = right[index];
        if (a == b)
            continue;
        bool leftNumeric = false;
        bool rightNumeric = false;
        const qint64 leftNumber = a.toLongLong(&leftNumeric);
        const qint64 rightNumber = b.toLongLong(&rightNumeric);
        if (leftNumeric && rightNumeric)
            return leftNumber < rightNumber;
        if (leftNumeric)
            return true;
        if (rightNumeric)
            return false;
        // ASCII identifiers: UTF-16 order is byte order.
        return a < b;
    }
    // When all shared identifiers are equal, the shorter list comes first: "alpha" precedes
    // "alpha.1".
    return left.size() < right.size();
}

QJsonObject ReleaseVersion::toJson() const
{
    QJsonObject object{{QStringLiteral("major"), major}, {QStringLiteral("minor"), minor}, {QStringLiteral("patch"), patch}};
    if (prerelease)
        object.insert(QStringLiteral("prerelease"), *prerelease);
    return object;
}

namespace {

// Returns nullopt for a missing key or any non-number value.
std::optional<qint64> integer(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Whole numbers only, as a strict integer decoder takes them.
    if (number != std::floor(number) || number < -9.2e18 || number > 9.2e18)
        return std::nullopt;
    return qint64(number);
}

} // namespace

std::optional<ReleaseVersion> ReleaseVersion::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto major = integer(object, QStringLiteral("major"));
    const auto minor = integer(object, QStringLiteral("minor"));
    const auto patch = integer(object, QStringLiteral("patch"));
    // All three numbers are required; missing any one rejects the whole object.
    if (!major || !minor || !patch)
        return std::nullopt;
    ReleaseVersion version{*major, *minor, *patch, std::nullopt};
    const QJsonValue tag = object.value(QStringLiteral("prerelease"));
    // A string tag is kept, and an absent or null tag means a stable version. Any other type makes
    // the whole value invalid.
    if (tag.isString())
        version.prerelease = tag.toString();
    else if (!tag.isUndefined() && !tag.isNull())
        return std::nullopt;
    return version;
}

} // namespace cw
