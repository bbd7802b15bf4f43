#include "ui/PopoverFrame.h"

#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace cw {

PopoverFrame::PopoverFrame(QWidget* parent, int padding)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint), m_padding(padding)
{
    // The colours of the window it belongs to, not those of the part it opens from: a part may
    // clear its fill to let the window's background through (the guide's scroll view does), and
    // a window of its own filled with a clear colour shows black where no compositor runs.
    setPalette(parent ? parent->window()->palette() : QApplication::palette());
    AccessibleControls::setDialog(this);
    // The panel itself takes the keyboard as it opens, so a screen reader starts with its title
    // and texts; Tab goes on to the controls inside.
    setFocusPolicy(Qt::ClickFocus);
    m_content = new QVBoxLayout(this);
    setEdge(Edge::bottom);
}

void PopoverFrame::setTitle(const QString& title) { AccessibleText::setName(this, title); }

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
    m_anchor = anchor;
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
    qApp->installEventFilter(this);
    activateWindow();
    setFocus(Qt::PopupFocusReason);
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

void PopoverFrame::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (event->key() == Qt::Key_Escape && plain) {
        close();
        return;
    }
    // Return presses the focused button as Space does: no button here is a default one.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
    }
    QFrame::keyPressEvent(event);
}

void PopoverFrame::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The keyboard went to another window or program: it closes, as a pop-up does. Where the
    // pointer is on its control, a press there is on its way: that press closes it (see
    // eventFilter) rather than opening it again once the window manager has moved the keyboard.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()
        && !(m_anchor && m_anchor->rect().contains(m_anchor->mapFromGlobal(QCursor::pos()))))
        close();
}

void PopoverFrame::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    qApp->removeEventFilter(this);
    // Closed while it had the keyboard (Escape, a click on its control): the keyboard goes back
    // to the control it points at.
    if (isActiveWindow() && m_anchor) {
        m_anchor->activateWindow();
        m_anchor->setFocus(Qt::PopupFocusReason);
    }
}

bool PopoverFrame::eventFilter(QObject* watched, QEvent* event)
{
    // A press anywhere else in the program closes it; a press on its own control only closes it.
    // (A press soon after the one that opened it comes as a double click.)
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != this) {
            const bool onAnchor = m_anchor && (widget == m_anchor || m_anchor->isAncestorOf(widget));
            close();
            return onAnchor;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace cw
