#pragma once

#include "core/AppSettings.h"
#include "overlay/OverlayDocking.h"
#include "overlay/OverlayHoverState.h"
#include "overlay/WindowCaptureProtection.h"
#include "support/Clock.h"
#include "ui/DelayedCall.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace cw {

class OverlayCursorProtection;
class OverlayResizeView;

// What the overlay panel reads of the world; tests replace any of it.
struct OverlayEnvironment {
    std::shared_ptr<Clock> clock = Clock::system();
    // Connected screens, the main screen first. Default: QGuiApplication's screens.
    std::function<QList<OverlayScreen>()> screens;
    // The pointer in global coordinates. Default: QCursor::pos().
    std::function<QPointF()> pointer;
    // Whether a mouse button is held. Default: the X server's pointer state under X11 (it
    // also sees a drag the window manager runs), else QGuiApplication::mouseButtons().
    std::function<bool()> buttonsDown;
    // Whether translucency and fades are possible. Default: asks the display server.
    std::optional<bool> composited;
    // Whether the global pointer can be followed (not under Wayland). Default: by platform.
    std::optional<bool> dockingAvailable;
    // Hands a drag of the panel to the window manager. Default: QWindow::startSystemMove().
    std::function<void(QWindow&)> startMove;
};


// The one floating overlay panel: a frameless tool window above ordinary windows, on every
// desktop, kept out of task bars, shown without taking focus (it takes focus only when a text
// field inside it is clicked). It sits at the top right, fits its height to the content's
// wish, can dock off the right screen edge and come back when the pointer pushes against that
// edge, and is resized from its own edges. Wherever it is dragged, resized or left by a screen
// that changed, it ends whole on one screen. The content (the root view) goes into content().
class OverlayWindow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool edgeHidden READ edgeHidden NOTIFY visibilityStateChanged)
    Q_PROPERTY(bool autoHeight READ autoHeight NOTIFY visibilityStateChanged)
    Q_PROPERTY(bool dockingAvailable READ dockingAvailable CONSTANT)

public:
    using Environment = OverlayEnvironment;

    static constexpr qreal initialWidth = 480;
    static constexpr qreal initialHeight = 280;

    explicit OverlayWindow(QWidget* parent = nullptr);
    explicit OverlayWindow(Environment environment, QWidget* parent = nullptr);
    ~OverlayWindow() override;

    // The content slot: the root view is placed here and fills the panel.
    void setContent(QWidget* content);
    QWidget* content() const;

    void configure(bool autoHeight, bool edgeHide);
    // What the application shell does on every settings change: height following and docking
    // from the overlay settings, and capture exclusion.
    void applySettings(const AppSettings& settings);
    void reveal();
    void tuckAway(bool animated);
    void toggleVisibility();
    void showForAnswer(bool automatic);
    void revealAfterOnboarding();
    void positionTopRight();
    void setCaptureExcluded(bool excluded);
    void stopWatching();
    void contentHeightChanged(qreal height);
    void minimumContentHeightChanged(qreal height);
    // The end of a resize by hand: `vertical` when the top or bottom edge moved (the height
    // stops following the content), `horizontal` when the left or right one did.
    void userFinishedResize(bool vertical, bool horizontal = false);
    // A height the user set by hand before (the shell keeps it across launches); ignored while
    // the height follows the content.
    void setManualHeight(qreal height);
    // A width the user set by hand before (the shell keeps it across launches), within the
    // panel's limits; the right edge stays where it is, and the panel stays on its screen.
    void setManualWidth(qreal width);
    // The screens changed (added, removed, resized): the panel is fitted onto one again.
    void screensChanged();

    // Docking: one poll step (run every 0.1 s while docking is on) and the pointer rules.
    void pollEdge();
    void updatePointer(const QPointF& point, double now, bool interacting);

    // Sets the frame; every change of the panel's geometry goes through here.
    void setFrame(const QRect& frame);

    void setGuidanceActive(bool active);
    void setSetupWindowVisible(bool visible);
    bool guidanceActive() const { return m_guidanceActive; }
    bool setupWindowVisible() const { return m_setupWindowVisible; }
    bool edgeHide() const { return m_edgeHide; }
    bool edgeHidden() const { return m_edgeHidden; }
    bool autoHeight() const { return m_autoHeight; }
    bool awaitingFirstPointerEntry() const { return m_awaitingFirstPointerEntry; }
    bool isMovableByBackground() const { return !m_edgeHide; }
    // The window manager moves the panel with the pointer from here on.
    void startMove();
    bool isFading() const { return m_fading; }
    bool isComposited() const { return m_composited; }
    qreal desiredHeight() const { return m_desiredHeight; }
    QSizeF panelMinimumSize() const { return m_minSize; }
    QSizeF panelMaximumSize() const { return m_maxSize; }
    const OverlayHoverState& hover() const { return m_hover; }
    bool isPolling() const { return m_edgeTimer.isActive(); }
    // How often the panel asked to be raised over a focused full-screen window.
    int fullScreenRaises() const { return m_fullScreenRaises; }

    // Whether docking can work here, and a text saying why not when it cannot (English; shown
    // through the text table).
    bool dockingAvailable() const { return m_dockingAvailable; }
    QString dockingStatusText() const;

    WindowCaptureProtection::Status captureProtectionStatus() const { return m_captureProtection.status(); }
    // Whether the panel is kept out of captures now (wanted, and the desktop allowed it).
    bool captureProtectionInForce() const;
    bool swapsTextPointer() const;
    std::function<void(WindowCaptureProtection::Status)> onCaptureProtectionChanged;
    std::function<void()> onManualHeight;
    std::function<void()> onManualWidth;

