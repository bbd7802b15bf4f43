// The overlay panel on the offscreen platform with injected screens, pointer and clock:
// placement, height fitting, showing and hiding with fades, docking polls, manual resizing,
// the capture-protection status and the text-pointer replacement.
#include "core/DesktopSession.h"
#include "core/L10n.h"
#include "overlay/OverlayCursorProtection.h"
#include "overlay/OverlayHeaderDragView.h"
#include "overlay/OverlayLayout.h"
#include "overlay/OverlayResizeView.h"
#include "overlay/OverlayWindow.h"
#include "ui/MotionPreference.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace cw;
using Status = WindowCaptureProtection::Status;

namespace {

// Builds panels against a scripted environment: a manual clock, screens, pointer position and
// button state. The lambdas read these fields on each call, so a test can change them between
// polls.
struct Fixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // One 1440×900 screen whose visible area starts at y 25 and is 875 tall.
    QList<OverlayScreen> screens{{QStringLiteral("main"), QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)}};
    QPointF pointer{100, 800};
    bool buttons = false;
    bool composited = true;
    bool dockingAvailable = true;
    // A no-op by default, so tests that don't count window-manager moves need not set it.
    std::function<void(QWindow&)> startMove = [](QWindow&) {};

    // composited and dockingAvailable are copied at construction, so changing them later affects
    // only panels made afterwards.
    std::unique_ptr<OverlayWindow> make()
    {
        OverlayEnvironment env;
        env.startMove = startMove;
        env.clock = clock;
        // The lambdas capture this, so the Fixture must outlive every panel it made.
        env.screens = [this] { return screens; };
        env.pointer = [this] { return pointer; };
        env.buttonsDown = [this] { return buttons; };
        env.composited = composited;
        env.dockingAvailable = dockingAvailable;
        return std::make_unique<OverlayWindow>(env);
    }

    // One docking poll every 0.1 s for `seconds`.
    void poll(OverlayWindow& panel, double seconds)
    {
        // qRound keeps the poll count exact for fractional seconds: 0.1 gives one poll, 1.3 gives
        // 13.
        for (int i = 0; i < qRound(seconds * 10); ++i) {
            clock->advance(100);
            panel.pollEdge();
        }
    }
};

// Records each height the panel is resized to, so a test can see whether several height requests
// ended in a single resize.
class HeightRecorder : public QObject {
public:
    QList<int> heights;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            heights.append(static_cast<QResizeEvent*>(event)->size().height());
        // Returning false lets the resize event carry on to the panel.
        return false;
    }
};

