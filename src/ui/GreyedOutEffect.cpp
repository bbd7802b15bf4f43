#include "ui/GreyedOutEffect.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QWidget>

namespace cw {

GreyedOutEffect::GreyedOutEffect(QWidget* target, const QColor& tint, qreal opacity)
    : QGraphicsEffect(target)
    , m_target(target)
    , m_tint(tint)
    , m_opacity(opacity)
{
}

void GreyedOutEffect::draw(QPainter* painter)
{
    if (!m_target || sourceIsPixmap()) {
        drawSource(painter);
        return;
    }
    // The part in view (all of it when nothing is in view, as when rendered on its own),
    // in the coordinates of the device painted on.
    QRect shown = m_target->visibleRegion().boundingRect();
    if (shown.isEmpty())
        shown = m_target->rect();
    const QTransform world = painter->worldTransform();
    const QRect area = world.mapRect(QRectF(shown)).toAlignedRect();
    if (area.isEmpty())
        return;
    const qreal ratio = painter->device()->devicePixelRatio();
    QPixmap pixmap(area.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    // While the effect draws, rendering the widget draws it without the effect.
    m_target->render(&pixmap, world.map(shown.topLeft()) - area.topLeft(), QRegion(shown), QWidget::DrawChildren);

    // Grey from each pixel's lightness, the tint laid over it in screen mode, and the
    // widget's own transparency kept.
    const QImage source = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage image(source.size(), source.format());
    image.setDevicePixelRatio(source.devicePixelRatio());
    for (int y = 0; y < image.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(from[x]);
            to[x] = qRgba(grey, grey, grey, qAlpha(from[x]));
        }
    }
    {
        QPainter tint(&image);
        tint.setCompositionMode(QPainter::CompositionMode_Screen);
        tint.fillRect(image.rect(), m_tint);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, source);
    }
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(m_opacity);
    painter->drawImage(area.topLeft(), image);
    painter->restore();
}

} // namespace cw
