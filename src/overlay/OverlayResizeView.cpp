/*
 * Layers the panel's resize handles over its content. The view fills the panel with the content
 * widget and with a Handles layer of the same size, whose mask covers only the edge bands and
 * corner squares. Presses outside the mask fall through to the content, or, when the content
 * leaves them, to the view itself, which starts a move. A handle press snapshots the pointer and
 * frame; each move recomputes the frame from that snapshot with OverlayLayout::resized, and the
 * release tells the panel which axes changed.
 */
#include "overlay/OverlayResizeView.h"

#include "overlay/OverlayWindow.h"

#include <QMouseEvent>
#include <QWindow>

namespace cw {

using OverlayLayout::Edge;
using OverlayLayout::Edges;

// A transparent layer over the content whose mask is exactly the handles, so only presses on
// a handle land here.
class OverlayResizeView::Handles : public QWidget {
public:
    explicit Handles(OverlayWindow* panel, QWidget* parent) : QWidget(parent), m_panel(panel)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("overlay-resize-handles"));
    }

    void updateMask()
    {
        // The bands skip the corner spans, starting at c with length h − 2c or w − 2c, and the
        // corners are c×c squares, matching where edges() reports two flags. Example for 400×600:
        // the left band is (0,28,12,544).
        const int w = width();
        const int h = height();
        const int b = int(OverlayLayout::border);
        const int c = int(OverlayLayout::corner);
        QRegion region;
        region += QRect(0, c, b, h - 2 * c);
        region += QRect(w - b, c, b, h - 2 * c);
        region += QRect(c, 0, w - 2 * c, b);
        region += QRect(c, h - b, w - 2 * c, b);
        region += QRect(0, 0, c, c);
        region += QRect(w - c, 0, c, c);
        region += QRect(0, h - c, c, c);
        region += QRect(w - c, h - c, c, c);
        // The mask depends on the size, so it is recomputed on every resize.
        setMask(region);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_dragging) {
            // The delta is measured from the press point and applied to the press frame, so
            // rounding does not build up over many moves.
            const QPointF delta = event->globalPosition() - m_pressPoint;
            const QRectF frame = OverlayLayout::resized(m_pressFrame, delta, m_edges, m_panel->panelMinimumSize(),
                                                        m_panel->panelMaximumSize());
            m_panel->setFrame(frame.toRect());
            return;
        }
        // With no drag, the pointer shape follows the handle under it; mouse tracking delivers
        // these moves without a button held.
        setCursor(cursorFor(OverlayLayout::edges(event->position(), QSizeF(size()))));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_edges = OverlayLayout::edges(event->position(), QSizeF(size()));
        // A press that maps to no handle starts no drag.
        if (m_edges == Edges(Edge::none))
            return;
        m_dragging = true;
        m_pressPoint = event->globalPosition();
        // This snapshot is the base frame for every move until release.
        m_pressFrame = QRectF(m_panel->geometry());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_dragging || event->button() != Qt::LeftButton)
            return;
        m_dragging = false;
        // The first argument says whether the height changed (top or bottom dragged), the second
        // whether the width did.
        m_panel->userFinishedResize(bool(m_edges & (Edge::top | Edge::bottom)),
                                    bool(m_edges & (Edge::left | Edge::right)));
    }

private:
    OverlayWindow* m_panel;
    bool m_dragging = false;
    Edges m_edges;
    QPointF m_pressPoint;
    QRectF m_pressFrame;
};

OverlayResizeView::OverlayResizeView(OverlayWindow* panel)
    : QWidget(panel), m_panel(panel), m_handles(new Handles(panel, this))
{
    setObjectName(QStringLiteral("overlay-resize-view"));
}

Qt::CursorShape OverlayResizeView::cursorFor(Edges edges)
{
    const bool horizontal = edges & (Edge::left | Edge::right);
    const bool vertical = edges & (Edge::top | Edge::bottom);
    if (horizontal && vertical) {
        // Top-left and bottom-right share the falling diagonal, the other two the rising one.
        const bool falling = bool(edges & Edge::left) == bool(edges & Edge::top);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

void OverlayResizeView::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    // The old content is only unparented, not deleted.
    if (m_content)
        m_content->setParent(nullptr);
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->show();
    }
    // Raised so the handles stay above content that was added as a newer sibling.
    m_handles->raise();
}

void OverlayResizeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Content and handles are kept at the view's full size.
    if (m_content)
        m_content->setGeometry(rect());
    m_handles->setGeometry(rect());
    m_handles->updateMask();
    m_handles->raise();
}

void OverlayResizeView::mousePressEvent(QMouseEvent* event)
{
    // A press the content did not take: the bare background moves the panel.
    if (event->button() == Qt::LeftButton && m_panel->isMovableByBackground() && m_panel->windowHandle()) {
        m_panel->startMove();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace cw
