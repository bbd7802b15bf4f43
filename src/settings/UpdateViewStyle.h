#pragma once

#include <QPixmap>

class QLabel;

namespace cw::updateview {

// The caption style of the update views: a smaller interface font in the secondary colour.
void makeCaption(QLabel* label);
void makeSecondary(QLabel* label);
// "arrow.down.circle" in the text colour, "arrow.down.circle.fill" in the accent colour.
QPixmap downloadSymbol(bool filled, int size, qreal devicePixelRatio);

} // namespace cw::updateview
