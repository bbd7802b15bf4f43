#pragma once

#include "core/AppBackground.h"

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace cw {

// Colours, radii and spacing every window takes from here, never as literals of its own.
// Sizes are logical pixels.
namespace Theme {

namespace Radius {
inline constexpr qreal panel = 16;   // the overlay panel's corners
inline constexpr qreal card = 12;
inline constexpr qreal control = 8;
inline constexpr qreal badge = 6;
} // namespace Radius

namespace Spacing {
inline constexpr int tight = 4;
inline constexpr int small = 6;
inline constexpr int regular = 8;
inline constexpr int medium = 12;
inline constexpr int large = 16;
inline constexpr int wide = 24;
} // namespace Spacing

// Whether content on this background is drawn in the dark scheme: glass follows the palette
// (a dark desktop gets dark glass); frosted and white are always light.
bool isDark(AppBackground background, const QPalette& palette);

QColor accent();
QColor textPrimary(bool dark);
QColor textSecondary(bool dark);
QColor separator(bool dark);
QColor controlFill(bool dark);    // neutral fill of buttons, switch tracks when off
QColor cardFill(bool dark);
QColor tileWhite();               // the logo tile: white in every scheme
QColor warning();
QColor failure();
QColor success();
// The same signals as text (and links) on the scheme's surfaces: strong enough to read at
// 4.5:1 on a light window, a card or a light control, or on their dark counterparts.
QColor accentText(bool dark);
QColor warningText(bool dark);
QColor failureText(bool dark);
QColor successText(bool dark);
// The neutral line or track that shows a control's shape (a field's frame, a switch that is
// off, a box not ticked) at 3:1 on the scheme's surfaces.
QColor controlBorder(bool dark);

// The whole palette of a window that keeps a light look whatever the desktop's scheme: every
// role in every state, so text, buttons, fields and disabled controls stay readable under a
// dark desktop palette too. `window` is the window's own background.
QPalette lightPalette(const QColor& window = Qt::white);
// A dark desktop palette, as a dark desktop theme hands to applications (the tour and the
// tests use it to check that every window stays readable).
QPalette darkDesktopPalette();
// The light desktop palette the tour pairs with it.
QPalette lightDesktopPalette();

// The material behind translucent content: the colour of the fill itself (its alpha is the
// translucency), for a light or dark scheme.
QColor material(bool dark);
// The two stops of the frosted veil laid over the material, top-left to bottom-right.
QColor frostedStart();
QColor frostedEnd();

// Paints a background style into `rect` (rounded by `radius` when positive). `overlay` picks
// the overlay variant (glass is a translucent material there, the window colour elsewhere);
// `translucent` is false where no compositor runs: the same look, made opaque, never black.
void paintBackground(QPainter& painter, const QRectF& rect, AppBackground background, bool overlay,
                     bool translucent, const QPalette& palette, qreal radius = 0);

} // namespace Theme

} // namespace cw
