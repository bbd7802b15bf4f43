// The docking rules and dwell times, driven by synthetic pointer positions and poll times.
#include "overlay/OverlayDocking.h"

#include <QTest>

using namespace cw;
using Action = OverlayDocking::Action;

namespace {

// One 1440 × 900 screen whose second rectangle starts 25 lower, leaving a top panel; x 1439 at mid
// height lies inside its right-edge strip, and (100, 800) is far from the docked frame 948..1428 ×
// 49..329 even with its 12 of slack.
const OverlayScreen mainScreen{QStringLiteral("main"), QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)};
const QPointF atEdge(1439, 400);
const QPointF farAway(100, 800);

// Carries the hover timers, the awaiting flag, the panel and the screens from poll to poll, so
// each test drives `update` the way the panel's timer does.
struct Poller {
    OverlayHoverState hover;
    bool awaiting = false;
    OverlayDocking::Panel panel;
    QList<OverlayScreen> screens{mainScreen};

    OverlayDocking::Decision poll(QPointF point, double now, bool interacting = false)
    {
        auto decision = OverlayDocking::update(hover, awaiting, panel, screens, point, now, interacting);
        // Apply it the way the panel does.
        if (decision.action == Action::reveal) {
            // A reveal shows the panel, holds it for 1.2 s and restarts both dwell timers, so the
            // time spent at the edge does not count towards tucking it away.
            panel.hiddenOrDocked = false;
            panel.holdUntil = now + 1.2;
            hover.reset();
        } else if (decision.action == Action::tuckAway) {
            panel.hiddenOrDocked = true;
            hover.reset();
        }
        return decision;
    }

    // Polls every 0.1 s from `from` until the action happens; the time it happened, or -1.
    double pollUntil(Action action, QPointF point, double from, double until, bool interacting = false)
    {
        // Times are computed as `from + i * 0.1` rather than summed, and the 1e-9 slack keeps the
        // last poll: 0.3 + 7 * 0.1 comes out a hair above 1.0.
        for (int i = 0; from + i * 0.1 <= until + 1e-9; ++i) {
            const double t = from + i * 0.1;
            if (poll(point, t, interacting).action == action)
                return t;
        }
        return -1;
    }
};

// Docked at x 948, so its right side sits 12 in from the screen's right edge at 1440, with edge
// hiding on.
Poller docked()
{
    Poller p;
    p.panel.edgeHide = true;
    p.panel.hiddenOrDocked = true;
    p.panel.frame = QRectF(948, 49, 480, 280);
    return p;
}

// Shown, with a hold ending at `holdUntil`; the default 0 means no hold at any poll time from 0
// on.
Poller visible(double holdUntil = 0)
{
    Poller p = docked();
    p.panel.hiddenOrDocked = false;
    p.panel.holdUntil = holdUntil;
    return p;
}

} // namespace

class OverlayDockingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The edge dwell lies between 0.1 and 0.16 s after the first sighting at 10.0, and the outside
    // dwell is 0.9 s: not at 20.89, yet at 20.9 after starting at 20.0.
    void dwellTimes()
    {
        OverlayHoverState hover;
        QVERIFY(!hover.shouldReveal(true, 10.0)); // a first sighting never qualifies
        QVERIFY(!hover.shouldReveal(true, 10.1));
        QVERIFY(hover.shouldReveal(true, 10.16));
        QVERIFY(!hover.shouldReveal(false, 10.2)); // leaving the edge starts over
        QVERIFY(!hover.edgeSince);
        QVERIFY(!hover.shouldHide(false, false, 20.0));
        QVERIFY(!hover.shouldHide(false, false, 20.89));
        QVERIFY(hover.shouldHide(false, false, 20.9));
        QVERIFY(!hover.shouldHide(true, false, 21.0));
        QVERIFY(!hover.outsideSince);
        // Starts an outside timer at 22.0, so the poll at 30.0 would be well past 0.9 s without
        // the interaction.
        hover.shouldHide(false, false, 22.0);
        QVERIFY(!hover.shouldHide(false, true, 30.0)); // interacting clears the time
        QVERIFY(!hover.outsideSince);
        hover.shouldReveal(true, 1);
        hover.shouldHide(false, false, 1);
        hover.reset();
        QVERIFY(!hover.edgeSince && !hover.outsideSince);
    }

    void revealNeedsTheEdgeForTwoPolls()
    {
        Poller p = docked();
        QCOMPARE(p.poll(atEdge, 0.0).action, Action::none);
        QCOMPARE(p.poll(atEdge, 0.1).action, Action::none); // 0.1 s < 0.16 s
        // Reveals at the third poll, 0.2 s after the first sighting; the second field is the index
        // of the screen in `screens`.
        QCOMPARE(p.poll(atEdge, 0.2), (OverlayDocking::Decision{Action::reveal, 0}));

        Poller away = docked();
        away.poll(atEdge, 0.0);
        away.poll(QPointF(1400, 400), 0.1); // left the strip
        // The sighting at 0.2 is a new first one, so the reveal comes at 0.4 rather than at 0.3.
        QCOMPARE(away.poll(atEdge, 0.2).action, Action::none);
        QCOMPARE(away.pollUntil(Action::reveal, atEdge, 0.3, 1.0), 0.4);
    }

    // The left screen's right edge is x 0, so x -1 is in its strip; the reveal names index 1, the
    // left screen's place in the list.
    void anyScreensRightEdgeRevealsOnThatScreen()
    {
        Poller p = docked();
        const OverlayScreen left{QStringLiteral("left"), QRectF(-1920, 0, 1920, 1080), QRectF(-1920, 0, 1920, 1080)};
        p.screens = {mainScreen, left};
        QCOMPARE(p.pollUntil(Action::reveal, QPointF(-1, 500), 0, 1), 0.2);
        // Docks the panel by hand and clears the timers the way a tuck would, so the next sighting
        // at 5.0 is a first one.
        p.panel.hiddenOrDocked = true;
        p.hover.reset();
        p.poll(QPointF(-1, 500), 5.0);
        QCOMPARE(p.poll(QPointF(-1, 500), 5.2), (OverlayDocking::Decision{Action::reveal, 1}));
    }

    void thePanelAreaAtTheTopNeverReveals()
    {
        Poller p = docked();
        // y 20 is above the visible frame's top at 25, in the top panel, so no poll over 3 s
        // reveals.
        QCOMPARE(p.pollUntil(Action::reveal, QPointF(1439, 20), 0, 3), -1.0);
    }

    void aRevealedPanelIsHeldThenTucked()
    {
        Poller p = docked();
        QCOMPARE(p.pollUntil(Action::reveal, atEdge, 0, 1), 0.2);
        // Hold for 1.2 s after the reveal, then 0.9 s outside: tucked at the next poll.
        const double tucked = p.pollUntil(Action::tuckAway, farAway, 0.3, 5);
        // The reveal at 0.2 holds until 1.4, and 0.9 s outside after that gives about 2.3.
        QVERIFY2(tucked > 2.2 && tucked < 2.45, qPrintable(QString::number(tucked)));
    }

    void thePointerInsideTheZoneKeepsThePanelUp()
    {
        Poller p = visible();
        // 12 around the frame counts as inside.
        QCOMPARE(p.pollUntil(Action::tuckAway, QPointF(940, 200), 0, 5), -1.0);
        // x 940 is 8 left of the frame at 948 and counts as inside; x 935 is 13 left, so the dwell
        // runs from 10.0 and tucks at 10.9.
        QCOMPARE(p.pollUntil(Action::tuckAway, QPointF(935, 200), 10, 12), 10.9);
    }

    void interactionKeepsThePanelUpIndefinitely()
    {
        Poller p = visible();
        QCOMPARE(p.pollUntil(Action::tuckAway, farAway, 0, 60, true), -1.0);
        // Once the interaction stops, the 0.9 s dwell starts over from 60.0.
        QCOMPARE(p.pollUntil(Action::tuckAway, farAway, 60, 62), 60.9);
    }

    void afterTheSetupGuideThePanelWaitsForTheFirstEntry()
    {
        Poller p = visible();
        p.awaiting = true;
        QCOMPARE(p.pollUntil(Action::tuckAway, farAway, 0, 30), -1.0);
        QVERIFY(p.awaiting);
        // (1000, 100) lies inside the frame; this first entry clears `awaiting` without acting,
        // and from then on the usual dwell applies: 30.2 + 0.9 = 31.1.
        QCOMPARE(p.poll(QPointF(1000, 100), 30.1).action, Action::none);
        QVERIFY(!p.awaiting);
        QCOMPARE(p.pollUntil(Action::tuckAway, farAway, 30.2, 32), 31.1);
    }

    void aTipFreezesTheVisiblePanelButNotTheEdge()
    {
        Poller shown = visible();
        shown.panel.guidanceActive = true;
        QCOMPARE(shown.pollUntil(Action::tuckAway, farAway, 0, 10), -1.0);
        // The same tip does not stop a docked panel from revealing at the usual 0.2.
        Poller hidden = docked();
        hidden.panel.guidanceActive = true;
        QCOMPARE(hidden.pollUntil(Action::reveal, atEdge, 0, 1), 0.2);
    }

    void theSetupGuideOrDockingOffFreezesEverything()
    {
        Poller guide = docked();
        guide.panel.setupWindowVisible = true;
        QCOMPARE(guide.pollUntil(Action::reveal, atEdge, 0, 3), -1.0);
        // With the setup window up, no edge sighting is even recorded.
        QVERIFY(!guide.hover.edgeSince);
        Poller visibleGuide = visible();
        visibleGuide.panel.setupWindowVisible = true;
        QCOMPARE(visibleGuide.pollUntil(Action::tuckAway, farAway, 0, 3), -1.0);
        Poller off = docked();
        off.panel.edgeHide = false;
        QCOMPARE(off.pollUntil(Action::reveal, atEdge, 0, 3), -1.0);
    }
};

QTEST_MAIN(OverlayDockingTest)
#include "tst_overlaydocking.moc"
