#include "settings/UpdateViewStyle.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace cw::updateview {

QColor secondaryText(const QWidget* widget)
{
    QColor color = widget->palette().color(QPalette::WindowText);
    color.setAlphaF(0.6);
    return color;
}

QColor failureText() { return QColor(0xD7, 0x00, 0x15); }

QColor accent() { return QColor(0x0A, 0x84, 0xFF); }

void makeSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryText(label));
    label->setPalette(palette);
}

void makeCaption(QLabel* label)
{
    QFont font = label->font();
    font.setPointSizeF(std::max(8.0, font.pointSizeF() - 1.5));
    label->setFont(font);
    makeSecondary(label);
}

QIcon downloadIcon(bool filled)
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("emblem-downloads"));
    if (!themed.isNull() && !filled)
        return themed;
    // A circle with a downward arrow, as the symbol shows it.
    QIcon icon;
    for (const int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal pen = std::max(1.0, size / 14.0);
        const QRectF circle(pen, pen, size - 2 * pen, size - 2 * pen);
        const QColor color = filled ? accent() : QColor(0x3A, 0x3A, 0x3C);
        if (filled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(circle);
        } else {
            painter.setPen(QPen(color, pen));
            painter.drawEllipse(circle);
        }
        const QColor stroke = filled ? QColor(Qt::white) : color;
        painter.setPen(QPen(stroke, pen * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal c = size / 2.0;
        painter.drawLine(QPointF(c, size * 0.27), QPointF(c, size * 0.70));
        QPainterPath head;
        head.moveTo(size * 0.33, size * 0.52);
        head.lineTo(c, size * 0.72);
        head.lineTo(size * 0.67, size * 0.52);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(head);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace cw::updateview
