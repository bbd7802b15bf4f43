// The animated number: its slots, the staggered per-character transition, the timing curve,
// and the widget's reserved width, settling and reduced motion.
#include "ui/MotionPreference.h"
#include "ui/NumericBlurTransition.h"
#include "ui/StaggeredBlurNumber.h"
#include "support/Clock.h"

#include <QApplication>
#include <QTest>

using namespace cw;
using Slot = NumericBlurTransition::Slot;

namespace {

// Joins the slots into one string with each blank slot drawn as an underscore, so an expected
// layout such as "__7" can be written as plain text.
QString render(const QList<Slot>& slots)
{
    QString text;
    for (const Slot& slot : slots)
        text += slot ? *slot : QChar(u'_');
    return text;
}

// Collects the start time of every cell that is animating. A cell at rest has a non-finite start,
// so the result holds only the changed characters, in cell order.
QList<double> changedStarts(const NumericBlurTransition& transition)
{
    QList<double> starts;
    for (const auto& cell : transition.cells())
        if (std::isfinite(cell.start))
            starts.append(cell.start);
    return starts;
}

} // namespace

class NumberTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test forces motion on, so the result does not depend on the machine's setting. cleanup
    // drops the override so the shared preference does not carry into later tests.
    void init() { MotionPreference::shared().setOverride(false); }
    void cleanup() { MotionPreference::shared().setOverride(std::nullopt); }

    // The integer part is padded on the left with blanks up to places, and a longer one keeps
    // every digit. Only the first two dot-separated parts count: "1.2.3" with 3 places gives
    // blank, blank, 1, the point, then 2.
    void slotsOfNumbers_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("slots");
        QTest::newRow("short integer padded") << "7" << 3 << "__7";
        QTest::newRow("longer than places") << "1234" << 3 << "1234";
        QTest::newRow("third part ignored") << "1.2.3" << 3 << "__1.2";
        QTest::newRow("fraction") << "12.5" << 3 << "_12.5";
        QTest::newRow("empty") << "" << 2 << "__";
        QTest::newRow("trailing point keeps its slot") << "4." << 1 << "4.";
    }
    void slotsOfNumbers()
    {
        QFETCH(QString, number);
        QFETCH(int, places);
        QFETCH(QString, slots);
        QCOMPARE(render(NumericBlurTransition::slots(number, places)), slots);
    }

    // "12.5" becomes "_12.5" with 3 places. One changed digit starts at the update time; index 2
    // is the digit that went from 2 to 3.
    void changedCharactersStartOneAfterAnother()
    {
        NumericBlurTransition one(NumericBlurTransition::slots("12.5", 3));
        one.update(NumericBlurTransition::slots("13.5", 3), 100.0, false);
        QCOMPARE(changedStarts(one), QList<double>{100.0});
        QCOMPARE(one.cells().at(2).target, Slot(QChar(u'3')));

        // "_12.5" to "_98.7" changes slots 1, 2 and 4 but not the point. Their starts are 0.03 s
        // apart (100.0, 100.03, 100.06). Each lasts 0.25 s, so the transition still runs at 100.2
        // and is over by 100.31.
        NumericBlurTransition three(NumericBlurTransition::slots("12.5", 3));
        three.update(NumericBlurTransition::slots("98.7", 3), 100.0, false);
        const auto starts = changedStarts(three);
        QCOMPARE(starts.size(), 3);
        QCOMPARE(starts.at(0), 100.0);
        QVERIFY(qFuzzyCompare(starts.at(1), 100.03));
        QVERIFY(qFuzzyCompare(starts.at(2), 100.06));
        QVERIFY(three.isActive(100.2));
        QVERIFY(!three.isActive(100.06 + 0.25));
    }

    void aChangedShapeOrReducedMotionShowsAtOnce()
    {
        // "9.9" with 1 place has three slots and "10.0" has four. A change in slot count takes the
        // new text at once, with no start time and nothing active.
        NumericBlurTransition shape(NumericBlurTransition::slots("9.9", 1));
        shape.update(NumericBlurTransition::slots("10.0", 1), 5.0, false);
        QVERIFY(changedStarts(shape).isEmpty());
        QVERIFY(!shape.isActive(5.0));
        QCOMPARE(render([&] {
                     QList<Slot> s;
                     for (const auto& c : shape.cells())
                         s.append(c.target);
                     return s;
                 }()),
                 QStringLiteral("10.0"));

        // Passing true as the third argument of update skips the animation, and no cell keeps an
        // outgoing glyph.
        NumericBlurTransition reduced(NumericBlurTransition::slots("12.5", 3));
        reduced.update(NumericBlurTransition::slots("98.7", 3), 5.0, true);
        QVERIFY(!reduced.isActive(5.0));
        for (const auto& cell : reduced.cells())
            QVERIFY(cell.outgoing.isEmpty());
    }

    // glyphs(t) gives each drawn character with its opacity and blur. A settled cell gives a
    // single glyph that is opaque and sharp.
    void glyphsFadeAndBlur()
    {
        NumericBlurTransition transition(NumericBlurTransition::slots("1", 1));
        const auto& settled = transition.cells().at(0);
        QCOMPARE(settled.glyphs(0), (QList<NumericBlurTransition::Glyph>{{u'1', 1.0, 0.0}}));

        transition.update(NumericBlurTransition::slots("2", 1), 10.0, false);
        const auto& cell = transition.cells().at(0);
        // At its start only the old character shows, sharp and opaque.
        QCOMPARE(cell.glyphs(10.0), (QList<NumericBlurTransition::Glyph>{{u'1', 1.0, 0.0}}));
        // Half-way: the old one fading and blurring, the new one on top coming into focus.
        const auto middle = cell.glyphs(10.125);
        // At 10.125, half of the 0.25 s run, the two opacities add to 1. The incoming blur equals
        // its missing opacity times radius.
        QCOMPARE(middle.size(), 2);
        QCOMPARE(middle.at(0).character, QChar(u'1'));
        QCOMPARE(middle.at(1).character, QChar(u'2'));
        QVERIFY(qFuzzyCompare(middle.at(0).opacity + middle.at(1).opacity, 1.0));
        QVERIFY(middle.at(0).blur > 0 && middle.at(0).blur < NumericBlurTransition::radius);
        QVERIFY(qFuzzyCompare(middle.at(1).blur, (1 - middle.at(1).opacity) * NumericBlurTransition::radius));
        // At the end the outgoing glyph is gone (opacity 0 <= 0.001).
        QCOMPARE(cell.glyphs(10.25), (QList<NumericBlurTransition::Glyph>{{u'2', 1.0, 0.0}}));

        // A blank slot draws nothing.
        NumericBlurTransition blank(NumericBlurTransition::slots("", 1));
        QVERIFY(blank.cells().at(0).glyphs(0).isEmpty());
    }

    // An update during a run stores the glyphs as they look at that moment as the new outgoing
    // set. It then restarts the cell at the update time with the newest target.
    void aChangeDuringAnimationFreezesTheCurrentLook()
    {
        NumericBlurTransition transition(NumericBlurTransition::slots("1", 1));
        transition.update(NumericBlurTransition::slots("2", 1), 0.0, false);
        const auto before = transition.cells().at(0).glyphs(0.1);
        transition.update(NumericBlurTransition::slots("3", 1), 0.1, false);
        const auto& cell = transition.cells().at(0);
        QCOMPARE(cell.outgoing, before);
        QCOMPARE(cell.start, 0.1);
        QCOMPARE(cell.target, Slot(QChar(u'3')));
    }

    void easeOutCurve()
    {
        // easeOut clamps its input to 0..1 and maps NaN to 0. Over the range it never falls and
        // stays at or above the straight line.
        QCOMPARE(NumericBlurTransition::easeOut(-1), 0.0);
        QCOMPARE(NumericBlurTransition::easeOut(0), 0.0);
        QCOMPARE(NumericBlurTransition::easeOut(1), 1.0);
        QCOMPARE(NumericBlurTransition::easeOut(2), 1.0);
        QCOMPARE(NumericBlurTransition::easeOut(std::nan("")), 0.0);
        double previous = 0;
        for (int i = 1; i < 100; ++i) {
            const double y = NumericBlurTransition::easeOut(i / 100.0);
            QVERIFY(y >= previous);
            QVERIFY(y >= i / 100.0 - 1e-4); // an ease-out runs ahead of linear
            previous = y;
        }
        QVERIFY(std::abs(NumericBlurTransition::easeOut(0.5) - 0.6846) < 0.001);
    }

    void reservedWidthKeepsTheLayoutStill()
    {
        // The width is reserved for places digits, so "7" and "123" with 3 places are equally
        // wide. The seventh argument set to true gives a narrower widget.
        StaggeredBlurNumber seven("7", "$", "", 13, 3);
        StaggeredBlurNumber wide("123", "$", "", 13, 3);
        QCOMPARE(seven.sizeHint().width(), wide.sizeHint().width());
        StaggeredBlurNumber compact("7", "$", "", 13, 3, false, true);
        QVERIFY(compact.sizeHint().width() < seven.sizeHint().width());

        // Right-aligned: two blank positions before the 7; leading-aligned: the 7 first.
        QCOMPARE(seven.visibleGlyphs().size(), 3);
        QVERIFY(seven.visibleGlyphs().at(0).isEmpty());
        StaggeredBlurNumber leading("7", "$", "", 13, 3, true);
        QCOMPARE(leading.visibleGlyphs().size(), 1);
        QCOMPARE(leading.visibleGlyphs().at(0).at(0).character, QChar(u'7'));

        // The accessible name is the prefix, the number and the suffix joined with nothing added.
        QCOMPARE(seven.accessibleName(), QStringLiteral("$7"));
        StaggeredBlurNumber price("0.25", "$", " / 1M", 13, 2);
        QCOMPARE(price.accessibleName(), QStringLiteral("$0.25 / 1M"));
    }

    void animatesUntilTheLastCharacterSettles()
    {
        // ManualClock lets the test step time in milliseconds. The accessible name already reports
        // the new value while the glyphs animate.
        auto clock = std::make_shared<ManualClock>();
        StaggeredBlurNumber number("12.5", {}, {}, 13, 3);
        number.setClock(clock);
        number.setNumber("98.7");
        QVERIFY(number.isAnimating());
        QCOMPARE(number.accessibleName(), QStringLiteral("98.7"));
        // After 250 ms the third digit, which started 60 ms late, is still moving. Once 310 ms
        // have passed every cell has settled, its outgoing glyphs are cleared and its start is
        // non-finite again.
        clock->advance(250);
        QVERIFY(number.isAnimating()); // the third character started 0.06 s later
        clock->advance(60);
        QVERIFY(!number.isAnimating());
        for (const auto& cell : number.transition().cells()) {
            QVERIFY(cell.outgoing.isEmpty());
            QVERIFY(!std::isfinite(cell.start));
        }
    }

    void reducedMotionShowsEveryChangeAtOnce()
    {
        auto clock = std::make_shared<ManualClock>();
        StaggeredBlurNumber number("12.5", {}, {}, 13, 3);
        number.setClock(clock);
        // The override is set after construction, and setNumber reads it at once. Slot 1 therefore
        // shows '9' opaque and sharp with no animation.
        MotionPreference::shared().setOverride(true);
        number.setNumber("98.7");
        QVERIFY(!number.isAnimating());
        QCOMPARE(number.visibleGlyphs().at(1), (QList<NumericBlurTransition::Glyph>{{u'9', 1.0, 0.0}}));
    }
};

// QTEST_MAIN creates the application and runs each private slot in turn. The moc include supplies
// the meta-object code for this .cpp-only Q_OBJECT class.
QTEST_MAIN(NumberTextTest)
#include "tst_numbertext.moc"
