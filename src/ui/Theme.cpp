/*
 * Defines the program's fixed colours, the light and dark palettes built from them, and the
 * painting of window backgrounds. Only the glass background can be dark, and isDark() decides that
 * from the palette's window colour; every other function that takes `dark` picks between two fixed
 * colours. paintBackground() fills a rounded or square shape in the chosen background. When the
 * window cannot be translucent, it flattens each translucent layer into the solid colour it would
 * show over a fixed base.
 */
#include "ui/Theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace cw::Theme {

bool isDark(AppBackground background, const QPalette& palette)
{
    // Frosted and white backgrounds are always treated as light, whatever the palette says.
    if (background != AppBackground::glass)
        return false;
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor accent() { return QColor(0x2f, 0x6f, 0xeb); }
QColor textPrimary(bool dark) { return dark ? QColor(0xf2, 0xf2, 0xf5) : QColor(0x1c, 0x1c, 0x1e); }
QColor textSecondary(bool dark) { return dark ? QColor(0xae, 0xae, 0xb6) : QColor(0x5c, 0x5c, 0x63); }
QColor separator(bool dark) { return dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 28); }
QColor controlFill(bool dark) { return dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 26); }
QColor cardFill(bool dark) { return dark ? QColor(255, 255, 255, 22) : QColor(255, 255, 255, 170); }
QColor tileWhite() { return Qt::white; }
QColor warning() { return QColor(0xd9, 0x8a, 0x00); }
QColor failure() { return QColor(0xd7, 0x37, 0x2f); }
QColor success() { return QColor(0x2e, 0x9e, 0x4f); }
QColor accentText(bool dark) { return dark ? QColor(0x85, 0xae, 0xff) : QColor(0x18, 0x4f, 0xb8); }
QColor warningText(bool dark) { return dark ? QColor(0xf0, 0xa0, 0x30) : QColor(0x7a, 0x4f, 0x00); }
QColor failureText(bool dark) { return dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xa1, 0x1f, 0x18); }
QColor successText(bool dark) { return dark ? QColor(0x5c, 0xcb, 0x79) : QColor(0x17, 0x6a, 0x31); }
QColor controlBorder(bool dark) { return dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x7c, 0x7c, 0x80); }

namespace {

void setAll(QPalette& palette, QPalette::ColorRole role, const QColor& active, const QColor& disabled)
{
    palette.setColor(QPalette::Active, role, active);
    // Inactive matches Active, so a window's colours do not change when it loses focus; only the
    // disabled group differs.
    palette.setColor(QPalette::Inactive, role, active);
    palette.setColor(QPalette::Disabled, role, disabled);
}

QPalette schemePalette(bool dark, const QColor& window)
{
    QPalette palette;
    const QColor text = textPrimary(dark);
    const QColor secondary = textSecondary(dark);
    const QColor disabledText = dark ? QColor(0x6e, 0x6e, 0x75) : QColor(0xa8, 0xa8, 0xae);
    const QColor base = dark ? QColor(0x1c, 0x1c, 0x1e) : QColor(Qt::white);
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x3e) : QColor(Qt::white);
    setAll(palette, QPalette::Window, window, window);
    setAll(palette, QPalette::WindowText, text, disabledText);
    setAll(palette, QPalette::Base, base, base);
    setAll(palette, QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x2a) : QColor(0xf5, 0xf5, 0xf7),
           dark ? QColor(0x26, 0x26, 0x2a) : QColor(0xf5, 0xf5, 0xf7));
    setAll(palette, QPalette::Text, text, disabledText);
    setAll(palette, QPalette::PlaceholderText, secondary, disabledText);
    setAll(palette, QPalette::Button, button, button);
    setAll(palette, QPalette::ButtonText, text, disabledText);
    setAll(palette, QPalette::BrightText, Qt::white, Qt::white);
    setAll(palette, QPalette::ToolTipBase, dark ? QColor(0x2c, 0x2c, 0x30) : QColor(0xfb, 0xfb, 0xfc),
           dark ? QColor(0x2c, 0x2c, 0x30) : QColor(0xfb, 0xfb, 0xfc));
    setAll(palette, QPalette::ToolTipText, text, disabledText);
    // A disabled selection turns grey instead of accent blue.
    setAll(palette, QPalette::Highlight, accent(), dark ? QColor(0x3a, 0x3a, 0x3e) : QColor(0xd8, 0xd8, 0xdc));
    setAll(palette, QPalette::HighlightedText, Qt::white, disabledText);
    setAll(palette, QPalette::Link, accentText(dark), disabledText);
    setAll(palette, QPalette::LinkVisited, accentText(dark), disabledText);
    setAll(palette, QPalette::Light, dark ? QColor(0x55, 0x55, 0x5a) : QColor(Qt::white), dark ? QColor(0x55, 0x55, 0x5a) : QColor(Qt::white));
    setAll(palette, QPalette::Midlight, dark ? QColor(0x48, 0x48, 0x4c) : QColor(0xe6, 0xe6, 0xea), dark ? QColor(0x48, 0x48, 0x4c) : QColor(0xe6, 0xe6, 0xea));
    setAll(palette, QPalette::Mid, dark ? QColor(0x30, 0x30, 0x34) : QColor(0xc4, 0xc4, 0xca), dark ? QColor(0x30, 0x30, 0x34) : QColor(0xc4, 0xc4, 0xca));
    setAll(palette, QPalette::Dark, dark ? QColor(0x18, 0x18, 0x1a) : QColor(0xa0, 0xa0, 0xa6), dark ? QColor(0x18, 0x18, 0x1a) : QColor(0xa0, 0xa0, 0xa6));
    setAll(palette, QPalette::Shadow, QColor(0, 0, 0, 90), QColor(0, 0, 0, 60));
    return palette;
}

} // namespace

