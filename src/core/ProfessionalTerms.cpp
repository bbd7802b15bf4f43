/*
 * Cleans the user's term list and turns it into hotword hints for the local recogniser. clean
 * splits on Unicode line breaks, trims, composes to NFC and drops case-folded duplicates.
 * recognitionTerms reads the model's token vocabulary, then upper-cases each cleaned term and
 * splits it at separators. It keeps only hints whose every character is a token.
 */
#include "core/ProfessionalTerms.h"

#include "support/TextUnits.h"

#include <QFile>
#include <QSet>

#include <unicode/uchar.h>

namespace cw::ProfessionalTerms {

namespace {

// A CR LF pair splits twice, leaving an empty piece between them that take drops.
bool isNewline(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

bool separatesHintPieces(char32_t c)
{
    // Punctuation, symbols, separators and white space split a term, so "Next.js" becomes the hint
    // "NEXT JS".
    const UChar32 cp = UChar32(c);
    return (U_GET_GC_MASK(cp) & (U_GC_P_MASK | U_GC_S_MASK | U_GC_Z_MASK)) || u_isUWhiteSpace(cp);
}

} // namespace

QStringList examples()
{
    return {QStringLiteral("Vue"),     QStringLiteral("React"),  QStringLiteral("TypeScript"),
            QStringLiteral("Next.js"), QStringLiteral("PyTorch"), QStringLiteral("GPT-6"),
            QStringLiteral("Cuewright")};
}

QStringList clean(const QString& text)
{
    QStringList result;
    QSet<QString> seen;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const QString term = text::trimmed(QStringView(text).mid(start, end - start))
                                 .normalized(QString::NormalizationForm_C);
        if (term.isEmpty())
            return;
        // Duplicates are compared by case-folded key after NFC, so "vue" after "Vue" is dropped
        // and the first spelling kept.
        const QString key = text::caseFolded(term);
        if (seen.contains(key))
            return;
        seen.insert(key);
        result.append(term);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text[i])) {
            take(i);
            start = i + 1;
        }
    }
    take(text.size());
    return result;
}

QStringList recognitionTerms(const QStringList& terms, const QString& tokensFile)
{
    QFile file(tokensFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> tokens;
    const QString contents = QString::fromUtf8(file.readAll());
    // Only the first space-separated field of each line is a token; the rest of the line is
    // ignored.
    for (QStringView line : QStringView(contents).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!fields.isEmpty())
            tokens.insert(fields.front().toString());
    }
    if (tokens.isEmpty())
        return {};

    QStringList hints;
    // Joining with newlines lets clean split entries that contain line breaks before the 100-term
    // cap applies.
    const QStringList cleaned = clean(terms.join(QLatin1Char('\n'))).mid(0, maximumActiveTerms);
    for (const QString& term : cleaned) {
        const QString upper = text::uppercased(term);
        QStringList pieces;
        QString piece;
        for (qsizetype i = 0; i < upper.size(); ++i) {
            qsizetype width = 1;
            const char32_t c = text::codePointAt(upper, i, &width);
            // A surrogate pair is copied whole and the index skips its second unit.
            const bool pair = width == 2;
            if (separatesHintPieces(c)) {
                if (!piece.isEmpty())
                    pieces.append(std::exchange(piece, QString()));
            } else {
                piece += QStringView(upper).mid(i, pair ? 2 : 1);
            }
            if (pair)
                ++i;
        }
        if (!piece.isEmpty())
            pieces.append(piece);
        const QString hint = pieces.join(QLatin1Char(' '));
        if (hint.isEmpty() || hint.size() > 100)
            continue;

        bool spellable = true;
        const QList<qsizetype> bounds = text::graphemeBoundaries(hint);
        // Every grapheme cluster except the joining space must be a whole token; "GPT 6" needs the
        // tokens "G", "P", "T" and "6".
        for (qsizetype k = 0; k + 1 < bounds.size() && spellable; ++k) {
            const QString character = hint.mid(bounds[k], bounds[k + 1] - bounds[k]);
            if (character != QLatin1String(" ") && !tokens.contains(character))
                spellable = false;
        }
        if (spellable)
            hints.append(hint);
    }
    return hints;
}

bool supportsNativeEnhancement(ListeningService service) { return service == ListeningService::zipformer; }

} // namespace cw::ProfessionalTerms
