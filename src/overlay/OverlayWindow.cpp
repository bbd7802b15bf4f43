#include "overlay/OverlayWindow.h"

#include "core/DesktopSession.h"
#include "overlay/OverlayCursorProtection.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayResizeView.h"
#include "overlay/X11WindowState.h"
#include "ui/MotionPreference.h"
#include "ui/Theme.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTextEdit>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace cw {

namespace {

constexpr int pollIntervalMs = 100;
constexpr int fitDelayMs = 120;
constexpr int fadeInMs = 180;
constexpr int fadeOutMs = 160;
constexpr double holdAfterReveal = 1.2;
// How long a dragged panel must rest before it counts as put down.
constexpr int moveSettleMs = 250;


QList<OverlayScreen> systemScreens()
{
    QList<OverlayScreen> list;
    QList<QScreen*> screens = QGuiApplication::screens();
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        screens.removeAll(primary);
        screens.prepend(primary);
    }
    for (QScreen* screen : screens)
        list.append({screen->name(), QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    return list;
}

bool isEditableText(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    const QWidget* owner = widget;
    // A text view's presses land on its viewport.
    for (int i = 0; i < 2 && owner; ++i, owner = owner->parentWidget()) {
        if (const auto* text = qobject_cast<const QTextEdit*>(owner))
            return !text->isReadOnly();
        if (const auto* plain = qobject_cast<const QPlainTextEdit*>(owner))
            return !plain->isReadOnly();
    }
    return false;
}

// Root-window changes that may put a full-screen window over the panel.
class StackingWatch : public QAbstractNativeEventFilter {
public:
    explicit StackingWatch(std::function<void()> changed) : m_changed(std::move(changed)) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type == "xcb_generic_event_t" && X11WindowState::isStackingChange(message))
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

QRect rounded(const QRectF& rect)
{
    return QRect(qRound(rect.x()), qRound(rect.y()), qRound(rect.width()), qRound(rect.height()));
}

} // namespace

OverlayWindow::OverlayWindow(QWidget* parent) : OverlayWindow(Environment{}, parent) {}

OverlayWindow::OverlayWindow(Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_env(std::move(environment))
{
    if (!m_env.clock)
        m_env.clock = Clock::system();
    if (!m_env.screens)
        m_env.screens = systemScreens;
    if (!m_env.pointer)
        m_env.pointer = [] { return QPointF(QCursor::pos()); };
    if (!m_env.buttonsDown)
        m_env.buttonsDown = [] {
            if (X11WindowState::isX11())
                return X11WindowState::pointerButtonsDown();
            return QGuiApplication::mouseButtons() != Qt::NoButton;
        };
    if (!m_env.startMove)
        m_env.startMove = [](QWindow& window) { window.startSystemMove(); };
    m_composited = m_env.composited.value_or(X11WindowState::isX11() ? X11WindowState::compositorRunning() : true);
    m_dockingAvailable = m_env.dockingAvailable.value_or(!DesktopSession::isWayland(QGuiApplication::platformName()));
    m_geometryTask.setClock(m_env.clock);
    m_moveSettle.setClock(m_env.clock);
    m_fadeOut.setClock(m_env.clock);

    // Qt asks the window manager to activate a window on every click unless the window does
    // not accept focus: the panel takes the keyboard itself, and only for its text fields.
    if (X11WindowState::isX11())
        setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setObjectName(QStringLiteral("overlay-window"));
    setWindowTitle(QStringLiteral("Cuewright"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows tooltips only in the active window, which the panel never becomes; its
    // icon-only buttons are named by their tooltips.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    // Without a compositor a translucent window shows black where it is clear: draw it
    // opaque and give it its rounded shape with a mask instead.
    if (m_composited)
        setAttribute(Qt::WA_TranslucentBackground);

    m_resizeView = new OverlayResizeView(this);
    resize(int(initialWidth), int(initialHeight));
    updateShape();
    positionTopRight();

    m_screensAdded = connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        connect(screen, &QScreen::availableGeometryChanged, this, &OverlayWindow::screensChanged);
        screensChanged();
    });
    m_screensRemoved = connect(qApp, &QGuiApplication::screenRemoved, this, &OverlayWindow::screensChanged);
    for (QScreen* screen : QGuiApplication::screens())
        connect(screen, &QScreen::availableGeometryChanged, this, &OverlayWindow::screensChanged);

    m_captureProtectionReady = true;
    applyAndReport();
    m_cursorProtection = new OverlayCursorProtection(this);
    m_cursorProtection->setEnabled(captureProtectionInForce());

    m_edgeTimer.setInterval(pollIntervalMs);
    m_edgeTimer.setTimerType(Qt::CoarseTimer);
    connect(&m_edgeTimer, &QTimer::timeout, this, &OverlayWindow::pollEdge);
    connect(&m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setWindowOpacity(value.toReal()); });
    qApp->installEventFilter(this);

    // A focused full-screen window: the panel asks to be raised above it whenever the active
    // window or the stacking order changes (window managers that put full-screen windows in a
    // layer of their own above every other keep it underneath; see the README).
    if (X11WindowState::isX11()) {
        X11WindowState::watchRootProperties();
        m_stackingWatch = std::make_unique<StackingWatch>([this] {
            if (!m_stackingCheck.isPending())
                m_stackingCheck.start(0, [this] { keepAboveFullScreen(); });
        });
        qApp->installNativeEventFilter(m_stackingWatch.get());
    }
}

OverlayWindow::~OverlayWindow() { stopWatching(); }

void OverlayWindow::keepAboveFullScreen()
{
    if (!isVisible() || m_edgeHidden || !X11WindowState::isX11())
        return;
    if (X11WindowState::activeWindowIsFullScreen() && X11WindowState::topmostClient() != winId()) {
        ++m_fullScreenRaises;
        raise();
    }
}

void OverlayWindow::screensChanged()
{
    if (!m_watching)
        return;
    m_targetScreen.reset();
    fitHeight();
    applyAndReport();
}

void OverlayWindow::setContent(QWidget* content) { m_resizeView->setContent(content); }
QWidget* OverlayWindow::content() const { return m_resizeView->content(); }

QString OverlayWindow::dockingStatusText() const
{
    return DesktopSession::dockingUnavailableText(!m_dockingAvailable);
}

QList<OverlayScreen> OverlayWindow::screens() const { return m_env.screens(); }

std::optional<OverlayScreen> OverlayWindow::panelScreen() const
{
    const QRectF frame(geometry());
    const QList<OverlayScreen> list = screens();
    for (const OverlayScreen& screen : list)
        if (screen.frame.contains(frame.center()))
            return screen;
    std::optional<OverlayScreen> best;
    qreal bestArea = 0;
    for (const OverlayScreen& screen : list) {
        const QRectF overlap = screen.frame.intersected(frame);
        if (overlap.width() * overlap.height() > bestArea) {
            bestArea = overlap.width() * overlap.height();
            best = screen;
        }
    }
    return best;
}

std::optional<OverlayScreen> OverlayWindow::displayScreen() const
{
    const auto own = panelScreen();
    if (!m_edgeHide && own)
        return own;
    const QList<OverlayScreen> list = screens();
    if (m_targetScreen && list.contains(*m_targetScreen))
        return m_targetScreen;
    if (own)
        return own;
    if (!list.isEmpty())
        return list.first();
    return std::nullopt;
}

void OverlayWindow::positionTopRight()
{
    const QList<OverlayScreen> list = screens();
    if (list.isEmpty())
        return;
    move(OverlayLayout::topRightOrigin(QSizeF(size()), list.first().visible).toPoint());
}

void OverlayWindow::setFrame(const QRect& frame)
{
    if (frame != geometry())
        setGeometry(frame);
}

void OverlayWindow::fitHeight()
{
    const auto display = displayScreen();
    if (!display)
        return;
    const qreal wanted = std::max(m_autoHeight ? m_desiredHeight : qreal(height()), m_minSize.height());
    const QRect next =
        rounded(OverlayLayout::fitted(QRectF(geometry()), wanted, display->visible, m_edgeHide, m_minSize.height()));
    setFrame(next);
}

void OverlayWindow::applyAndReport()
{
    if (!m_captureProtectionReady)
        return;
    const auto status = m_captureProtection.apply(m_excludesCapture);
    if (onCaptureProtectionChanged)
        onCaptureProtectionChanged(status);
}

bool OverlayWindow::captureProtectionInForce() const
{
    // No display server here keeps a window out of another client's capture: whatever the
    // user wants, the panel can be recorded (WindowCaptureProtection reports it as failed).
    return false;
}

bool OverlayWindow::swapsTextPointer() const { return m_cursorProtection && m_cursorProtection->isEnabled(); }

void OverlayWindow::resetHover() { m_hover.reset(); }

bool OverlayWindow::reducesMotion() const { return !m_composited || MotionPreference::shared().reduceMotion(); }

void OverlayWindow::startFade(qreal from, qreal to, int milliseconds)
{
    m_fade.stop();
    m_fade.setStartValue(from);
    m_fade.setEndValue(to);
    m_fade.setDuration(milliseconds);
    setWindowOpacity(from);
    m_fade.start();
}

void OverlayWindow::reveal()
{
    ++m_transition;
    m_fadeOut.cancel();
    m_fade.stop();
    m_fading = false;
    const bool wasHidden = m_edgeHidden || !isVisible();
    m_edgeHidden = false;
    resetHover();
    m_holdUntil = m_env.clock->uptime() + holdAfterReveal;
    fitHeight();
    setWindowOpacity(1);
    applyAndReport();
    show();
    raise();
    if (wasHidden && m_edgeHide && !reducesMotion())
        startFade(0, 1, fadeInMs);
    Q_EMIT visibilityStateChanged();
}

void OverlayWindow::tuckAway(bool animated)
{
    m_awaitingFirstPointerEntry = false;
    const quint64 token = ++m_transition;
    m_edgeHidden = m_edgeHide;
    resetHover();
    if (isActiveWindow())
        returnKeyboard();
    else if (QWidget* focused = focusWidget())
        focused->clearFocus();
    if (animated && isVisible() && !reducesMotion()) {
        m_fading = true;
        startFade(windowOpacity(), 0, fadeOutMs);
        m_fadeOut.start(fadeOutMs, [this, token] {
            if (token != m_transition)
                return; // revealed (or tucked again) meanwhile
            m_fading = false;
            m_fade.stop();
            hide();
            setWindowOpacity(1);
            Q_EMIT visibilityStateChanged();
        });
    } else {
        m_fadeOut.cancel();
        m_fade.stop();
        m_fading = false;
        hide();
        setWindowOpacity(1);
    }
    Q_EMIT visibilityStateChanged();
}

void OverlayWindow::toggleVisibility()
{
    if (isVisible() && !m_edgeHidden)
        tuckAway(true);
    else
        reveal();
}

void OverlayWindow::showForAnswer(bool automatic)
{
    if (automatic && m_edgeHide)
        return; // a docked panel stays docked for automatic answers
    reveal();
}

void OverlayWindow::revealAfterOnboarding()
{
    m_awaitingFirstPointerEntry = true;
    reveal();
}

void OverlayWindow::configure(bool autoHeight, bool edgeHide)
{
    const bool autoChanged = autoHeight != m_autoHeight;
    m_autoHeight = autoHeight;
    // Without the global pointer the panel could never come back: it stays undocked.
    edgeHide = edgeHide && m_dockingAvailable;
    if (edgeHide != m_edgeHide) {
        m_edgeHide = edgeHide;
        resetHover();
        if (!edgeHide) {
            m_edgeTimer.stop();
            reveal();
        } else {
            const auto own = panelScreen();
            const QList<OverlayScreen> list = screens();
            m_targetScreen = own ? own : (list.isEmpty() ? std::nullopt : std::optional(list.first()));
            fitHeight();
            tuckAway(false);
            if (m_watching)
                m_edgeTimer.start();
        }
    }
    if (autoChanged)
        fitHeight();
    Q_EMIT visibilityStateChanged();
}

void OverlayWindow::applySettings(const AppSettings& settings)
{
    configure(settings.overlayAutoHeight, settings.overlayEdgeHide);
    setCaptureExcluded(settings.excludeOverlayFromCapture);
}

void OverlayWindow::setCaptureExcluded(bool excluded)
{
    m_excludesCapture = excluded;
    applyAndReport();
    // Hiding the text pointer only helps while the panel itself is kept out of captures;
    // otherwise it would take away the text feedback for nothing.
    m_cursorProtection->setEnabled(captureProtectionInForce());
}

void OverlayWindow::stopWatching()
{
    if (!m_watching)
        return;
    m_watching = false;
    if (m_cursorProtection)
        m_cursorProtection->stop();
    m_edgeTimer.stop();
    m_geometryTask.cancel();
    m_moveSettle.cancel();
    disconnect(m_screensAdded);
    disconnect(m_screensRemoved);
    for (QScreen* screen : QGuiApplication::screens())
        disconnect(screen, nullptr, this, nullptr);
    if (qApp)
        qApp->removeEventFilter(this);
    m_stackingCheck.cancel();
    if (m_stackingWatch && qApp)
        qApp->removeNativeEventFilter(m_stackingWatch.get());
    m_stackingWatch.reset();
}

void OverlayWindow::contentHeightChanged(qreal height)
{
    if (!(height > 0) || !std::isfinite(height))
        return;
    if (std::abs(height - m_desiredHeight) <= 1)
        return;
    m_desiredHeight = height;
    if (m_geometryTask.isPending())
        return; // the pending fit reads the new value
    m_geometryTask.start(fitDelayMs, [this] {
        if (m_autoHeight)
            fitHeight();
    });
}

void OverlayWindow::setManualHeight(qreal height)
{
    if (m_autoHeight || !(height > 0) || !std::isfinite(height))
        return;
    setFrame(QRect(geometry().topLeft(), QSize(width(), qRound(height))));
    fitHeight();
}

void OverlayWindow::setManualWidth(qreal width)
{
    if (!(width > 0) || !std::isfinite(width))
        return;
    const int wanted = qRound(std::clamp(width, m_minSize.width(), m_maxSize.width()));
    const QRect frame = geometry();
    setFrame(QRect(frame.right() + 1 - wanted, frame.top(), wanted, frame.height()));
    fitHeight();
}

void OverlayWindow::minimumContentHeightChanged(qreal height)
{
    if (!std::isfinite(height))
        return;
    const auto display = displayScreen();
    if (!display)
        return;
    const qreal value = OverlayLayout::clampedMinimumHeight(height, display->visible.height());
    if (std::abs(value - m_minSize.height()) > 1) {
        m_minSize.setHeight(value);
        fitHeight();
    }
}

void OverlayWindow::userFinishedResize(bool vertical, bool horizontal)
{
    if (vertical)
        m_autoHeight = false;
    if (!m_edgeHide)
        m_targetScreen = panelScreen();
    fitHeight();
    // Stored as the fit left them: what the next launch restores fits as well.
    if (vertical && onManualHeight)
        onManualHeight();
    if (horizontal && onManualWidth)
        onManualWidth();
    Q_EMIT visibilityStateChanged();
}

void OverlayWindow::setGuidanceActive(bool active)
{
    m_guidanceActive = active;
    resetHover();
}

void OverlayWindow::setSetupWindowVisible(bool visible)
{
    m_setupWindowVisible = visible;
    resetHover();
}

bool OverlayWindow::userIsInteracting() const
{
    if (isActiveWindow() && focusWidget() && isEditableText(focusWidget()))
        return true;
    if (m_env.buttonsDown())
        return true;
    // A dialog attached to the panel.
    if (QWidget* modal = QApplication::activeModalWidget())
        if (modal->parentWidget() && modal->parentWidget()->window() == this)
            return true;
    return false;
}

void OverlayWindow::pollEdge() { updatePointer(m_env.pointer(), m_env.clock->uptime(), userIsInteracting()); }

void OverlayWindow::updatePointer(const QPointF& point, double now, bool interacting)
{
    OverlayDocking::Panel panel;
    panel.edgeHide = m_edgeHide;
    panel.setupWindowVisible = m_setupWindowVisible;
    panel.hiddenOrDocked = m_edgeHidden || !isVisible();
    panel.frame = QRectF(geometry());
    panel.guidanceActive = m_guidanceActive;
    panel.holdUntil = m_holdUntil;
    const QList<OverlayScreen> list = screens();
    const auto decision =
        OverlayDocking::update(m_hover, m_awaitingFirstPointerEntry, panel, list, point, now, interacting);
    switch (decision.action) {
    case OverlayDocking::Action::none: break;
    case OverlayDocking::Action::reveal:
        m_targetScreen = list.value(decision.screen);
        reveal();
        break;
    case OverlayDocking::Action::tuckAway: tuckAway(true); break;
    }
}

void OverlayWindow::showEvent(QShowEvent* event)
{
    // Show events come before the window is mapped: the hints must be on the unmapped window.
    if (!event->spontaneous() && X11WindowState::isX11())
        X11WindowState::prepareUnmapped(this);
    QWidget::showEvent(event);
}

void OverlayWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateShape();
}

void OverlayWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // A docked panel is placed by the panel alone; a free one may have been dragged.
    if (m_watching && !m_edgeHide && isVisible())
        m_moveSettle.start(moveSettleMs, [this] { settleMove(); });
}

void OverlayWindow::settleMove()
{
    // Still held: the drag goes on, even when the pointer rests.
    if (m_env.buttonsDown()) {
        m_moveSettle.start(moveSettleMs, [this] { settleMove(); });
        return;
    }
    m_targetScreen = panelScreen();
    fitHeight();
}

void OverlayWindow::updateShape()
{
    m_resizeView->setGeometry(rect());
    if (m_composited)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), Theme::Radius::panel, Theme::Radius::panel);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void OverlayWindow::closeEvent(QCloseEvent* event)
{
    stopWatching();
    QWidget::closeEvent(event);
}

bool OverlayWindow::holdsKeyboard() const
{
    if (X11WindowState::isX11())
        return X11WindowState::focusedWindow() == winId();
    return isActiveWindow();
}

void OverlayWindow::takeKeyboard()
{
    if (X11WindowState::isX11()) {
        const WId previous = X11WindowState::takeFocus(this);
        if (previous && !m_focusReturn)
            m_focusReturn = previous;
        return;
    }
    activateWindow();
}

void OverlayWindow::returnKeyboard()
{
    const WId previous = std::exchange(m_focusReturn, 0);
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    if (previous && X11WindowState::isX11() && X11WindowState::focusedWindow() == winId())
        X11WindowState::returnFocus(previous);
}

bool OverlayWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The panel takes keyboard focus only when the user clicks into a text field inside it, and
    // gives it back to where it came from when the user is done typing (Escape or Return).
    if (!watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (widget->window() == this && isEditableText(widget) && !holdsKeyboard())
            takeKeyboard();
        break;
    case QEvent::KeyPress:
        if (widget->window() == this && isEditableText(widget)) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)
                // After the field has acted on the key (Return submits the question).
                QTimer::singleShot(0, this, [this] { returnKeyboard(); });
        }
        break;
    case QEvent::WindowDeactivate:
        // The user went elsewhere: nothing to hand back. Qt tells of a lost focus only after a
        // short wait of its own, so on a busy machine the deactivation of an earlier Escape can
        // arrive after a new click into the field has taken the keyboard again: the window to
        // hand it back to is kept while the panel holds the keyboard.
        if (widget == this && !holdsKeyboard())
            m_focusReturn = 0;
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayWindow::startMove()
{
    if (QWindow* window = windowHandle())
        m_env.startMove(*window);
}

} // namespace cw
