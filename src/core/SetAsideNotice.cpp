/*
 * Builds the two notices about set-aside document copies, and ICU patterns made from the same
 * template strings to recognise them. Each pattern escapes its template literally and puts capture
 * groups where the %1 and %2 placeholders are, so a change to a sentence changes its pattern too.
 */
#include "core/SetAsideNotice.h"

#include "support/IcuRegex.h"

#include <QStringView>

namespace cw::SetAsideNotice {

namespace {

// The English sentences; the interface finds them by the patterns made from these words.
constexpr QStringView kSentence =
    u"Copies of documents the knowledge database no longer listed were kept in “%1”; import them again to search them.";
// %2 takes the whole parenthesised reason or nothing, so a sentence with no reason has no stray
// space before the period.
constexpr QStringView kKeptInPlace =
    u"Copies of documents the knowledge database no longer lists stay where they are among its stored originals: they "
    u"could not be set aside, as “%1” could not be written%2. They are set aside at the next start once it can be; "
    u"meanwhile, import them again to search them.";
// The reason, left out with its parentheses where there is none.
constexpr QStringView kReason = u" (%1)";

} // namespace

QString text(const QString& folder) { return kSentence.toString().arg(folder); }

QString pattern()
{
    return QLatin1Char('^') + cw::text::IcuRegex::literal(kSentence).arg(QStringLiteral("(.*)")) + QLatin1Char('$');
}

QString keptInPlaceText(const QString& unwritable, FileReason reason)
{
    // Only the English wording of the reason is put in, matching the English sentence around it.
    const QString why =
        reason == FileReason::none ? QString() : kReason.toString().arg(QString::fromUtf16(wording(reason).english));
    return kKeptInPlace.toString().arg(unwritable, why);
}

QString keptInPlacePattern()
{
    using cw::text::IcuRegex;
    // The reason group sits in an optional non-capturing group, so the pattern matches with or
    // without " (reason)"; without one, group 2 does not take part.
    return QLatin1Char('^')
           + IcuRegex::literal(kKeptInPlace)
                 .arg(QStringLiteral("(.*)"),
                      QStringLiteral("(?:%1)?").arg(IcuRegex::literal(kReason).arg(QStringLiteral("(.*)"))))
           + QLatin1Char('$');
}

} // namespace cw::SetAsideNotice
