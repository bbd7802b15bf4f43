/*
 * Turns a PDF's pages, as the separately loaded reading module extracts them, into document
 * sections. Each page loses its trailing form feed, and any radical code points are folded into
 * the ideographs they stand for, using ICU's NFKC decomposition data.
 */
#include "knowledge/PdfReader.h"

#include "knowledge/DocumentReaders.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace cw::PdfReader {

namespace {

bool isRadical(char32_t c) { return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x2F00 && c <= 0x2FDF); }

} // namespace

QString normalizedRadicals(const QString& text)
{
    // A first pass returns text without radicals unchanged, without asking ICU for a normalizer at
    // all.
    bool any = false;
    for (QChar c : text)
        if (isRadical(c.unicode())) {
            any = true;
            break;
        }
    if (!any)
        return text;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    // If ICU cannot supply NFKC data, the text goes back unnormalized rather than failing.
    if (U_FAILURE(status))
        return text;
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        icu::UnicodeString mapping;
        // Radicals are in the basic plane, so a single UTF-16 unit is a whole code point.
        if (isRadical(c.unicode()) && nfkc->getDecomposition(c.unicode(), mapping) && mapping.length() == 1) {
            // Only a one-unit mapping is taken, so a radical with no decomposition or a longer one
            // stays as it was.
            result.append(QChar(mapping.charAt(0)));
            continue;
        }
        result.append(c);
    }
    return result;
}

std::optional<QList<DocumentSection>> pages(const QString& path)
{
    // A nullopt from the reader (unopenable or password-protected file) is passed straight
    // through.
    std::optional<QList<readers::PageText>> pages = documentReaders().pdfPageTexts(path);
    if (!pages)
        return std::nullopt;
    QList<DocumentSection> sections;
    sections.reserve(pages->size());
    for (auto& [number, text] : *pages) {
        // Poppler ends every page with a form feed of its own.
        if (text.endsWith(QLatin1Char('\f')))
            text.chop(1);
        // Page numbers stay the 1-based ones the reader gave, so a blank page still keeps its
        // place.
        sections.append(DocumentSection{normalizedRadicals(text), number});
    }
    return sections;
}

} // namespace cw::PdfReader
