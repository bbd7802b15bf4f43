#include "knowledge/PdfReader.h"

#include <QFile>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace cw::PdfReader {

namespace {

void silentPoppler()
{
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool isRadical(char32_t c) { return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x2F00 && c <= 0x2FDF); }

QString fromPoppler(const poppler::ustring& text)
{
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

} // namespace

QString normalizedRadicals(const QString& text)
{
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
    if (U_FAILURE(status))
        return text;
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        icu::UnicodeString mapping;
        // Radicals are in the basic plane, so a single UTF-16 unit is a whole code point.
        if (isRadical(c.unicode()) && nfkc->getDecomposition(c.unicode(), mapping) && mapping.length() == 1) {
            result.append(QChar(mapping.charAt(0)));
            continue;
        }
        result.append(c);
    }
    return result;
}

std::optional<QList<DocumentSection>> pages(const QString& path)
{
    silentPoppler();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!document || document->is_locked())
        return std::nullopt;
    QList<DocumentSection> sections;
    const int count = document->pages();
    for (int index = 0; index < count; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        QString text = fromPoppler(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
        // Poppler ends every page with a form feed of its own.
        if (text.endsWith(QLatin1Char('\f')))
            text.chop(1);
        sections.append(DocumentSection{normalizedRadicals(text), qint64(index) + 1});
    }
    return sections;
}

} // namespace cw::PdfReader
