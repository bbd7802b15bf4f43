#include "core/TranscriptCasing.h"

#include "core/QuestionText.h"
#include "support/TextUnits.h"

#include <QHash>

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace cw {

namespace {

icu::UnicodeString icuText(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

// Only text that has letters and no lower-case letter at all is treated.
bool isAllCapitals(const QString& text)
{
    bool hasLetter = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype width = 1;
        const char32_t cp = text::codePointAt(text, i, &width);
        i += width - 1;
        const auto mask = U_GET_GC_MASK(UChar32(cp));
        if (mask & U_GC_LL_MASK)
            return false;
        if (mask & (U_GC_L_MASK | U_GC_M_MASK))
            hasLetter = true;
    }
    return hasLetter;
}

// Every ASCII character other than a letter, digit or space is quoted, which covers all
// of the pattern syntax; anything else stands for itself.
QString escapedPattern(const QString& term)
{
    QString out;
    out.reserve(term.size() * 2);
    for (QChar c : term) {
        const char16_t u = c.unicode();
        const bool plain = u >= 0x80 || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z')
            || (u >= u'0' && u <= u'9') || u == u' ';
        if (!plain)
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

// Compiling a pattern with Unicode property sets costs about a millisecond, and the live
// provider formats every partial text with the same few dozen terms: compiled patterns are
// kept per thread (they are immutable), a bounded number of them.
const icu::RegexPattern* compiledPattern(const QString& pattern)
{
    constexpr qsizetype cacheLimit = 512;
    thread_local QHash<QString, std::shared_ptr<icu::RegexPattern>> cache;
    const auto found = cache.constFind(pattern);
    if (found != cache.constEnd())
        return found->get();
    if (cache.size() >= cacheLimit)
        cache.clear();
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::shared_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(icuText(pattern), 0, parseError, status));
    if (U_FAILURE(status))
        compiled.reset();
    cache.insert(pattern, compiled);
    return compiled.get();
}

// Replaces every match of `pattern` by `replacement` taken literally; false when the
// pattern does not compile.
bool replaceAllLiterally(QString& text, const QString& pattern, const QString& replacement)
{
    const icu::RegexPattern* compiled = compiledPattern(pattern);
    if (!compiled)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icuText(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher)
        return false;
    QString out;
    qsizetype copied = 0;
    bool changed = false;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status))
            break;
        out.append(QStringView(text).mid(copied, start - copied));
        out.append(replacement);
        copied = end;
        changed = true;
    }
    if (!changed)
        return true;
    out.append(QStringView(text).mid(copied));
    text = out;
    return true;
}

struct Match {
    int32_t wordStart;
    int32_t wordEnd;
};

} // namespace

const QStringList& TranscriptCasing::builtInTerms()
{
    static const QStringList terms{
        QStringLiteral("AI"), QStringLiteral("API"), QStringLiteral("SQL"), QStringLiteral("HTTP"),
        QStringLiteral("HTTPS"), QStringLiteral("URL"), QStringLiteral("JSON"), QStringLiteral("HTML"),
        QStringLiteral("CSS"), QStringLiteral("CPU"), QStringLiteral("GPU"), QStringLiteral("RAM"),
        QStringLiteral("SDK"), QStringLiteral("UI"), QStringLiteral("UX"), QStringLiteral("USB"),
        QStringLiteral("TCP"), QStringLiteral("IP"), QStringLiteral("DNS"), QStringLiteral("LLM"),
        QStringLiteral("GPT"), QStringLiteral("iOS"), QStringLiteral("macOS"), QStringLiteral("GitHub"),
        QStringLiteral("OpenAI"), QStringLiteral("ChatGPT"), QStringLiteral("Python"), QStringLiteral("JavaScript"),
        QStringLiteral("TypeScript"), QStringLiteral("I"), QStringLiteral("I'm"), QStringLiteral("I've"),
        QStringLiteral("I'll"), QStringLiteral("I'd"),
    };
    return terms;
}

QString TranscriptCasing::format(const QString& text, const QStringList& terms)
{
    if (!isAllCapitals(text))
        return text;

    QString result = questionText::lowercased(text);

    QStringList all = builtInTerms();
    for (const QString& term : terms)
        if (!term.isEmpty())
            all.append(term);
    // Longest first, so a shorter term inside a longer one cannot break it; stable, so a
    // later term of equal length overrides an earlier one.
    std::vector<std::pair<int, QString>> ordered;
    ordered.reserve(std::size_t(all.size()));
    for (const QString& term : std::as_const(all))
        ordered.emplace_back(text::graphemeCount(term), term);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    for (const auto& entry : ordered) {
        const QString& term = entry.second;
        const QString pattern = QStringLiteral("(?i)(?<![\\p{L}\\p{N}_])") + escapedPattern(term)
            + QStringLiteral("(?![\\p{L}\\p{N}_])");
        replaceAllLiterally(result, pattern, term);
    }

    const icu::RegexPattern* sentenceStart = compiledPattern(QStringLiteral("(^|[.!?。！？]\\s+)([A-Za-z]+)"));
    if (!sentenceStart)
        return result;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icuText(result);
    std::unique_ptr<icu::RegexMatcher> matcher(sentenceStart->matcher(subject, status));
    if (U_FAILURE(status) || !matcher)
        return result;
    std::vector<Match> matches;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(2, status);
        const int32_t end = matcher->end(2, status);
        if (U_FAILURE(status))
            break;
        matches.push_back({start, end});
    }
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const QString word = result.mid(it->wordStart, it->wordEnd - it->wordStart);
        if (word != word.toLower())
            continue; // a term has already given it capitals
        if (std::any_of(ordered.begin(), ordered.end(), [&](const auto& entry) { return entry.second == word; }))
            continue; // a term spelled in lower case stays so
        result[it->wordStart] = result[it->wordStart].toUpper();
    }
    return result;
}

} // namespace cw
