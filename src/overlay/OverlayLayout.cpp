/*
 * Implements the overlay's stateless geometry helpers. They fit the panel's frame into a screen's
 * visible area, detect the reveal strip at a screen's right edge and give the initial top-right
 * placement. They also turn a pointer position into resize handles and a drag into a new frame.
 * Each function only maps its arguments to a result, so callers may use them in any order.
 */
#include "overlay/OverlayLayout.h"

#include <algorithm>
#include <cmath>

namespace cw::OverlayLayout {

QRectF fitted(const QRectF& frame, qreal height, const QRectF& visible, bool docked, qreal minimum)
{
    // Example: visible (0,0,1920,1080) gives the area (12,12,1896,1056), whose right is 1908 and
    // bottom 1068. A 400-wide frame docks at x = 1508, and undocked at left 1700 it is pulled back
    // to 1508.
    const QRectF area = visible.adjusted(areaInset, areaInset, -areaInset, -areaInset);
    const qreal width = std::min(area.width(), frame.width());
    const qreal x = docked ? area.right() - width : std::min(std::max(frame.left(), area.left()), area.right() - width);
    // A minimum below 240 is raised to 240, then capped at the area's height, so a very low area
    // can still hold the top.
    const qreal minH = std::min(std::max(minimum, minimumHeight), area.height());
    // The top stays where it is unless that leaves less than minH below it (then it moves up)
    // or puts it above the area (then it moves down: the area's top wins).
    const qreal top = std::max(std::min(frame.top(), area.bottom() - minH), area.top());
    // Example with area bottom 1068, minH 240 and frame top 900: top = max(min(900, 828), 12) =
    // 828. A wanted height of 600 then gives h = min(240, 600, 900) = 240, so the height gives
    // way.
    const qreal h = std::min({area.bottom() - top, std::max(minH, height), maximumFitHeight});
    return {x, top, width, h};
}

bool atRightEdge(const QPointF& point, const QRectF& screen, const QRectF& visible)
{
    // The x test uses the whole screen's right boundary, the y test the visible area less the
    // margin. Both ends are inclusive.
    return point.x() >= screen.right() - edgeStrip && point.x() <= screen.right()
        && point.y() >= visible.top() + edgeMargin && point.y() <= visible.bottom() - edgeMargin;
}

QPointF topRightOrigin(const QSizeF& size, const QRectF& visible)
{
    return {visible.right() - size.width() - cornerOffset, visible.top() + cornerOffset};
}

qreal clampedMinimumHeight(qreal value, qreal visibleHeight)
{
    // Example: value 100 on a 200-high screen gives max(100,240) = 240, then min(240, 176) = 176.
    return std::min(std::max(value, minimumHeight), visibleHeight - cornerOffset);
}

Edges edges(const QPointF& point, const QSizeF& size)
{
    const qreal x = point.x();
    const qreal y = point.y();
    const qreal w = size.width();
    const qreal h = size.height();
    if (x < 0 || y < 0 || x > w || y > h)
        return Edge::none;
    // Corners are tested before bands, so a corner square yields two flags. Example in a 400×600
    // view: (10,590) gives left|bottom, (10,300) gives left, and (20,300) gives none.
    const bool nearLeftOrRight = x < corner || x > w - corner;
    const bool nearTopOrBottom = y < corner || y > h - corner;
    if (nearLeftOrRight && nearTopOrBottom)
        return Edges(x < corner ? Edge::left : Edge::right) | (y < corner ? Edge::top : Edge::bottom);
    if (x < border)
        return Edge::left;
    if (x > w - border)
        return Edge::right;
    if (y < border)
        return Edge::top;
    if (y > h - border)
        return Edge::bottom;
    return Edge::none;
}

QRectF resized(const QRectF& frame, const QPointF& delta, Edges edges, const QSizeF& minimum, const QSizeF& maximum)
{
    qreal x = frame.x();
    qreal y = frame.y();
    qreal width = frame.width();
    qreal height = frame.height();
    if (edges & (Edge::left | Edge::right)) {
        // A dragged left edge grows as delta.x goes negative. Example: −50 widens a 400-wide frame
        // to 450.
        width = edges & Edge::left ? frame.width() - delta.x() : frame.width() + delta.x();
        width = std::min(std::max(width, minimum.width()), maximum.width());
        // x is recomputed from the unchanged right edge. Example: right 500 with width 450 gives x
        // = 50; if the width is clamped to 420, x = 80 and the right edge still stays at 500.
        if (edges & Edge::left)
            x = frame.right() - width;
    }
    if (edges & (Edge::top | Edge::bottom)) {
        height = edges & Edge::top ? frame.height() - delta.y() : frame.height() + delta.y();
        height = std::min(std::max(height, minimum.height()), maximum.height());
        if (edges & Edge::top)
            y = frame.bottom() - height;
    }
    return {x, y, width, height};
}

} // namespace cw::OverlayLayout
