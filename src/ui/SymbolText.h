#pragma once

#include <QColor>
#include <QString>

namespace cw {

// Rich text of a symbol drawn in `color` before `text` (escaped), for one-line status labels.
QString symbolText(const QString& symbol, const QColor& color, const QString& text, int size = 12);

} // namespace cw
