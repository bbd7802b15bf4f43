#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <unicode/uversion.h>

#include <memory>
#include <optional>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace cw::text {

// A compiled ICU regular expression (ICU syntax and semantics: `\d` is any decimal digit,
// `.` stops at line breaks, `$` also matches before a final line break). The compiled
// pattern is immutable and may be shared between threads; each call uses its own matcher.
class IcuRegex {
public:
    struct Range {
        qsizetype start = -1; // UTF-16 offsets into the searched text; -1 when a group took no part
        qsizetype end = -1;
        bool isValid() const { return start >= 0; }
        QStringView in(QStringView text) const { return isValid() ? text.mid(start, end - start) : QStringView(); }
    };
    struct Match {
        Range whole;
        QList<Range> groups; // capture groups 1..n at indices 0..n-1
    };

    explicit IcuRegex(QStringView pattern);
    // The first pattern compiled in the process also builds the character classes ICU shares
    // between all patterns, a few milliseconds. This builds them once on a worker, so that the
    // first pattern the interface thread needs (the first question of a session) does not.
    static void prepareShared();
    ~IcuRegex();
    IcuRegex(IcuRegex&&) noexcept;
    IcuRegex& operator=(IcuRegex&&) noexcept;

    // `text` as a pattern that matches it literally.
    static QString literal(QStringView text);

    // False when the pattern did not compile; such a regex matches nothing.
    bool isValid() const { return m_pattern != nullptr; }

    // Whether the pattern matches anywhere in `text`.
    bool find(QStringView text) const;
    // `text` with every match replaced by `replacement` ("$1" is the first group).
    // An invalid regex or replacement leaves `text` unchanged.
    QString replaceAll(QStringView text, QStringView replacement) const;
    // The first match, with the positions of the whole match and of every group.
    std::optional<Match> firstMatch(QStringView text) const;
    // Every non-overlapping match, in text order.
    QList<Match> matches(QStringView text) const;

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

} // namespace cw::text
