/*
 * Extracts the text of each page of a PDF through poppler, numbering pages from one. A file that
 * fails to load or is locked gives no result at all. A page that poppler cannot create is skipped,
 * so the numbers in the returned list can have gaps.
 */
#include "knowledge/readers/DocumentReading.h"

#include <QFile>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <mutex>

namespace cw::readers {

namespace {

void silentPoppler()
{
    static std::once_flag once;
    // Poppler's debug and error output is swallowed by an empty handler. std::call_once installs
    // it once per process, even when several threads read PDFs at the same time.
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

QString fromPoppler(const poppler::ustring& text)
{
    // The ustring's 16-bit code units are passed straight to QString as QChars, and its size
    // counts units rather than bytes.
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

} // namespace

std::optional<QList<PageText>> pdfPageTexts(const QString& path)
{
    silentPoppler();
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(QFile::encodeName(path).toStdString()));
    if (!document || document->is_locked())
        return std::nullopt;
    QList<PageText> texts;
    const int count = document->pages();
    for (int index = 0; index < count; ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        // The page number is the loop index plus one, widened to qint64; for example, the third
        // page (index 2) is stored as 3.
        texts.append({qint64(index) + 1, fromPoppler(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout))});
    }
    return texts;
}

} // namespace cw::readers
