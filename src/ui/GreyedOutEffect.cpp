#include "ui/GreyedOutEffect.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintDevice>
#include <QWidget>

#include <algorithm>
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
    // Only what this paint replaces: the rest of the window keeps what it drew before, and a
    // small change inside (a spinner, a hovered row, a caret) need not render the whole page.
    const QRegion dirty = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
    if (!dirty.isEmpty() && world.isInvertible()) {
        const qreal scale = painter->device()->devicePixelRatio();
        const QRectF device(QPointF(dirty.boundingRect().topLeft()) / scale, QSizeF(dirty.boundingRect().size()) / scale);
        shown &= world.inverted().mapRect(device).toAlignedRect();
        if (shown.isEmpty())
            return;
    }
    const QRect area = world.mapRect(QRectF(shown)).toAlignedRect();
    if (area.isEmpty())
        return;
    const qreal ratio = painter->device()->devicePixelRatio();
    const QSize pixels = area.size() * ratio;
    // The images only grow, at once to the window's size, which holds any part in view: each
    // paint uses their top left part, as large as it replaces, and a page that settles its
    // size after its first paint does not allocate them again.
    if (m_source.width() < pixels.width() || m_source.height() < pixels.height()) {
        const QSize size = pixels.expandedTo(m_source.size()).expandedTo(m_target->window()->size() * ratio);
        m_source = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_grey = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    m_source.setDevicePixelRatio(ratio);
    m_grey.setDevicePixelRatio(ratio);
    for (int y = 0; y < pixels.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(m_source.scanLine(y)), pixels.width(), QRgb(0));
    // While the effect draws, rendering the widget draws it without the effect.
    m_target->render(&m_source, world.map(shown.topLeft()) - area.topLeft(), QRegion(shown), QWidget::DrawChildren);

    // Grey from each pixel's lightness, the tint laid over it in screen mode, and the
    // widget's own transparency kept.
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(std::as_const(m_source).constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(m_grey.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int grey = qGray(from[x]);
            to[x] = qRgba(grey, grey, grey, qAlpha(from[x]));
        }
    }
    const QRectF used(QPointF(0, 0), QSizeF(pixels));
    const QRectF logical(QPointF(0, 0), QSizeF(area.size()));
    {
        QPainter tint(&m_grey);
        tint.setClipRect(logical);
        tint.setCompositionMode(QPainter::CompositionMode_Screen);
        tint.fillRect(logical, m_tint);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(logical, m_source, used);
    }
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(m_opacity);
    painter->drawImage(QRectF(area), m_grey, used);
    painter->restore();
}

} // namespace cw
