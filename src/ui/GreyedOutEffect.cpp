#include "ui/GreyedOutEffect.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPaintDevice>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace cw {

namespace {

// The fewest logical pixels that make whole device pixels at `ratio` (2 at 1.5, 4 at 1.25);
// 1 where no small number does.
int wholePixelStep(qreal ratio)
{
    for (int step = 1; step <= 16; ++step)
        if (std::abs(step * ratio - std::round(step * ratio)) < 1e-6)
            return step;
    return 1;
}

} // namespace

GreyedOutEffect::GreyedOutEffect(QWidget* target, qreal opacity)
    : QGraphicsEffect(target)
    , m_target(target)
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
    QRect area = world.mapRect(QRectF(shown)).toAlignedRect();
    if (area.isEmpty())
        return;
    // At a fractional scale a widget can start inside a device pixel, and text and lines are
    // drawn at that fraction. The image starts and ends on a logical pixel that is also a whole
    // device pixel: what is drawn into it keeps its fraction, and it is laid over the window
    // pixel for pixel.
    const qreal ratio = painter->device()->devicePixelRatio();
    const int step = wholePixelStep(ratio);
    const auto down = [step](int value) { return int(std::floor(double(value) / step)) * step; };
    const auto up = [step](int value) { return int(std::ceil(double(value) / step)) * step; };
    area = QRect(QPoint(down(area.left()), down(area.top())), QPoint(up(area.right() + 1) - 1, up(area.bottom() + 1) - 1));
    const QSize pixels(qRound(area.width() * ratio), qRound(area.height() * ratio));
    // The image only grows, at once to the window's size, which holds any part in view: each
    // paint uses its top left part, as large as it replaces, and a page that settles its size
    // after its first paint does not allocate it again.
    if (m_image.width() < pixels.width() || m_image.height() < pixels.height()) {
        const QSize size = pixels.expandedTo(m_image.size()).expandedTo(m_target->window()->size() * ratio);
        m_image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    m_image.setDevicePixelRatio(ratio);
    for (int y = 0; y < pixels.height(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(m_image.scanLine(y)), pixels.width(), QRgb(0));
    // While the effect draws, rendering the widget draws it without the effect.
    m_target->render(&m_image, world.map(shown.topLeft()) - area.topLeft(), QRegion(shown), QWidget::DrawChildren);

    // Grey from each pixel's lightness. The pixels are premultiplied and the lightness is a sum
    // of their parts, so the grey of a premultiplied pixel is the premultiplied grey: its
    // transparency stays as it was.
    for (int y = 0; y < pixels.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    const QRectF used(QPointF(0, 0), QSizeF(pixels));
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setOpacity(m_opacity);
    painter->drawImage(QRectF(area), m_image, used);
    painter->restore();
}

} // namespace cw
