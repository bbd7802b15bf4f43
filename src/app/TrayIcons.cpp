/*
 * Paints the tray symbol at six sizes and gathers them into one QIcon, so the tray can use
 * whichever size it needs. Each pixmap is drawn on the same 16-unit grid, scaled to its pixel
 * size.
 */
#include "app/TrayIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace cw {

namespace {

QPixmap drawn(int size, bool listening, bool updateAvailable)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every coordinate is in sixteenths of the side. At size 32 a unit is 2 pixels, so the middle
    // bar at x = 3 + 2·2.5 = 8 units sits at pixel 16 and is 24 pixels tall.
    const qreal unit = size / 16.0;
    QPen pen(QColor(0xE8, 0xE8, 0xE8), 1.6 * unit, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Five bars, tallest in the middle.
    constexpr std::array<qreal, 5> heights{4, 8, 12, 8, 4};
    for (int i = 0; i < 5; ++i) {
        const qreal x = (3 + i * 2.5) * unit;
        const qreal half = heights[static_cast<std::size_t>(i)] * unit / 2;
        painter.drawLine(QPointF(x, 8 * unit - half), QPointF(x, 8 * unit + half));
    }
    if (!listening) {
        // The strike, with a dark edge so it reads on any bar colour.
        painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 3.2 * unit, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(2.5 * unit, 2.5 * unit), QPointF(13.5 * unit, 13.5 * unit));
        painter.setPen(pen);
        // The light line over the dark one, which is twice as wide, leaves a dark rim of 0.8 units
        // on each side.
        painter.drawLine(QPointF(2.5 * unit, 2.5 * unit), QPointF(13.5 * unit, 13.5 * unit));
    }
    if (updateAvailable) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x0A, 0x84, 0xFF));
        painter.drawEllipse(QPointF(13 * unit, 3 * unit), 2.6 * unit, 2.6 * unit);
    }
    return pixmap;
}

} // namespace

QIcon trayIcon(bool listening, bool updateAvailable)
{
    QIcon icon;
    // The six sizes are 16 to 64 pixels.
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(drawn(size, listening, updateAvailable));
    return icon;
}

} // namespace cw
