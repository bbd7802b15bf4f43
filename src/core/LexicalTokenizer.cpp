/*
 * Splits lower-cased text into grapheme clusters and makes search terms in two passes: word runs
 * first, then CJK characters or character pairs. retrievalTerms filters those terms, and
 * matchQuery turns them into a deduplicated, quoted FTS5 expression, so that indexed passages and
 * queries share one tokenization.
 */
#include "core/LexicalTokenizer.h"

#include "support/TextUnits.h"

#include <QSet>

#include <unicode/uchar.h>

namespace cw::LexicalTokenizer {

namespace {

char32_t firstCodePoint(QStringView cluster)
{
    // An empty cluster yields 0, which is neither alphabetic nor numeric.
    return cluster.isEmpty() ? 0 : text::codePointAt(cluster, 0);
}

bool isWordCharacter(QStringView cluster)
{
    const UChar32 c = UChar32(firstCodePoint(cluster));
    // Only the first code point decides, so a letter followed by combining marks is still one word
    // character.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

const QSet<QString>& stopWords()
{
    // Lookups use the already lower-cased term, so the English entries match any casing of the
    // input.
    static const QSet<QString> words{
        QStringLiteral("the"), QStringLiteral("and"), QStringLiteral("what"), QStringLiteral("how"),
        QStringLiteral("you"), QStringLiteral("your"), QStringLiteral("them"), QStringLiteral("this"),
        QStringLiteral("that"), QStringLiteral("with"), QStringLiteral("about"), QStringLiteral("is"),
        QStringLiteral("a"), QStringLiteral("to"), QStringLiteral("of"), QStringLiteral("in"),
        QStringLiteral("it"), QStringLiteral("its"), QStringLiteral("are"), QStringLiteral("was"),
        QStringLiteral("were"), QStringLiteral("can"), QStringLiteral("could"), QStringLiteral("would"),
        QStringLiteral("please"), QStringLiteral("explain"), QStringLiteral("tell"), QStringLiteral("me"),
        QStringLiteral("do"), QStringLiteral("does"), QStringLiteral("why"), QStringLiteral("we"),
        QStringLiteral("did"),
        QStringLiteral("请问"), QStringLiteral("什么"), QStringLiteral("怎么"), QStringLiteral("如何"),
        QStringLiteral("为什么"), QStringLiteral("一下"), QStringLiteral("这个"), QStringLiteral("那个"),
        QStringLiteral("我们"), QStringLiteral("你们"), QStringLiteral("的是"), QStringLiteral("是否"),
    };
    return words;
}

bool isCJK(QStringView cluster)
{
    for (qsizetype i = 0; i < cluster.size(); ++i) {
        // Every code point of the range is in the basic plane, so surrogates never match.
        const char16_t unit = cluster[i].unicode();
        // A cluster counts when any of its units falls in the range, not only the first.
        if (unit >= 0x3400 && unit <= 0x9FFF)
            return true;
    }
    return false;
}

} // namespace

QStringList terms(QStringView text)
{
    QStringList result;

    const QString lowered = text::lowercased(text);
    const QList<qsizetype> bounds = text::graphemeBoundaries(lowered);
    // Offset where the current word run began, or -1 while no run is open.
    qsizetype runStart = -1;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView cluster = QStringView(lowered).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (isWordCharacter(cluster)) {
            if (runStart < 0)
                runStart = bounds[i];
        } else if (runStart >= 0) {
            result.append(lowered.mid(runStart, bounds[i] - runStart));
            runStart = -1;
        }
    }
    // Closes a run that reaches the end of the text.
    if (runStart >= 0)
        result.append(lowered.mid(runStart));

    // CJK characters have no case, so the lower-cased text holds the same runs.
    QList<QStringView> run;
    // A lone CJK character is kept as it is; a run of n characters yields n - 1 overlapping pairs,
    // e.g. 世界你 gives 世界 and 界你.
    auto flush = [&] {
        if (run.size() == 1)
            result.append(run.front().toString());
        for (qsizetype k = 0; k + 1 < run.size(); ++k)
            result.append(run[k].toString() + run[k + 1].toString());
        run.clear();
    };
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView cluster = QStringView(lowered).mid(bounds[i], bounds[i + 1] - bounds[i]);
        if (isCJK(cluster))
            run.append(cluster);
        else
            flush();
    }
    flush();
    return result;
}

QString indexedText(QStringView text) { return terms(text).join(QLatin1Char(' ')); }

QStringList retrievalTerms(QStringView text)
{
    QStringList result = terms(text);
    // Length is counted in grapheme clusters, so a single character made of several code points is
    // still dropped.
    result.removeIf([](const QString& term) { return text::graphemeCount(term) < 2 || stopWords().contains(term); });
    return result;
}

QString matchQuery(QStringView text)
{
    constexpr qsizetype termCap = 70;
    QSet<QString> seen;
    QStringList quoted;
    for (const QString& term : retrievalTerms(text)) {
        // The cap counts distinct terms kept, so skipped repeats do not use up slots.
        if (quoted.size() == termCap)
            break;
        if (seen.contains(term))
            continue;
        seen.insert(term);
        QString escaped = term;
        // FTS5 strings escape a double quote by doubling it: a"b becomes "a""b".
        escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        quoted.append(QLatin1Char('"') + escaped + QLatin1Char('"'));
    }
    return quoted.join(QStringLiteral(" OR "));
}

} // namespace cw::LexicalTokenizer