// Sends a synthetic mouse event straight to a widget. For moves the changing button is NoButton,
// otherwise LeftButton, with buttons as the held state.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    // mapToGlobal also maps points outside the widget, such as (-45, 150), which the drag tests
    // rely on.
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class OverlayWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Reduced motion is forced off before each test so fades run by default. Cleanup removes the
    // override from the shared preference.
    void init() { MotionPreference::shared().setOverride(false); }
    void cleanup() { MotionPreference::shared().setOverride(std::nullopt); }

    void constructionLeavesThePanelHiddenAtTheTopRight()
    {
        Fixture f;
        auto panel = f.make();
        QVERIFY(!panel->isVisible());
        // Default frame: 480×280, 24 from the right edge (936 + 480 = 1416 = 1440 − 24) and 24
        // below the visible top (25 + 24 = 49).
        QCOMPARE(panel->geometry(), QRect(936, 49, 480, 280));
        QCOMPARE(panel->captureProtectionStatus(), Status::disabled());
        QVERIFY(panel->windowFlags() & Qt::Tool);
        QVERIFY(panel->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(panel->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(panel->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!panel->edgeHide() && panel->autoHeight() && panel->isMovableByBackground());

        // Without a compositor: opaque, with a rounded mask instead of clear corners.
        f.composited = false;
        auto opaque = f.make();
        QVERIFY(!opaque->testAttribute(Qt::WA_TranslucentBackground));
        // The mask leaves out the corner pixel but includes the centre (240, 140) of the 480×280
        // frame.
        QVERIFY(!opaque->mask().isEmpty());
        QVERIFY(!opaque->mask().contains(QPoint(0, 0)));
        QVERIFY(opaque->mask().contains(QPoint(240, 140)));
    }

    void contentHeightsAreCoalescedAndFiltered()
    {
        Fixture f;
        auto panel = f.make();
        // The panel is shown first so content heights can resize it.
        panel->reveal();
        HeightRecorder recorder;
        panel->installEventFilter(&recorder);
        // Two reports are coalesced into one resize to the last value, 420, applied 120 ms after
        // the first report and not at 119 ms.
        panel->contentHeightChanged(300);
        panel->contentHeightChanged(420);
        f.clock->advance(119);
        QCOMPARE(panel->height(), 280);
        f.clock->advance(1);
        QCOMPARE(recorder.heights, QList<int>{420});

        // A change of 1 or less is dropped, while 421.5 differs by 1.5 and is kept.
        panel->contentHeightChanged(421); // within 1: ignored
        QCOMPARE(panel->desiredHeight(), 420.0);
        panel->contentHeightChanged(421.5);
        QCOMPARE(panel->desiredHeight(), 421.5);
        // Zero, negative, infinite and NaN heights never replace the stored height.
        for (qreal bad : {0.0, -5.0, qInf(), qQNaN()}) {
            panel->contentHeightChanged(bad);
            QCOMPARE(panel->desiredHeight(), 421.5);
        }
        f.clock->advance(120);
        // The stored 421.5 becomes a height of 422 once the delay passes, with the top edge
        // unchanged.
        QCOMPARE(panel->height(), 422);
        QCOMPARE(panel->y(), 49); // the top edge stays
    }

    // A fitted height is capped at 900 even on a 1600-high screen, and by the visible area on a
    // smaller one.
    void fitsAreLimitedByTheScreenAnd900()
    {
        Fixture f;
        f.screens = {{QStringLiteral("large"), QRectF(0, 0, 2560, 1600), QRectF(0, 0, 2560, 1600)}};
        auto panel = f.make();
        panel->reveal();
        panel->contentHeightChanged(1200);
        f.clock->advance(120);
        QCOMPARE(panel->height(), 900);

        Fixture low;
        low.screens = {{QStringLiteral("low"), QRectF(0, 0, 1440, 800), QRectF(0, 0, 1440, 800)}};
        auto small = low.make();
        small->reveal();
        small->contentHeightChanged(1200);
        low.clock->advance(120);
        // On an 800-high screen the bottom lands at 788, 12 above the visible bottom, and the
        // height is at most 776.
        QVERIFY(small->height() <= 776);
        QCOMPARE(small->geometry().bottom() + 1, 788);
    }

    void minimumHeightsAreClamped()
    {
        Fixture f;
        auto panel = f.make();
        // A minimum content height of 200 is reported back as a panel minimum of 240.
        panel->minimumContentHeightChanged(200);
        QCOMPARE(panel->panelMinimumSize().height(), 240.0);
        f.screens = {{QStringLiteral("main"), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900)}};
        // On a full 900-high visible area, 2000 is capped at 876, and the minimum width reads 400.
        panel->minimumContentHeightChanged(2000);
        QCOMPARE(panel->panelMinimumSize(), QSizeF(400, 876));
        // NaN leaves the previous minimum untouched.
        panel->minimumContentHeightChanged(qQNaN());
        QCOMPARE(panel->panelMinimumSize().height(), 876.0);
        // Raising the minimum resizes the panel at once, without the coalescing delay, though it
        // was never revealed.
        QCOMPARE(panel->height(), 876); // raised to the new minimum at once
        f.screens.clear();
        // With no screen to measure against, the request is dropped.
        panel->minimumContentHeightChanged(300); // no screen: nothing happens
        QCOMPARE(panel->panelMinimumSize().height(), 876.0);
    }

    void dockingTucksAtOnceAndTheEdgeRevealsIt()
    {
        Fixture f;
        auto panel = f.make();
        panel->reveal();
        // Turning docking on tucks a shown panel away immediately, with no fade, and starts the
        // edge polls.
        panel->configure(true, true);
        QVERIFY(!panel->isVisible());
        QVERIFY(panel->edgeHidden());
        QVERIFY(!panel->isMovableByBackground());
        QVERIFY(panel->isPolling());
        // Docked, the panel is refitted so its right edge sits 12 from the screen's right edge.
        QCOMPARE(panel->geometry().right() + 1, 1440 - 12); // fitted against the right edge

        // x 1439 is on the screen's right edge. Only the third poll, 0.2 s after the first one at
        // the edge, brings the panel back.
        f.pointer = QPointF(1439, 400);
        f.poll(*panel, 0.1);
        QVERIFY(!panel->isVisible());
        f.poll(*panel, 0.1);
        QVERIFY(!panel->isVisible()); // 0.1 s at the edge is not enough
        f.poll(*panel, 0.1);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->edgeHidden());

        // Far away: held 1.2 s, then 0.9 s outside, then a 0.16 s fade.
        f.pointer = QPointF(100, 800);
        // Twenty polls (2.0 s) away is still short of the 1.2 s hold plus 0.9 s outside.
        f.poll(*panel, 2.0);
        QVERIFY(panel->isVisible() && !panel->isFading());
        // Two more polls pass that total, and the fade begins.
        f.poll(*panel, 0.2);
        QVERIFY(panel->isFading());
        QVERIFY(panel->edgeHidden()); // a fading panel counts as docked
        // After the 160 ms fade the panel is hidden and its opacity is back at 1 for the next
        // show.
        f.clock->advance(160);
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->windowOpacity(), 1.0);

        // Turning docking off shows the panel again, stops polling and allows background dragging.
        panel->configure(true, false);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->isPolling());
        QVERIFY(panel->isMovableByBackground());
    }

    // A reveal halfway through the 160 ms fade cancels it, and the panel stays up at full opacity
    // after the fade time has passed.
    void aRevealDuringTheFadeWins()
    {
        Fixture f;
        auto panel = f.make();
        panel->reveal();
        panel->tuckAway(true);
        QVERIFY(panel->isFading());
        f.clock->advance(80);
        panel->reveal();
        f.clock->advance(200);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->isFading());
        QCOMPARE(panel->windowOpacity(), 1.0);
    }

    void reducedMotionOrNoCompositorHidesAtOnce()
    {
        Fixture f;
        auto panel = f.make();
        panel->reveal();
        // With reduced motion, or on an opaque panel without a compositor, tuckAway hides at once
        // with no fade.
        MotionPreference::shared().setOverride(true);
        panel->tuckAway(true);
        QVERIFY(!panel->isVisible());
        QVERIFY(!panel->isFading());

        MotionPreference::shared().setOverride(false);
        f.composited = false;
        auto opaque = f.make();
        opaque->reveal();
        opaque->tuckAway(true);
        QVERIFY(!opaque->isVisible());
    }

    // Each call flips the panel between shown and hidden. Reduced motion makes the hide immediate,
    // so it can be checked without advancing the clock.
    void togglingAndAnswers()
    {
        Fixture f;
        auto panel = f.make();
        panel->toggleVisibility();
        QVERIFY(panel->isVisible());
        MotionPreference::shared().setOverride(true);
        panel->toggleVisibility();
        QVERIFY(!panel->isVisible());

        panel->configure(true, true); // docked
        // While docked, showForAnswer(true) leaves the panel tucked and showForAnswer(false)
        // reveals it.
        panel->showForAnswer(true);
        QVERIFY(!panel->isVisible());
        panel->showForAnswer(false);
        QVERIFY(panel->isVisible());
        panel->toggleVisibility();
        // Hiding a docked panel by toggling counts as tucked at the edge.
        QVERIFY(!panel->isVisible() && panel->edgeHidden());
        panel->toggleVisibility();
        QVERIFY(panel->isVisible());
    }

    // After onboarding a docked panel stays up through 10 s of polls with the pointer away, until
    // the pointer first enters it.
    void afterOnboardingThePanelWaitsForThePointer()
    {
        Fixture f;
        auto panel = f.make();
        panel->configure(true, true);
        panel->revealAfterOnboarding();
        QVERIFY(panel->awaitingFirstPointerEntry());
        f.poll(*panel, 10);
        QVERIFY(panel->isVisible());
        f.pointer = panel->geometry().center();
        f.poll(*panel, 0.1);
        QVERIFY(!panel->awaitingFirstPointerEntry());
        f.pointer = QPointF(100, 800);
        f.poll(*panel, 1.3);
        // 1.3 s after the pointer leaves, the panel is either fading or already hidden, so the
        // exact moment is not pinned.
        QVERIFY(panel->isFading() || !panel->isVisible());
    }

    // Each of a held mouse button, an active tip guide and the visible setup window keeps a docked
    // panel up through 10 s of polls with the pointer away.
    void heldButtonsTipsAndTheSetupGuideKeepThePanelUp()
    {
        Fixture f;
        auto panel = f.make();
        panel->configure(true, true);
        panel->reveal();
        f.buttons = true;
        f.poll(*panel, 10);
        QVERIFY(panel->isVisible() && !panel->isFading());
        f.buttons = false;
        panel->setGuidanceActive(true);
        f.poll(*panel, 10);
        QVERIFY(panel->isVisible() && !panel->isFading());
        panel->setGuidanceActive(false);
        panel->setSetupWindowVisible(true);
        f.poll(*panel, 10);
        QVERIFY(panel->isVisible() && !panel->isFading());
        // While the setup guide is up the edge does nothing either.
        MotionPreference::shared().setOverride(true);
        // Reduced motion makes this tuck immediate, so the polls below start from a hidden panel.
        panel->tuckAway(false);
        f.pointer = QPointF(1439, 400);
        // While the setup window is up, a full second at the edge does not reveal the panel. Once
        // it closes, 0.3 s at the edge does.
        f.poll(*panel, 1);
        QVERIFY(!panel->isVisible());
        panel->setSetupWindowVisible(false);
        f.poll(*panel, 0.3);
        QVERIFY(panel->isVisible());
    }

    // Without global pointer access, turning docking on leaves the panel visible. edgeHide() reads
    // false, no polls start, and a status text explains why.
    void withoutTheGlobalPointerDockingIsUnavailable()
    {
        Fixture f;
        f.dockingAvailable = false;
        auto panel = f.make();
        panel->reveal();
        panel->configure(true, true);
        QVERIFY(panel->isVisible());
        QVERIFY(!panel->edgeHide());
        QVERIFY(!panel->isPolling());
        const QString text = panel->dockingStatusText();
        QVERIFY(!text.isEmpty());
        // A Chinese text that differs from the English input shows the sentence has a translation
        // table entry.
        QVERIFY(L10n::text(text, AppLanguage::simplifiedChinese) != text); // the table has it
        Fixture x;
        // With docking available the status text is empty.
        QVERIFY(x.make()->dockingStatusText().isEmpty());
    }

    // A platform name of wayland or wayland-egl, a session type of wayland in any letter case, or
    // a non-empty Wayland display each mark the session as Wayland.
    void waylandIsDetectedFromTheSessionToo_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("x11 session") << "xcb" << "x11" << "" << false;
        QTest::newRow("no session type") << "xcb" << "" << "" << false;
        QTest::newRow("tty") << "offscreen" << "tty" << "" << false;
        QTest::newRow("native wayland") << "wayland" << "wayland" << "wayland-0" << true;
        QTest::newRow("wayland-egl plugin") << "wayland-egl" << "" << "" << true;
        QTest::newRow("xwayland by session type") << "xcb" << "wayland" << "" << true;
        QTest::newRow("xwayland by display") << "xcb" << "" << "wayland-1" << true;
        QTest::newRow("session type in capitals") << "xcb" << "Wayland" << "" << true;
    }

    void waylandIsDetectedFromTheSessionToo()
    {
        QFETCH(QString, platform);
        QFETCH(QString, sessionType);
        QFETCH(QString, waylandDisplay);
        QFETCH(bool, wayland);
        QCOMPARE(DesktopSession::isWayland(platform, sessionType, waylandDisplay), wayland);
        // The docking-unavailable text is non-empty exactly when the session is Wayland.
        QCOMPARE(DesktopSession::dockingUnavailableText(wayland).isEmpty(), !wayland);
    }

    // On this platform exclusion is unsupported: asking for it reports failed(unsupported), and no
    // reported status ever claims protection.
    void captureProtectionNeverClaimsToProtect()
    {
        Fixture f;
        auto panel = f.make();
        QList<Status> reported;
        panel->onCaptureProtectionChanged = [&](Status status) { reported.append(status); };
        // The status is reported as soon as the setting changes, even before the panel is shown,
        // and again after reveal.
        panel->setCaptureExcluded(true);
        QCOMPARE(reported, QList<Status>{Status::failed(WindowCaptureProtection::unsupported)});
        panel->reveal();
        QCOMPARE(reported.last(), Status::failed(WindowCaptureProtection::unsupported));
        panel->setCaptureExcluded(false);
        QCOMPARE(reported.last(), Status::disabled());
        QCOMPARE(panel->captureProtectionStatus(), Status::disabled());
        QVERIFY(!panel->captureProtectionInForce());
        // Failed statuses compare equal only when their codes match.
        QVERIFY(Status::failed(1000) == Status::failed(1000));
        QVERIFY(!(Status::failed(1000) == Status::failed(1001)));
        // Every status reads in Chinese, and the table holds no capture-protection sentence
        // that no status shows (one would suggest a state the window never reaches).
        QSet<QString> described;
        // 1000 is a code other than unsupported, so the text for a general failure is checked as
        // well.
        for (const Status& status : {Status::disabled(), Status::failed(WindowCaptureProtection::unsupported),
                                     Status::failed(1000)}) {
            const QString text = WindowCaptureProtection::describe(status);
            QVERIFY2(L10n::simplifiedChinese(text).has_value(), qPrintable(text));
            described.insert(text);
        }
        // The reverse check: every table entry beginning "Capture protection" must be the
        // description of one of the three statuses above.
        for (const L10n::Entry& entry : L10n::entries())
            if (entry.english.startsWith(QStringLiteral("Capture protection")))
                QVERIFY2(described.contains(entry.english), qPrintable(entry.english));
    }

    // Since protection is not in force, the panel neither swaps the text pointer on setting
    // exclusion nor on reveal.
    void theTextPointerStaysWhileProtectionIsNotInForce()
    {
        // Capture exclusion is wanted but this desktop cannot give it: swapping the I-beam for
        // the arrow would only take away the text feedback.
        Fixture f;
        auto panel = f.make();
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* field = new QLineEdit;
        layout->addWidget(field);
        panel->setContent(content);
        panel->setCaptureExcluded(true);
        QVERIFY(!panel->captureProtectionInForce());
        QVERIFY(!panel->swapsTextPointer());
        QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);
        panel->reveal();
        QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);
        // Like the other tests that attach content or move the panel, this one calls stopWatching
        // before the panel is destroyed.
        panel->stopWatching();
    }

    // Tests OverlayCursorProtection on a plain widget. Enabling it turns I-beam pointers into
    // arrows, also on widgets added later. Disabling it or calling stop() restores the I-beam.
    void theCursorProtectionReplacesOnlyTheTextPointer()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new QLineEdit;
        layout->addWidget(field);
        OverlayCursorProtection protection(&window);
        QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);
        protection.setEnabled(true);
        QCOMPARE(field->cursor().shape(), Qt::ArrowCursor);
        auto* later = new QLineEdit; // added while enabled
        layout->addWidget(later);
        QCOMPARE(later->cursor().shape(), Qt::ArrowCursor);
        protection.setEnabled(false);
        QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);
        QCOMPARE(later->cursor().shape(), Qt::IBeamCursor);
        // The button gets its pointing hand before protection is enabled again, to show that other
        // pointer shapes are left alone.
        auto* button = new QPushButton(QStringLiteral("Ask"));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        protection.setEnabled(true);
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor); // only the text pointer changes
        protection.stop();
        QCOMPARE(field->cursor().shape(), Qt::IBeamCursor);
    }

    // setManualHeight takes effect only after configure(false, false) turns auto height off.
    void aHandSetHeightIsKeptWhileTheHeightDoesNotFollow()
    {
        Fixture f;
        auto panel = f.make();
        panel->reveal();
        panel->setManualHeight(520); // ignored while the height follows the content
        QCOMPARE(panel->height(), int(OverlayWindow::initialHeight));
        panel->configure(false, false);
        panel->setManualHeight(520);
        QCOMPARE(panel->height(), 520);
        // 5000 is clamped so the panel fits the 875 visible height with at least 24 to spare.
        panel->setManualHeight(5000); // a stored value from a bigger screen still fits this one
        QVERIFY(panel->height() <= 875 - 24);
        panel->stopWatching();
    }

    // The content button covers the whole panel, so childAt shows who gets a press. The handles
    // own a band at the edge: x 5 hits them, x 20 hits the button.
    void handlesResizeAndContentKeepsItsPresses()
    {
        Fixture f;
        auto panel = f.make();
        QList<bool> manual;
        panel->onManualHeight = [&] { manual.append(true); };
        auto* content = new QWidget;
        auto* button = new QPushButton(QStringLiteral("Ask"), content);
        button->setGeometry(0, 0, 480, 280); // covers the whole panel, handles included
        panel->setContent(content);
        panel->reveal();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QSignalSpy clicked(button, &QPushButton::clicked);

        // Found by object name; the test fails if no such child exists.
        auto* handles = panel->findChild<QWidget*>(QStringLiteral("overlay-resize-handles"));
        QVERIFY(handles);
        // A press in the interior reaches the content; one on the left band does not.
        QTest::mouseClick(panel->childAt(QPoint(100, 150)), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(panel->childAt(QPoint(5, 150)), handles);
        QCOMPARE(panel->childAt(QPoint(20, 150)), button);

        // Dragging the left band widens the panel; its right edge stays.
        const int right = panel->geometry().right();
        // Dragging the left band from x 5 to −45 moves it 50 left. The width grows from 480 to 530
        // with the right edge fixed, and a width change alone leaves auto height on.
        sendMouse(handles, QEvent::MouseButtonPress, QPoint(5, 150), Qt::LeftButton);
        sendMouse(handles, QEvent::MouseMove, QPoint(-45, 150), Qt::LeftButton);
        sendMouse(handles, QEvent::MouseButtonRelease, QPoint(-45, 150), Qt::NoButton);
        QCOMPARE(panel->width(), 530);
        QCOMPARE(panel->geometry().right(), right);
        QVERIFY(panel->autoHeight());
        QVERIFY(manual.isEmpty());

        // The bottom band: manual height from now on, reported once.
        const int bottomY = panel->height() - 5;
        // The press is 5 above the bottom. A 60 px drag down turns 280 into 340, switches auto
        // height off and fires onManualHeight once. Neither drag clicks the button.
        sendMouse(handles, QEvent::MouseButtonPress, QPoint(200, bottomY), Qt::LeftButton);
        sendMouse(handles, QEvent::MouseMove, QPoint(200, bottomY + 60), Qt::LeftButton);
        sendMouse(handles, QEvent::MouseButtonRelease, QPoint(200, bottomY + 60), Qt::NoButton);
        QCOMPARE(panel->height(), 340);
        QVERIFY(!panel->autoHeight());
        QCOMPARE(manual.size(), 1);
        QCOMPARE(clicked.size(), 1);
    }

    // Put down partly off its screen (the window manager's drag), the panel comes back whole
    // once the drag has ended; not while a button is still held, however long it rests.
    void aDraggedPanelEndsWholeOnItsScreen()
    {
        Fixture f;
        // A second 1280×800 screen to the right of the main one, with no inset at its top.
        f.screens.append({QStringLiteral("right"), QRectF(1440, 0, 1280, 800), QRectF(1440, 0, 1280, 800)});
        auto panel = f.make();
        panel->configure(true, false);
        panel->reveal();
        const auto whole = [&](const QRectF& visible) { return visible.contains(QRectF(panel->geometry())); };

        // Mostly on the right screen, past its bottom edge, the button still down.
        f.buttons = true;
        // While a button is held the panel stays where it was put, even after a second.
        panel->move(2300, 650);
        f.clock->advance(1000);
        QCOMPARE(panel->pos(), QPoint(2300, 650));
        f.buttons = false;
        // 250 ms after release the panel is pulled fully inside the right screen and at least 12
        // from its right edge.
        f.clock->advance(250);
        QTRY_VERIFY(whole(f.screens[1].visible));
        QVERIFY(panel->geometry().right() <= 1440 + 1280 - 12);

        // Across the screens' border: onto the one holding most of it, whole.
        panel->move(1440 - 400, 100);
        // At x 1040 the 480-wide panel has 400 px on the main screen and 80 on the right, so it
        // settles whole on the main screen.
        f.clock->advance(250);
        QTRY_VERIFY(whole(f.screens[0].visible));

        // The screen it is on goes away: onto the remaining one.
        panel->move(1900, 100);
        // At x 1900 it lies wholly on the right screen. When that screen goes, screensChanged
        // moves it onto the main one at once.
        f.clock->advance(250);
        QTRY_VERIFY(whole(f.screens[1].visible));
        f.screens.removeLast();
        panel->screensChanged();
        QVERIFY(whole(f.screens[0].visible));
        panel->stopWatching();
    }

    // A width the user gave it before: kept within the panel's limits, against the right edge
    // it had, and the panel stays on its screen.
    void aHandSetWidthKeepsTheRightEdgeAndTheScreen()
    {
        // Restoring a stored width clamps it between the panel's minimum and maximum and keeps the
        // right edge. These calls must not fire onManualWidth.
        Fixture f;
        auto panel = f.make();
        int widths = 0;
        panel->onManualWidth = [&] { ++widths; };
        const int right = panel->geometry().right();
        panel->setManualWidth(620);
        QCOMPARE(panel->width(), 620);
        QCOMPARE(panel->geometry().right(), right);
        panel->setManualWidth(5000);
        QCOMPARE(panel->width(), int(panel->panelMaximumSize().width()));
        panel->setManualWidth(10);
        QCOMPARE(panel->width(), int(panel->panelMinimumSize().width()));
        QCOMPARE(widths, 0); // restoring is no new choice

        // Sized wider than the screen allows where it stands: back on the screen, reported.
        panel->setFrame(QRect(QPoint(1440 - 300, 100), QSize(650, panel->height())));
        // A 650-wide frame starting 300 from the screen's right edge sticks out 350 px. Finishing
        // the resize brings it back on screen at width 650 and reports one manual width.
        panel->userFinishedResize(false, true);
        QVERIFY(f.screens[0].visible.contains(QRectF(panel->geometry())));
        QCOMPARE(panel->width(), 650);
        QCOMPARE(widths, 1);
        panel->stopWatching();
    }

    // One edge gives a straight resize pointer and two give a diagonal one: FDiag for top-left or
    // bottom-right, BDiag for top-right or bottom-left.
    void cornerAndBandPointers()
    {
        using OverlayLayout::Edge;
        QCOMPARE(OverlayResizeView::cursorFor(Edge::left), Qt::SizeHorCursor);
        QCOMPARE(OverlayResizeView::cursorFor(Edge::top), Qt::SizeVerCursor);
        QCOMPARE(OverlayResizeView::cursorFor(Edge::left | Edge::top), Qt::SizeFDiagCursor);
        QCOMPARE(OverlayResizeView::cursorFor(Edge::right | Edge::bottom), Qt::SizeFDiagCursor);
        QCOMPARE(OverlayResizeView::cursorFor(Edge::right | Edge::top), Qt::SizeBDiagCursor);
        QCOMPARE(OverlayResizeView::cursorFor(Edge::left | Edge::bottom), Qt::SizeBDiagCursor);
    }

    // Only a finished resize passed true turns auto height off and fires onManualHeight, once.
    void horizontalResizeKeepsAutoHeight()
    {
        Fixture f;
        auto panel = f.make();
        int manual = 0;
        panel->onManualHeight = [&] { ++manual; };
        panel->userFinishedResize(false);
        QVERIFY(panel->autoHeight());
        panel->userFinishedResize(true);
        QVERIFY(!panel->autoHeight());
        QCOMPARE(manual, 1);
        // With auto height off, content heights no longer resize the panel.
        panel->reveal();
        const int height = panel->height();
        panel->contentHeightChanged(600);
        f.clock->advance(120);
        // With auto height off, a content height of 600 leaves the panel's height unchanged after
        // 120 ms.
        QCOMPARE(panel->height(), height);
    }

    // applySettings passes on auto height, edge hiding and capture exclusion. Turning edge hiding
    // on docks the panel at once, and turning it off shows it again.
    void settingsChangesReachThePanel()
    {
        Fixture f;
        auto panel = f.make();
        QList<Status> reported;
        panel->onCaptureProtectionChanged = [&](Status status) { reported.append(status); };
        AppSettings settings;
        settings.overlayAutoHeight = false;
        settings.overlayEdgeHide = true;
        settings.excludeOverlayFromCapture = true;
        panel->applySettings(settings);
        QVERIFY(!panel->autoHeight());
        QVERIFY(panel->edgeHide() && panel->edgeHidden());
        QCOMPARE(reported.last(), Status::failed(WindowCaptureProtection::unsupported));
        settings.overlayEdgeHide = false;
        settings.excludeOverlayFromCapture = false;
        panel->applySettings(settings);
        QVERIFY(panel->isVisible() && !panel->edgeHide());
        QCOMPARE(reported.last(), Status::disabled());
    }

    // The header calls startMove on a left press only while the panel is undocked. Right presses
    // and presses while docked do not, yet each press is accepted.
    void theHeaderDragsOnlyWhileUndocked()
    {
        Fixture f;
        int moves = 0;
        f.startMove = [&moves](QWindow&) { ++moves; };
        auto panel = f.make();
        auto* content = new QWidget;
        auto* header = new OverlayHeaderDragView(content);
        header->setGeometry(0, 0, 480, 40);
        panel->setContent(content);
        panel->reveal();
        const auto press = [&](Qt::MouseButton button) {
            QMouseEvent event(QEvent::MouseButtonPress, QPointF(100, 20),
                              QPointF(header->mapToGlobal(QPoint(100, 20))), button, button, Qt::NoModifier);
            QApplication::sendEvent(header, &event);
            // Presses on the header never reach what is below it.
            QVERIFY(event.isAccepted());
        };
        press(Qt::LeftButton);
        QCOMPARE(moves, 1);
        press(Qt::RightButton);
        QCOMPARE(moves, 1);
        // Reduced motion makes docking hide without a fade.
        MotionPreference::shared().setOverride(true);
        panel->configure(true, true);
        QVERIFY(!panel->isMovableByBackground());
        // Docked, the panel keeps to the edge: a drag moves nothing.
        press(Qt::LeftButton);
        QCOMPARE(moves, 1);
        panel->configure(true, false);
        press(Qt::LeftButton);
        QCOMPARE(moves, 2);
    }
};

// QTEST_MAIN here creates a QApplication, which the widgets, cursors and mouse events need.
QTEST_MAIN(OverlayWindowTest)
#include "tst_overlaywindow.moc"
