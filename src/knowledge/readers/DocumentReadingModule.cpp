/*
 * Exports the module's one C entry point, which returns a static, versioned table of its reading
 * functions.
 */
#include "knowledge/readers/DocumentReading.h"

extern "C" __attribute__((visibility("default"))) const cw::readers::DocumentReadingFunctions*
cw_document_reading_functions()
{
    static const cw::readers::DocumentReadingFunctions functions{
        cw::readers::kDocumentReadingVersion, &cw::readers::pdfPageTexts, &cw::readers::docxText};
    return &functions;
}