QPalette lightPalette(const QColor& window) { return schemePalette(false, window); }
QPalette darkDesktopPalette() { return schemePalette(true, QColor(0x2b, 0x2b, 0x2f)); }
QPalette lightDesktopPalette() { return schemePalette(false, QColor(0xef, 0xef, 0xf1)); }

QColor material(bool dark) { return dark ? QColor(0x26, 0x26, 0x2a, 214) : QColor(0xf4, 0xf4, 0xf7, 199); }
QColor frostedStart() { return QColor(255, 255, 255, qRound(0.78 * 255)); }
QColor frostedEnd() { return QColor::fromRgbF(0.94f, 0.96f, 0.99f, 0.72f); }

namespace {

// Blends the colour over `base` by its alpha. For example, material(false), which is 0xf4 with
// alpha 199 (about 0.78), over a red channel of 0xee gives about 244 × 0.78 + 238 × 0.22 ≈ 243
// (0xf3).
QColor opaque(QColor color, const QColor& base)
{
    // What the translucent fill would look like over a plain base, as a solid colour.
    const qreal a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + base.redF() * (1 - a)),
                            float(color.greenF() * a + base.greenF() * (1 - a)),
                            float(color.blueF() * a + base.blueF() * (1 - a)), 1.0f);
}

} // namespace

void paintBackground(QPainter& painter, const QRectF& rect, AppBackground background, bool overlay,
                     bool translucent, const QPalette& palette, qreal radius)
{
    // Saving and restoring the painter leaves the caller's pen, brush and hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    QPainterPath shape;
    if (radius > 0)
        shape.addRoundedRect(rect, radius, radius);
    else
        shape.addRect(rect);

    const bool dark = isDark(background, palette);
    const QColor base = dark ? QColor(0x1e, 0x1e, 0x20) : QColor(0xee, 0xef, 0xf2);
    // A translucent window shows the colour as it is. Otherwise the colour is flattened over
    // `base`, which is dark only for a dark glass background.
    auto fill = [&](const QColor& color) { painter.fillPath(shape, translucent ? color : opaque(color, base)); };

    switch (background) {
    case AppBackground::glass:
        // Only the overlay uses the translucent material; a glass window otherwise takes the
        // palette's solid window colour, which is never flattened.
        if (overlay)
            fill(material(dark));
        else
            painter.fillPath(shape, palette.color(QPalette::Window));
        break;
    case AppBackground::frosted: {
        fill(material(false));
        QLinearGradient veil(rect.topLeft(), rect.bottomRight());
        const QColor start = frostedStart();
        const QColor end = frostedEnd();
        // Without translucency, the veil's stops are blended over the already flattened material.
        // Stacking them this way gives the solid colour that the two translucent layers would show
        // over the base.
        const QColor materialColor = translucent ? material(false) : opaque(material(false), base);
        veil.setColorAt(0, translucent ? start : opaque(start, materialColor));
        veil.setColorAt(1, translucent ? end : opaque(end, materialColor));
        painter.fillPath(shape, veil);
        break;
    }
    case AppBackground::white:
        // White ignores both `translucent` and the palette.
        painter.fillPath(shape, Qt::white);
        break;
    }
    painter.restore();
}

} // namespace cw::Theme
