/*
 * Splits answer text into lines and sorts each into heading or body. Body lines are gathered under
 * the latest heading, and each heading's gathered text becomes one section. Separately, it
 * recognizes evidence titles by substring and collects the in-range citation numbers.
 */
#include "core/SuggestionParser.h"

#include "core/CitationNumber.h"
#include "support/IcuRegex.h"
#include "support/TextUnits.h"

#include <QStringList>

#include <array>
#include <set>

namespace cw::SuggestionParser {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    // Line feed, vertical tab, form feed, carriage return, next line, line separator and paragraph
    // separator each end a line.
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// A carriage return followed by a line feed is one break, as everywhere else in the product.
QList<QStringView> lines(const QString& text)
{
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineBreak(text[i]))
            continue;
        result.append(QStringView(text).mid(start, i - start));
        // Skips the line feed of a pair, so "a\r\nb" gives "a" and "b" with no empty line between;
        // a trailing break still yields a final empty line.
        if (text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    result.append(QStringView(text).mid(start));
    return result;
}

QStringView trimmedOf(QStringView text, QStringView characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text[begin]))
        ++begin;
    while (end > begin && characters.contains(text[end - 1]))
        --end;
    // A text made only of the given characters comes back empty.
    return text.mid(begin, end - begin);
}

bool isHeadingWord(const QString& lowered)
{
    static constexpr std::array<std::u16string_view, 11> words{
        u"suggested answer", u"evidence & notes", u"evidence and notes", u"recap", u"follow-up",
        u"建议回答", u"回答建议", u"证据与说明", u"证据与备注", u"总结", u"追问"};
    for (std::u16string_view word : words)
        if (QStringView(lowered) == QStringView(word))
            return true;
    return false;
}

} // namespace

QList<SuggestionSection> sections(const QString& text)
{
    QList<SuggestionSection> result;
    QString title;
    QStringList body;
    // Joins the gathered lines, trims them and drops the result if empty, so a heading with no
    // body adds nothing. The title is kept until the next heading replaces it.
    auto flush = [&] {
        const QString content = text::trimmed(body.join(QLatin1Char('\n')));
        if (!content.isEmpty())
            result.append({title, content});
        body.clear();
    };
    for (QStringView line : lines(text)) {
        // Example: "  ## Recap:" gives t "## Recap:", which counts as a heading by prefix, and h
        // "Recap", which becomes the title. Body lines are kept untrimmed, indentation included.
        const QStringView t = trimmedOf(line, u" \t");
        const QStringView h = trimmedOf(t, u"#*:： ");
        if (t.startsWith(u"## ") || t.startsWith(u"### ") || isHeadingWord(text::lowercased(h))) {
            flush();
            title = h.toString();
        } else {
            body.append(line.toString());
        }
    }
    flush();
    return result;
}

bool isEvidence(const QString& title)
{
    const QString lower = title.toLower();
    for (const char16_t* word : {u"evidence", u"notes", u"证据", u"證據", u"备注", u"備註", u"说明", u"說明"})
        if (lower.contains(QStringView(word)))
            return true;
    return false;
}

QList<int> citedIndices(const QString& text, int sourceCount)
{
    // Group 0 holds the digits; a number that does not parse or falls outside 1...sourceCount is
    // skipped.
    static const text::IcuRegex citation(u"\\[S(\\d+)\\]");
    std::set<int> cited;
    for (const text::IcuRegex::Match& match : citation.matches(text)) {
        const std::optional<qint64> number = parseCitationNumber(match.groups.value(0).in(text));
        if (number && *number >= 1 && *number <= sourceCount)
            cited.insert(int(*number));
    }
    // The set drops repeats and orders ascending: "[S2] [S1] [S2] [S9]" with sourceCount 3 gives
    // 1, 2.
    return QList<int>(cited.begin(), cited.end());
}

} // namespace cw::SuggestionParser
