/*
 * Wraps a compiled ICU regular expression so Qt strings can be searched and rewritten without
 * copying them into ICU. Each query aliases the text, builds a fresh matcher from the one stored
 * pattern, and reads ICU's UTF-16 offsets back as ranges. A pattern that fails to compile leaves
 * the object empty; every query on it then reports no match or returns the text unchanged.
 */
#include "support/IcuRegex.h"

#include <QThreadPool>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <mutex>

namespace cw::text {

namespace {

// The result borrows text's buffer, so the view's storage must outlive it and any matcher built on
// it.
icu::UnicodeString alias(QStringView text)
{
    // Read-only alias: no copy of the text.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString toQString(const icu::UnicodeString& text)
{
    // Copies the UTF-16 units, so the QString does not depend on result's buffer.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

template <typename Visit>
void forEachMatch(const icu::RegexPattern& pattern, QStringView text, Visit visit)
{
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return;
    const int32_t groupCount = matcher->groupCount();
    while (matcher->find(status) && U_SUCCESS(status)) {
        IcuRegex::Match match;
        match.whole = {matcher->start(status), matcher->end(status)};
        for (int32_t group = 1; group <= groupCount; ++group) {
            const int32_t start = matcher->start(group, status);
            // A group that took no part in the match has start -1 and is stored as a default
            // Range, keeping one entry per group in order: "(a)|(b)" on "b" gives an empty first
            // group and 0..1 for the second.
            match.groups.append(start < 0 ? IcuRegex::Range{} : IcuRegex::Range{start, matcher->end(group, status)});
        }
        // visit returns false to stop early; an ICU error also ends the loop, keeping matches
        // already visited.
        if (U_FAILURE(status) || !visit(std::move(match)))
            return;
    }
}

} // namespace

IcuRegex::IcuRegex(QStringView pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    m_pattern.reset(icu::RegexPattern::compile(alias(pattern), 0, parseError, status));
    // Dropping the pattern on failure is what makes every query treat the object as empty.
    if (U_FAILURE(status))
        m_pattern.reset();
}

QString IcuRegex::literal(QStringView text)
{
    // Each of these gets a backslash, so "a.b" becomes "a\.b" and matches only itself.
    static const QString special = QStringLiteral("\\^$.|?*+()[]{}");
    QString out;
    for (const QChar c : text) {
        if (special.contains(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

void IcuRegex::prepareShared()
{
    static std::once_flag once;
    // call_once runs this at most once per process; the throwaway pattern is compiled and
    // destroyed on a pool thread.
    std::call_once(once, [] { QThreadPool::globalInstance()->start([] { IcuRegex shared(u"\\b\\w"); }); });
}

IcuRegex::~IcuRegex() = default;
IcuRegex::IcuRegex(IcuRegex&&) noexcept = default;
IcuRegex& IcuRegex::operator=(IcuRegex&&) noexcept = default;

bool IcuRegex::find(QStringView text) const
{
    if (!m_pattern)
        return false;
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

QString IcuRegex::replaceAll(QStringView text, QStringView replacement) const
{
    if (!m_pattern)
        return text.toString();
    const icu::UnicodeString input = alias(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
    if (U_FAILURE(status))
        return text.toString();
    // ICU reads the replacement with its own syntax, so "$" and backslash in it are special.
    const icu::UnicodeString result = matcher->replaceAll(alias(replacement), status);
    if (U_FAILURE(status))
        return text.toString();
    return toQString(result);
}

std::optional<IcuRegex::Match> IcuRegex::firstMatch(QStringView text) const
{
    std::optional<Match> found;
    if (m_pattern)
        forEachMatch(*m_pattern, text, [&](Match match) {
            found = std::move(match);
            // Returning false stops the search after the first match.
            return false;
        });
    return found;
}

QList<IcuRegex::Match> IcuRegex::matches(QStringView text) const
{
    QList<Match> all;
    if (m_pattern)
        forEachMatch(*m_pattern, text, [&](Match match) {
            all.append(std::move(match));
            return true;
        });
    return all;
}

} // namespace cw::text
