#pragma once

#include <QList>
#include <QUrl>

class QMimeData;

namespace cw::DocumentImport {

// The chosen files, each a local regular file with a supported extension, in standardized
// form ("." and ".." resolved) and without repeats, in the order given. One unfit entry
// (a folder, a web link, another kind of file) refuses the whole choice with SidekinError.
QList<QUrl> validate(const QList<QUrl>& urls);

// The files of a drag and drop: every entry of its URI list must be a URL, else the whole
// drop is refused; the locations then go through validate(). A drop carrying nothing gives
// an empty list; one carrying something other than a URI list cannot be read.
QList<QUrl> load(const QMimeData& data);

} // namespace cw::DocumentImport
