#include "ui/PopoverFrame.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace cw {

PopoverFrame::PopoverFrame(QWidget* parent, int padding) : QFrame(parent, Qt::Popup), m_padding(padding)
{
    // The colours of the window it belongs to, not those of the part it opens from: a part may
    // clear its fill to let the window's background through (the guide's scroll view does), and
    // a window of its own filled with a clear colour shows black where no compositor runs.
    setPalette(parent ? parent->window()->palette() : QApplication::palette());
    m_content = new QVBoxLayout(this);
    setEdge(Edge::bottom);
}

bool PopoverFrame::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

void PopoverFrame::setEdge(Edge edge)
{
    m_edge = edge;
    const int top = m_padding + (edge == Edge::top ? arrowHeight : 0);
    const int bottom = m_padding + (edge == Edge::bottom ? arrowHeight : 0);
    m_content->setContentsMargins(m_padding, top, m_padding, bottom);
}

void PopoverFrame::fit()
{
    adjustSize();
    // Wrapped text asks for more height than it takes at the frame's real width.
    if (layout()->hasHeightForWidth())
        resize(width(), layout()->totalHeightForWidth(width()));
}

void PopoverFrame::showAt(QWidget* anchor)
{
    const QRect target(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(target.center() - QPoint(2000, 2000), QSize(4000, 4000));
    setEdge(Edge::bottom);
    fit();
    const int x = std::clamp(target.center().x() - width() / 2, room.left() + 4,
                             std::max(room.left() + 4, room.right() - 4 - width()));
    int y = target.top() - height();
    if (y < room.top()) {
        setEdge(Edge::top);
        fit();
        y = target.bottom() + 1;
    }
    move(x, y);
    show();
    // A window manager's frame may shift the panel; the arrow's tip must still touch the anchor.
    const QRect placed = geometry();
    const int shift = m_edge == Edge::bottom ? std::min(0, target.top() - 1 - placed.bottom())
                                             : std::max(0, target.bottom() + 1 - placed.top());
    if (shift != 0)
        move(pos() + QPoint(0, shift));
    // Measured once shown, where the window really is. The arrow stays on the straight part
    // of the edge, however far the panel was pushed.
    const int margin = radius + arrowWidth / 2;
    m_arrowX = std::clamp(mapFromGlobal(target.center()).x(), margin, std::max(margin, width() - margin));
    setMask(QRegion(shape().toFillPolygon().toPolygon()));
    update();
}

QPainterPath PopoverFrame::shape() const
{
    const bool bottom = m_edge == Edge::bottom;
    const QRectF panel = QRectF(rect()).adjusted(0.5, bottom ? 0.5 : arrowHeight + 0.5, -0.5,
                                                 bottom ? -arrowHeight - 0.5 : -0.5);
    QPainterPath path;
    path.addRoundedRect(panel, radius, radius);
    QPainterPath arrow;
    const qreal baseY = bottom ? panel.bottom() - 1 : panel.top() + 1;
    const qreal tipY = bottom ? height() - 0.5 : 0.5;
    arrow.moveTo(m_arrowX - arrowWidth / 2.0, baseY);
    arrow.lineTo(m_arrowX, tipY);
    arrow.lineTo(m_arrowX + arrowWidth / 2.0, baseY);
    arrow.closeSubpath();
    return path.united(arrow);
}

void PopoverFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::separator(isDark()), 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(shape());
}

void PopoverFrame::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    setMask(QRegion(shape().toFillPolygon().toPolygon()));
}

} // namespace cw
