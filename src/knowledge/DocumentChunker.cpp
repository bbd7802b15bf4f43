/*
 * Splits each section's text into passages of at most a set number of grapheme clusters. Where the
 * text continues past the window, a passage is ended after the last line feed, space or sentence
 * mark in the window's second half, and the next passage starts up to `overlap` characters before
 * that end. Trimmed empty passages are dropped, and ordinals run on across sections.
 */
#include "knowledge/DocumentChunker.h"

#include "support/TextUnits.h"
#include "support/Uuid.h"

#include <algorithm>

namespace cw::DocumentChunker {

namespace {

// A passage may end after a line feed, a space or a sentence mark (Latin or CJK). A mark
// carrying a combining character is a different character and does not count.
bool isBoundary(QStringView cluster)
{
    // A CR LF pair would be a two-unit cluster here. This is why chunk turns it into a single line
    // feed first.
    if (cluster.size() != 1)
        return false;
    switch (cluster[0].unicode()) {
    case u'\n':
    case u'。':
    case u'.':
    case u'!':
    case u'?':
    case u'！':
    case u'？':
    case u' ': return true;
    default: return false;
    }
}

} // namespace

QList<SourceChunk> chunk(const QList<DocumentSection>& sections, const QString& documentID, const QString& name,
                         int maxCharacters, int overlap)
{
    // For example, maxCharacters 200 and overlap 90 give size 200, shared 66 and half 100.
    const qsizetype size = std::max(maxCharacters, 128);
    const qsizetype shared = std::clamp<qsizetype>(overlap, 0, size / 3);
    const qsizetype half = size / 2;

    QList<SourceChunk> chunks;
    for (const DocumentSection& section : sections) {
        QString text = section.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QList<qsizetype> bounds = text::graphemeBoundaries(text);
        const qsizetype n = bounds.size() - 1;
        const auto character = [&](qsizetype i) { return QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]); };

        qsizetype start = 0;
        // A section with no characters (n ≤ 0) adds no passage.
        while (n > 0) {
            qsizetype end = std::min(start + size, n);
            // The final window, which reaches the text's end, is taken whole. Otherwise, with no
            // boundary between half and size, the passage is cut at exactly size characters.
            if (start + size < n) {
                for (qsizetype p = end - 1; p >= start + half; --p) {
                    if (isBoundary(character(p))) {
                        end = p + 1;
                        break;
                    }
                }
            }
            const QString passage = text::trimmed(QStringView(text).mid(bounds[start], bounds[end] - bounds[start]));
            if (!passage.isEmpty()) {
                SourceChunk chunk;
                chunk.id = newUuidText();
                chunk.documentID = documentID;
                chunk.documentName = name;
                chunk.ordinal = chunks.size();
                chunk.page = section.page;
                chunk.text = passage;
                chunks.append(std::move(chunk));
            }
            if (end == n)
                break;
            // start + 1 guarantees progress even when the overlap would step back to the same
            // start. For example, an end of 181 with shared 50 starts the next passage at 131.
            start = std::max(start + 1, end - shared);
            if (start >= n)
                break;
        }
    }
    return chunks;
}

} // namespace cw::DocumentChunker
