#include "support/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace cw::text {

namespace {

icu::UnicodeString alias(QStringView text)
{
    // Read-only alias: no copy of the text.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

IcuRegex::IcuRegex(QStringView pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    m_pattern.reset(icu::RegexPattern::compile(alias(pattern), 0, parseError, status));
    if (U_FAILURE(status))
        m_pattern.reset();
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
    const icu::UnicodeString result = matcher->replaceAll(alias(replacement), status);
    if (U_FAILURE(status))
        return text.toString();
    return toQString(result);
}

} // namespace cw::text