Q_SIGNALS:
    void visibilityStateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<OverlayScreen> panelScreen() const;
    std::optional<OverlayScreen> displayScreen() const;
    QList<OverlayScreen> screens() const;
    void fitHeight();
    void updateShape();
    void applyAndReport();
    void resetHover();
    bool reducesMotion() const;
    bool userIsInteracting() const;
    void startFade(qreal from, qreal to, int milliseconds);
    // Once a move the panel did not make itself (the window manager's drag) has come to rest,
    // with no button held, the panel is fitted back onto its screen.
    void settleMove();
    void keepAboveFullScreen();
    bool holdsKeyboard() const;
    void takeKeyboard();
    void returnKeyboard();

    Environment m_env;
    WindowCaptureProtection m_captureProtection;
    OverlayCursorProtection* m_cursorProtection = nullptr;
    OverlayResizeView* m_resizeView = nullptr;
    bool m_captureProtectionReady = false;
    bool m_excludesCapture = false;
    bool m_autoHeight = true;
    bool m_edgeHide = false;
    bool m_edgeHidden = false;
    bool m_guidanceActive = false;
    bool m_setupWindowVisible = false;
    qreal m_desiredHeight = initialHeight;
    QSizeF m_minSize{400, 240};
    QSizeF m_maxSize{700, 1000};
    QTimer m_edgeTimer;
    OverlayHoverState m_hover;
    double m_holdUntil = 0;
    bool m_awaitingFirstPointerEntry = false;
    DelayedCall m_geometryTask;
    DelayedCall m_moveSettle;
    DelayedCall m_fadeOut;
    quint64 m_transition = 0;
    std::optional<OverlayScreen> m_targetScreen;
    bool m_composited = false;
    bool m_dockingAvailable = true;
    bool m_fading = false;
    bool m_watching = true;
    std::unique_ptr<QAbstractNativeEventFilter> m_stackingWatch;
    DelayedCall m_stackingCheck;
    int m_fullScreenRaises = 0;
    WId m_focusReturn = 0; // the window that had the keyboard before the question field took it
    QVariantAnimation m_fade;
    QMetaObject::Connection m_screensAdded;
    QMetaObject::Connection m_screensRemoved;
};

} // namespace cw
