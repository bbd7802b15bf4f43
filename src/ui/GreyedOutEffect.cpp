#include "ui/GreyedOutEffect.h"

#include <QImage>
#include <QPainter>
#include <QPaintDevice>
#include <QWidget>

#include <utility>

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
    const QSize pixels = area.size() * ratio;
    if (m_source.size() != pixels) {
        m_source = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_grey = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    }
    m_source.setDevicePixelRatio(ratio);
    m_grey.setDevicePixelRatio(ratio);
    m_source.fill(Qt::transparent);
    // While the effect draws, rendering the widget draws it without the effect.
    m_target->render(&m_source, world.map(shown.topLeft()) - area.topLeft(), QRegion(shown), QWidget::DrawChildren);

    // Grey from each pixel's lightness, the tint laid over it in screen mode, and the
    // widget's own transparency kept.
    for (int y = 0; y < m_grey.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(std::as_const(m_source).constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(m_grey.scanLine(y));
        for (int x = 0; x < m_grey.width(); ++x) {
            const int grey = qGray(from[x]);
            to[x] = qRgba(grey, grey, grey, qAlpha(from[x]));
        }
    }
    {
        QPainter tint(&m_grey);
        tint.setCompositionMode(QPainter::CompositionMode_Screen);
        tint.fillRect(m_grey.rect(), m_tint);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, m_source);
    }
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(m_opacity);
    painter->drawImage(area.topLeft(), m_grey);
    painter->restore();
}

} // namespace cw
