#pragma once

#include <QString>
#include <QStringView>

#include <unicode/uversion.h>

#include <memory>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace cw::text {

// A compiled ICU regular expression (ICU syntax and semantics: `\d` is any decimal digit,
// `.` stops at line breaks, `$` also matches before a final line break). The compiled
// pattern is immutable and may be shared between threads; each call uses its own matcher.
class IcuRegex {
public:
    explicit IcuRegex(QStringView pattern);
    ~IcuRegex();
    IcuRegex(IcuRegex&&) noexcept;
    IcuRegex& operator=(IcuRegex&&) noexcept;

    // False when the pattern did not compile; such a regex matches nothing.
    bool isValid() const { return m_pattern != nullptr; }

    // Whether the pattern matches anywhere in `text`.
    bool find(QStringView text) const;
    // `text` with every match replaced by `replacement` ("$1" is the first group).
    // An invalid regex or replacement leaves `text` unchanged.
    QString replaceAll(QStringView text, QStringView replacement) const;

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace cw::text
