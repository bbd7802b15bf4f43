// The overlay's geometry rules as tables, in Qt's coordinates (y grows downwards).
#include "overlay/OverlayLayout.h"

#include <QTest>

using namespace cw;
using namespace cw::OverlayLayout;

// Registers `Edges` with the meta-type system, which `QTest::addColumn<Edges>` needs.
Q_DECLARE_METATYPE(cw::OverlayLayout::Edges)

class OverlayLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fittedFrames_data()
    {
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<bool>("docked");
        QTest::addColumn<qreal>("minimum");
        QTest::addColumn<QRectF>("expected");
        const QRectF large(0, 0, 2560, 1600);
        const QRectF laptop(0, 0, 1440, 900); // area: 12..1428 × 12..888
        // A 1200 wish on a large screen stops at 900; the next row's 800-high screen leaves
        // 12..788, so a top at 12 gets 776.
        QTest::newRow("a fit never exceeds 900") << QRectF(2056, 24, 480, 280) << 1200.0 << large << false << 240.0
                                                 << QRectF(2056, 24, 480, 900);
        QTest::newRow("a low screen limits the height") << QRectF(100, 12, 480, 280) << 1200.0
                                                        << QRectF(0, 0, 1440, 800) << false << 240.0
                                                        << QRectF(100, 12, 480, 776);
        // The area ends at 888, so a top at 588 keeps its place and the height shrinks to 300.
        QTest::newRow("the top stays, the height gives way") << QRectF(100, 588, 480, 280) << 500.0 << laptop << false
                                                             << 240.0 << QRectF(100, 588, 480, 300);
        QTest::newRow("a top above the area moves down") << QRectF(100, 0, 480, 280) << 280.0 << laptop << false
                                                         << 240.0 << QRectF(100, 12, 480, 280);
        // From a top at 800, only 88 is left below; the minimum 240 is kept by moving the top to
        // 888 − 240 = 648.
        QTest::newRow("too little room below moves the top up") << QRectF(100, 800, 480, 280) << 240.0 << laptop
                                                                << false << 240.0 << QRectF(100, 648, 480, 240);
        // Docking puts the right side on the area's right edge: 1428 − 480 = 948.
        QTest::newRow("docked against the right edge") << QRectF(100, 100, 480, 280) << 280.0 << laptop << true
                                                       << 240.0 << QRectF(948, 100, 480, 280);
        QTest::newRow("pulled back from the right") << QRectF(1200, 100, 480, 280) << 280.0 << laptop << false
                                                    << 240.0 << QRectF(948, 100, 480, 280);
        QTest::newRow("pulled back from the left") << QRectF(-50, 100, 480, 280) << 280.0 << laptop << false
                                                   << 240.0 << QRectF(12, 100, 480, 280);
        // The width is cut to the area's 1428 − 12 = 1416 and the left moves to 12.
        QTest::newRow("no wider than the area") << QRectF(0, 100, 2000, 280) << 280.0 << laptop << false << 240.0
                                                << QRectF(12, 100, 1416, 280);
        QTest::newRow("the minimum height wins over a smaller wish") << QRectF(100, 100, 480, 280) << 300.0 << laptop
                                                                     << false << 500.0 << QRectF(100, 100, 480, 500);
        QTest::newRow("a minimum below 240 counts as 240") << QRectF(100, 100, 480, 280) << 100.0 << laptop << false
                                                           << 100.0 << QRectF(100, 100, 480, 240);
        // The area runs 12..212, so even the minimum 240 is cut to 200.
        QTest::newRow("a tiny screen caps the minimum") << QRectF(100, 0, 480, 280) << 280.0 << QRectF(0, 0, 800, 224)
                                                        << false << 240.0 << QRectF(100, 12, 480, 200);
    }
    // `fitted` takes the frame, the wished height, the screen's visible rectangle, whether the
    // panel is docked and the minimum height.
    void fittedFrames()
    {
        QFETCH(QRectF, frame);
        QFETCH(qreal, height);
        QFETCH(QRectF, visible);
        QFETCH(bool, docked);
        QFETCH(qreal, minimum);
        QFETCH(QRectF, expected);
        QCOMPARE(fitted(frame, height, visible, docked, minimum), expected);
    }

    // The strip is the last 3 of the width, x 1437..1440 with both ends counted, and leaves 12 at
    // the top and bottom of the visible part: y 37..888.
    void rightEdgeStrip_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("atEdge");
        // A screen 1440 wide whose visible frame leaves 25 at the top for a panel: y 25..900.
        QTest::newRow("strip start") << QPointF(1437, 400) << true;
        QTest::newRow("screen edge") << QPointF(1440, 400) << true;
        QTest::newRow("just left of the strip") << QPointF(1436.9, 400) << false;
        QTest::newRow("beyond the screen") << QPointF(1440.1, 400) << false;
        QTest::newRow("top margin") << QPointF(1439, 37) << true;
        QTest::newRow("bottom margin") << QPointF(1439, 888) << true;
        QTest::newRow("above the top margin") << QPointF(1439, 36.9) << false;
        QTest::newRow("below the bottom margin") << QPointF(1439, 888.1) << false;
        QTest::newRow("in the top panel") << QPointF(1439, 10) << false;
    }
    void rightEdgeStrip()
    {
        QFETCH(QPointF, point);
        QFETCH(bool, atEdge);
        // The first rectangle is the whole screen and the second its visible part, which starts 25
        // down.
        QCOMPARE(atRightEdge(point, QRectF(0, 0, 1440, 900), QRectF(0, 25, 1440, 875)), atEdge);
    }

    void placementAndMinimum()
    {
        // The origin sits 24 in from the visible part's right and top: 1440 − 24 − 480 = 936 and
        // 25 + 24 = 49.
        QCOMPARE(topRightOrigin(QSizeF(480, 280), QRectF(0, 25, 1440, 875)), QPointF(936, 49));
        // The minimum is at least 240 and at most the second argument less 24 (900 gives 876, 250
        // gives 226).
        QCOMPARE(clampedMinimumHeight(200, 900), 240.0);
        QCOMPARE(clampedMinimumHeight(2000, 900), 876.0);
        QCOMPARE(clampedMinimumHeight(500, 900), 500.0);
        QCOMPARE(clampedMinimumHeight(300, 250), 226.0); // the upper bound wins on a low screen
    }

    // Each edge has a band 12 deep, and x 12 already counts as inside; a point less than 28 from
    // two edges, such as (20, 280), takes both even outside the bands, while (28, 5) gets only the
    // top.
    void handles_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<Edges>("expected");
        // A view of 480 × 300; y counts from the top.
        QTest::newRow("bottom-left corner") << QPointF(5, 295) << (Edge::left | Edge::bottom);
        QTest::newRow("corner square beyond the band") << QPointF(20, 280) << (Edge::left | Edge::bottom);
        QTest::newRow("left band") << QPointF(5, 150) << Edges(Edge::left);
        QTest::newRow("right band") << QPointF(475, 150) << Edges(Edge::right);
        QTest::newRow("bottom band") << QPointF(200, 295) << Edges(Edge::bottom);
        QTest::newRow("top band") << QPointF(200, 5) << Edges(Edge::top);
        QTest::newRow("top-right corner") << QPointF(470, 10) << (Edge::right | Edge::top);
        QTest::newRow("top-left corner") << QPointF(3, 3) << (Edge::left | Edge::top);
        QTest::newRow("bottom-right corner") << QPointF(479, 299) << (Edge::right | Edge::bottom);
        QTest::newRow("inside, near the left") << QPointF(27, 150) << Edges(Edge::none);
        QTest::newRow("inside, between band and corner") << QPointF(20, 150) << Edges(Edge::none);
        QTest::newRow("exactly 12 from the edge") << QPointF(12, 150) << Edges(Edge::none);
        QTest::newRow("exactly 28 along the top band") << QPointF(28, 5) << Edges(Edge::top);
        QTest::newRow("outside") << QPointF(-1, 150) << Edges(Edge::none);
        QTest::newRow("outside below") << QPointF(200, 301) << Edges(Edge::none);
    }
    void handles()
    {
        QFETCH(QPointF, point);
        QFETCH(Edges, expected);
        QCOMPARE(edges(point, QSizeF(480, 300)), expected);
    }

    // Starting from (100, 100, 480, 300), sizes stay between 400 × 240 and 700 × 1000, and the
    // edge opposite the handle stays put.
    void dragResizing_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<Edges>("handle");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("left edge outwards") << QPointF(-50, 0) << Edges(Edge::left) << QRectF(50, 100, 530, 300);
        // Moving the left edge 200 right would leave 280, so the width stops at 400 and the right
        // side stays at 580: x = 580 − 400 = 180.
        QTest::newRow("left edge to the minimum") << QPointF(200, 0) << Edges(Edge::left) << QRectF(180, 100, 400, 300);
        QTest::newRow("bottom edge down") << QPointF(0, 40) << Edges(Edge::bottom) << QRectF(100, 100, 480, 340);
        QTest::newRow("top edge up") << QPointF(0, -40) << Edges(Edge::top) << QRectF(100, 60, 480, 340);
        // The width 880 is cut to 700; the height 1100 is cut to 1000 with the bottom kept at 400,
        // so the top is −600.
        QTest::newRow("top-right corner to the maximum")
            << QPointF(400, -800) << (Edge::right | Edge::top) << QRectF(100, -600, 700, 1000);
        QTest::newRow("bottom edge to the minimum") << QPointF(0, -100) << Edges(Edge::bottom)
                                                    << QRectF(100, 100, 480, 240);
        // Only the right edge moves, so the 70 downwards is ignored.
        QTest::newRow("right edge leaves the height") << QPointF(30, 70) << Edges(Edge::right)
                                                      << QRectF(100, 100, 510, 300);
        QTest::newRow("no handle changes nothing") << QPointF(30, 70) << Edges(Edge::none) << QRectF(100, 100, 480, 300);
    }
    void dragResizing()
    {
        QFETCH(QPointF, delta);
        QFETCH(Edges, handle);
        QFETCH(QRectF, expected);
        QCOMPARE(resized(QRectF(100, 100, 480, 300), delta, handle, QSizeF(400, 240), QSizeF(700, 1000)), expected);
    }
};

QTEST_MAIN(OverlayLayoutTest)
#include "tst_overlaylayout.moc"
