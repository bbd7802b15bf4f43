/*
 * Turns a question into its retrieval texts: the question with white space collapsed, a labelled
 * semantic text, and a plain keyword text. The conversation tail and the previous question are
 * added only when QuestionScope::needsContext judges that the question refers back.
 */
#include "core/RetrievalQuery.h"

#include "core/QuestionScope.h"
#include "support/TextUnits.h"

#include <QStringList>

namespace cw {

namespace {

// Splits at white-space code points, reading surrogate pairs whole, drops empty runs and joins
// with single spaces. For example, " a\t\nb " becomes "a b".
QString collapsedWhitespace(const QString& text)
{
    QStringList words;
    qsizetype wordStart = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (text::isWhitespace(c)) {
            if (wordStart >= 0)
                words.append(text.mid(wordStart, i - wordStart));
            wordStart = -1;
        } else if (wordStart < 0) {
            wordStart = i;
        }
        i += pair ? 2 : 1;
    }
    if (wordStart >= 0)
        words.append(text.mid(wordStart));
    return words.join(QLatin1Char(' '));
}

} // namespace

RetrievalQuery RetrievalQuery::formulate(const QString& question, const QString& context,
                                         const std::optional<QString>& previousQuestion)
{
    RetrievalQuery query;
    query.question = collapsedWhitespace(question);

    QString contextTail;
    QString previousLine;
    QString previous;
    // For example, "How fast is it?" needs context because of "it". "How fast is Redis?" does not,
    // so it leaves all three strings empty.
    if (QuestionScope::needsContext(query.question)) {
        // Takes the last 1800 grapheme clusters of the conversation. The lexical text later keeps
        // only the last 600 of these.
        contextTail = text::graphemeSuffix(context, 1800);
        if (previousQuestion) {
            previousLine = QStringLiteral("Previous question: ") + *previousQuestion + QLatin1Char('\n');
            previous = *previousQuestion;
        }
    }
    // The labels are always present. When context is not needed, semantic ends with an empty
    // "Relevant conversation: ", and lexical becomes the question followed by two spaces.
    query.semantic = QStringLiteral("Current question: ") + query.question + QLatin1Char('\n') + previousLine
                     + QStringLiteral("Relevant conversation: ") + contextTail;
    query.lexical = query.question + QLatin1Char(' ') + previous + QLatin1Char(' ')
                    + text::graphemeSuffix(contextTail, 600);
    return query;
}

} // namespace cw
