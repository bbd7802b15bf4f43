#pragma once

#include <QFont>

namespace cw {

// Fonts: the desktop's interface font everywhere (Chinese falls back to an installed CJK face
// through fontconfig), and the brand title's heavy italic.
namespace Fonts {

// The interface font at `pointSize` logical pixels and `weight`.
QFont ui(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The brand face: "Avenir Next" Heavy Italic where installed, otherwise the heaviest italic
// of the interface font family the system can give.
QFont brandTitle(qreal pixelSize);
// Figures of equal width for numbers that change in place.
QFont digits(qreal pixelSize, QFont::Weight weight = QFont::DemiBold);

} // namespace Fonts

} // namespace cw
