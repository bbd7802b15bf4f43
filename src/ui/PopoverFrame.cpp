#include "ui/PopoverFrame.h"

#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/ButtonKeys.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace cw {

namespace {

// Between the panel and the screen's edges.
constexpr int screenMargin = 4;
// Kept round a control brought into view, as every scrolled page keeps it: its focus ring shows.
constexpr int viewMargin = 8;

// The X server's time now, in its own milliseconds: those of the presses it sends. Asked on a
// connection of our own, since the program's is read by Qt: the server stamps a change of a
// property of a window of ours, and tells it.
std::optional<quint32> serverTime()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    static xcb_connection_t* connection = nullptr;
    static xcb_window_t window = 0;
    if (!connection) {
        int screenNumber = 0;
        xcb_connection_t* opened = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(opened)) {
            xcb_disconnect(opened);
            return std::nullopt;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(opened));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem) {
            xcb_disconnect(opened);
            return std::nullopt;
        }
        connection = opened;
        window = xcb_generate_id(connection);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    }
    // Nothing appended: the property stays as it is, and the server tells the time all the same.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool told = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY;
        const quint32 time = told ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
        std::free(event);
        if (told)
            return time;
    }
    return std::nullopt;
}

// A press on the pop-over's own control made while it was open, where it comes after the
// pop-over closed: a window manager may hand the keyboard to the control's window as the
// button goes down and pass the press on after that (openbox does), when it would open the
// pop-over again. It only closes it: taken here, it goes no further. Presses come in the order
// they were made, so the first press after the closing tells.
class ClosingPress : public QObject {
public:
    ClosingPress(QWidget* control, quint32 closedAt) : QObject(control), m_control(control), m_closedAt(closedAt)
    {
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Its window has it first, then the control under the pointer.
        if ((event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            || !watched->isWidgetType())
            return false;
        qApp->removeEventFilter(this);
        deleteLater();
        auto* widget = static_cast<QWidget*>(watched);
        // The server's times wrap round.
        const bool before = qint32(quint32(static_cast<QMouseEvent*>(event)->timestamp()) - m_closedAt) <= 0;
        return before && (widget == m_control || m_control->isAncestorOf(widget));
    }

private:
    QWidget* m_control;
    quint32 m_closedAt;
};

} // namespace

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
    ButtonKeys::install(this);
    // The content scrolls where the screen is too low for all of it: inside the panel's edge,
    // clear of its rounded corners, on the panel's own fill.
    auto* frame = new QVBoxLayout(this);
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setFocusPolicy(Qt::NoFocus);
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->viewport()->setAutoFillBackground(false);
    frame->addWidget(m_area);
    auto* page = new QWidget(m_area);
    m_content = new QVBoxLayout(page);
    m_area->setWidget(page);
    page->setAutoFillBackground(false);
    setEdge(Edge::bottom);
}

void PopoverFrame::setTitle(const QString& title) { AccessibleText::setName(this, title); }

bool PopoverFrame::isDark() const { return palette().color(QPalette::Window).lightness() < 128; }

void PopoverFrame::setEdge(Edge edge)
{
    m_edge = edge;
    // The scrolled part keeps off the panel's outline and its corners; the padding is the page's.
    const int inset = std::min(radius, m_padding);
    layout()->setContentsMargins(1, inset + (edge == Edge::top ? arrowHeight : 0), 1,
                                 inset + (edge == Edge::bottom ? arrowHeight : 0));
    m_content->setContentsMargins(m_padding - 1, m_padding - inset, m_padding - 1, m_padding - inset);
}

void PopoverFrame::fit(int room)
{
    // All of it at the frame's width first (wrapped text asks for more height than it takes
    // there), with no scroll bar.
    QMargins padding = m_content->contentsMargins();
    padding.setRight(padding.left());
    m_content->setContentsMargins(padding);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    adjustSize();
    const QMargins around = layout()->contentsMargins();
    const QWidget* page = m_area->widget();
    const int pageWidth = width() - around.left() - around.right();
    const int natural = around.top() + around.bottom()
                        + (page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height());
    if (natural > room) {
        // The scroll bar takes its room from the padding: the text keeps its width and its lines.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_area->verticalScrollBar());
        padding.setRight(std::max(0, padding.left() - bar));
        m_content->setContentsMargins(padding);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    resize(width(), std::min(natural, room));
}

void PopoverFrame::showAt(QWidget* anchor)
{
    m_anchor = anchor;
    const QRect target(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QScreen* screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(target.center() - QPoint(2000, 2000), QSize(4000, 4000));
    // Above the control, or below it where only that side has room for all of it; where neither
    // has, on the side with more room, as tall as that room.
    const int above = target.top() - (room.top() + screenMargin);
    const int below = room.bottom() - screenMargin - target.bottom();
    setEdge(Edge::bottom);
    fit(std::numeric_limits<int>::max());
    const int natural = height();
    const bool up = natural <= above || (natural > below && above >= below);
    setEdge(up ? Edge::bottom : Edge::top);
    fit(up ? above : below);
    const int x = std::clamp(target.center().x() - width() / 2, room.left() + screenMargin,
                             std::max(room.left() + screenMargin, room.right() - screenMargin - width()));
    const int y = up ? target.top() - height() : target.bottom() + 1;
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

// Tab brings a control into view with the texts after it, up to the next control (the first
// control with those before it too), as far as they fit: every text comes into view on the way
// round, the last ones with the last control.
void PopoverFrame::showAround(QWidget* control)
{
    QWidget* page = m_area->widget();
    const QRect place(control->mapTo(page, QPoint(0, 0)), control->size());
    bool first = true;
    int end = page->height();
    for (QWidget* other : page->findChildren<QWidget*>()) {
        if (other == control || !other->isVisible() || !(other->focusPolicy() & Qt::TabFocus))
            continue;
        const QRect at(other->mapTo(page, QPoint(0, 0)), other->size());
        if (at.top() > place.bottom())
            end = std::min(end, at.top());
        else if (at.bottom() < place.top())
            first = false;
    }
    const int start = first ? 0 : place.top() - viewMargin;
    QScrollBar* bar = m_area->verticalScrollBar();
    const int view = m_area->viewport()->height();
    int value = bar->value();
    if (end > value + view)
        value = end - view;
    if (start < value)
        value = start;
    // The control itself stays in view whatever else does not fit.
    value = std::min(std::max(value, place.bottom() + 1 + viewMargin - view), place.top() - viewMargin);
    bar->setValue(value);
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
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void PopoverFrame::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The keyboard went to another window or program: it closes, as a pop-up does. A press on
    // its control may be what moved the keyboard: that press only closes it.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        if (const std::optional<quint32> now = m_anchor ? serverTime() : std::nullopt)
            new ClosingPress(m_anchor, *now);
        close();
    }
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
    const QEvent::Type type = event->type();
    if (type == QEvent::FocusIn && watched->isWidgetType() && m_area->widget()->isAncestorOf(static_cast<QWidget*>(watched))) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            showAround(static_cast<QWidget*>(watched));
    }
    // A press anywhere else in the program closes it; a press on its own control only closes it.
    // (A press soon after the one that opened it comes as a double click.)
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
