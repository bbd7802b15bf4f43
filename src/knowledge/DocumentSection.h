#pragma once

#include <QString>

#include <optional>

namespace cw {

// One stretch of text read from a document: a page of a PDF, or the whole of any other file.
struct DocumentSection {
    QString text;               // as the reader gave it, untrimmed
    std::optional<qint64> page; // 1-based page number of a paged document
};

} // namespace cw
