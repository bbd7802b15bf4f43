/*
 * Converts UUIDs to and from upper-case hyphenated text; parsing first checks the exact
 * 36-character shape by hand, then lets QUuid read it.
 */
#include "support/Uuid.h"

namespace cw {

QString uuidText(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

QString newUuidText() { return uuidText(QUuid::createUuid()); }

std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        const bool hyphen = (i == 8 || i == 13 || i == 18 || i == 23);
        // A non-ASCII unit is tested as 'x', which isxdigit rejects, so only ASCII hex digits
        // pass.
        if (hyphen ? c != QLatin1Char('-') : !isxdigit(c.unicode() < 128 ? c.toLatin1() : 'x'))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

} // namespace cw
