#include "core/ReleaseVersion.h"

#include "support/TextUnits.h"

#include <QRegularExpression>

namespace cw {

std::optional<ReleaseVersion> ReleaseVersion::parse(const QString& input)
{
    QString text = text::trimmed(input);
    if (text.startsWith(QLatin1Char('v')) || text.startsWith(QLatin1Char('V')))
        text.remove(0, 1);
    static const QRegularExpression pattern(QStringLiteral(
        "^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)(?:\\.(0|[1-9][0-9]*))?(?:-([0-9A-Za-z]+(?:[.-][0-9A-Za-z]+)*))?"
        "(?:\\+[0-9A-Za-z.-]+)?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    ReleaseVersion version;
    version.major = match.captured(1).toLongLong(&ok);
    if (!ok || version.major > 9999)
        return std::nullopt;
    version.minor = match.captured(2).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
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

} // namespace cw
