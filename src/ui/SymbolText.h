#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace cw {

// Rich text of a symbol drawn in `color` before `text` (escaped), for one-line status labels.
QString symbolText(const QString& symbol, const QColor& color, const QString& text, int size = 12);

// `font` at the caption size: smaller than the interface font by the same share in every window.
QFont captionFont(QFont font);

// A wrapping caption in the smaller font, in the secondary text colour unless `secondary` is false.
QLabel* captionLabel(QWidget* parent, bool secondary = true);

} // namespace cw
