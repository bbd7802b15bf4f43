#pragma once

#include <QFlags>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace cw {

// The overlay's geometry rules, in Qt's screen coordinates (y grows downwards): rectangles
// are global logical pixels, a screen's "visible" rectangle is its available geometry
// (without panels and docks).
namespace OverlayLayout {

inline constexpr qreal areaInset = 12;        // fits keep this far inside the visible area
inline constexpr qreal minimumHeight = 240;
inline constexpr qreal maximumFitHeight = 900; // a fit never makes the panel taller
inline constexpr qreal cornerOffset = 24;      // initial place below-left of the top-right corner
inline constexpr qreal edgeStrip = 3;          // the reveal strip at a screen's right edge
inline constexpr qreal edgeMargin = 12;        // ... kept this far from the visible top and bottom
inline constexpr qreal trackingMargin = 12;    // the zone around the panel that keeps it up
inline constexpr qreal border = 12;            // resize bands along each edge
inline constexpr qreal corner = 28;            // resize squares at each corner

// The panel's frame for a wanted height on a screen: it keeps its top edge while the height
// changes (the height gives way when the room below runs out), is pulled back inside the
// area, is never taller than 900, and sits against the right edge when docked.
QRectF fitted(const QRectF& frame, qreal height, const QRectF& visible, bool docked,
              qreal minimumHeight = OverlayLayout::minimumHeight);

// Whether a pointer position is in the strip at the screen's right edge (inclusive bounds).
bool atRightEdge(const QPointF& point, const QRectF& screen, const QRectF& visible);

// The top-left corner that puts a panel of `size` 24 below and left of the visible top-right.
QPointF topRightOrigin(const QSizeF& size, const QRectF& visible);

// The minimum height the root view asks for, made usable on a screen of `visibleHeight`:
// at least 240 and at most visibleHeight − 24 (the upper bound wins on a very low screen).
qreal clampedMinimumHeight(qreal value, qreal visibleHeight);

// Resize handles: bands along the edges and squares at the corners.
enum class Edge { none = 0, left = 1, right = 2, bottom = 4, top = 8 };
Q_DECLARE_FLAGS(Edges, Edge)

// The handle under a point of a view of `size` (view coordinates, origin at its top-left).
Edges edges(const QPointF& point, const QSizeF& size);

// The frame a drag by `delta` on `edges` makes of `frame`, within the size limits: a dragged
// left or top edge moves while the opposite edge stays put.
QRectF resized(const QRectF& frame, const QPointF& delta, Edges edges, const QSizeF& minimum, const QSizeF& maximum);

} // namespace OverlayLayout

} // namespace cw

Q_DECLARE_OPERATORS_FOR_FLAGS(cw::OverlayLayout::Edges)
