/*
 * A Qt Test suite for the analysis performance card and its metrics. It checks that the figures
 * row switches to a compact layout when narrow, and that new settings update the same number
 * widget and tier glyph. It also covers the glyph's clock-driven transition and its reduced-motion
 * skip, plus the placement and contrast of the details pop-over. Each test installs its rows with
 * a ScopedTable and builds settings that resolve to one of those rows. Children are found by
 * object name. A Motion guard pins the shared motion preference for the test's scope.
 */
#include "support/AnalysisFixtures.h"
#include "support/Contrast.h"

#include "core/AnalysisConfigurations.h"
#include "history/AnalysisMetricIcon.h"
#include "history/AnalysisMetrics.h"
#include "history/AnalysisPerformanceCard.h"
#include "support/Clock.h"
#include "ui/MotionPreference.h"
#include "ui/PopoverFrame.h"
#include "ui/StaggeredBlurNumber.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Copies the service, model and processing from the row. The effort is fixed at low to match rows
// built by row(), whose thinking is low, so a test using another thinking level sets
// reasoningEffort itself, as newSettingsMoveTheFiguresInPlace does.
AppSettings settingsFor(const AnalysisConfiguration& row)
{
    AppSettings settings;
    settings.language = AppLanguage::english;
    settings.reasoningService = row.service;
    settings.reasoningModel = row.model;
    settings.reasoningEffort = QStringLiteral("low");
    settings.openAIProcessing = row.processing;
    return settings;
}

// Every row built here has id 1, so a table holding two of them must give the second another id,
// as the slow row does.
AnalysisConfiguration row(const QString& ttft, const QString& speed)
{
    AnalysisConfiguration out =
        referenceRow(1, ReasoningService::separateOpenAI, QStringLiteral("gpt-6-sol"), AnalysisThinking::low);
    out.ttft = ttft;
    out.speed = speed;
    return out;
}

template <typename T>
T* find(QWidget& root, const QString& name)
{
    // qFatal stops the whole run, so a renamed object name fails loudly rather than through a null
    // dereference further on.
    T* widget = root.findChild<T*>(name);
    if (!widget)
        qFatal("no %s", qPrintable(name));
    return widget;
}

// Scoped override: the destructor clears it with nullopt so the next test sees the shared
// preference unforced again, whatever this one set.
struct Motion {
    explicit Motion(bool reduce) { MotionPreference::shared().setOverride(reduce); }
    ~Motion() { MotionPreference::shared().setOverride(std::nullopt); }
};

} // namespace

class PerformanceCardTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void narrowWidthStacksEveryFigure()
    {
        AnalysisConfigurations::ScopedTable table({row(QStringLiteral("0.9"), QStringLiteral("120"))});
        AnalysisPerformanceCard card(settingsFor(row(QStringLiteral("0.9"), QStringLiteral("120"))));
        // At 900 pixels the card is wide enough for the wide row, which the next check relies on.
        card.resize(900, 200);
        card.show();
        auto* metrics = find<AnalysisMetrics>(card, QStringLiteral("analysis-performance"));
        QVERIFY(!metrics->isCompact());
        auto* latency = find<QWidget>(card, QStringLiteral("analysis-latency"));
        auto* speed = find<QWidget>(card, QStringLiteral("analysis-speed"));
        auto* price = find<QWidget>(card, QStringLiteral("analysis-price-box"));
        QCOMPARE(latency->y(), speed->y()); // side by side

        // The card may be narrower than the wide row; then price goes under latency and speed.
        QVERIFY(card.minimumSizeHint().width() < metrics->wideWidth());
        // Forty pixels under the wide width forces compact mode; QTRY waits for the relayout that
        // follows the resize.
        card.resize(metrics->wideWidth() - 40, 300);
        QTRY_VERIFY(metrics->isCompact());
        QTRY_VERIFY(price->y() > latency->y() + latency->height());
        QCOMPARE(latency->y(), speed->y());
        for (QWidget* figure : {latency, speed, price})
            QVERIFY(figure->isVisible() && figure->width() > 0);
        QVERIFY(find<QWidget>(card, QStringLiteral("analysis-latency-value"))->isVisible());
        // Widening again must undo compact mode, so the switch works in both directions.
        card.resize(900, 300);
        QTRY_VERIFY(!metrics->isCompact());
    }

    void newSettingsMoveTheFiguresInPlace()
    {
        // Motion is forced on so that the settings change below starts the glyph's transition
        // instead of jumping.
        Motion motion(false);
        const AnalysisConfiguration fast = row(QStringLiteral("0.9"), QStringLiteral("120"));
        AnalysisConfiguration slow = row(QStringLiteral("4.2"), QStringLiteral("40"));
        slow.id = 2;
        slow.thinking = AnalysisThinking::high;
        AnalysisConfigurations::ScopedTable table({fast, slow});
        AnalysisMetrics metrics(settingsFor(fast));
        metrics.resize(900, 200);
        metrics.show();
        auto* number = find<StaggeredBlurNumber>(metrics, QStringLiteral("analysis-latency-value"));
        auto* icon = find<QWidget>(metrics, QStringLiteral("analysis-latency"))->findChild<AnalysisMetricIcon*>();
        QCOMPARE(number->number(), QStringLiteral("0.9"));
        QCOMPARE(icon->tier(), AnalysisMetricTier::fast);
        // The manual clock is installed before the change, so the transition starts at progress 0
        // and moves only when advanced.
        auto clock = std::make_shared<ManualClock>();
        icon->setClock(clock);

        AppSettings next = settingsFor(slow);
        next.reasoningEffort = QStringLiteral("high");
        metrics.setSettings(next);
        // The same number and glyph change their value, with the glyph's transition running.
        QCOMPARE(find<StaggeredBlurNumber>(metrics, QStringLiteral("analysis-latency-value")), number);
        QCOMPARE(number->number(), QStringLiteral("4.2"));
        QCOMPARE(icon->tier(), AnalysisMetricTier::slow);
        QVERIFY(icon->isAnimating());
        QCOMPARE(icon->progress(), 0.0);
        // The transition ends by 250 ms, so halfway through, a linear curve would give exactly
        // 0.5; more than 0.5 shows the easing runs ahead early on.
        clock->advance(125);
        QVERIFY(icon->progress() > 0.5 && icon->progress() < 1);
        clock->advance(125);
        QVERIFY(!icon->isAnimating());
        QCOMPARE(icon->progress(), 1.0);
    }

    void reducedMotionChangesTheGlyphAtOnce()
    {
        // Reduced motion is forced, so each tier change must land at full progress with no
        // animation.
        Motion motion(true);
        QWidget host;
        auto* icon = new AnalysisMetricIcon(&host);
        host.show();
        QVERIFY(!icon->isVisible()); // no tier draws nothing
        icon->setTier(AnalysisMetricTier::fast, QStringLiteral("Fast"), QStringLiteral("rule"));
        QVERIFY(icon->isVisible());
        icon->setTier(AnalysisMetricTier::slow, QStringLiteral("Slow"), QStringLiteral("rule"));
        QVERIFY(!icon->isAnimating());
        QCOMPARE(icon->progress(), 1.0);
        // The tooltip is the label and the rule joined by a newline.
        QCOMPARE(icon->toolTip(), QStringLiteral("Slow\nrule"));
        // Clearing the tier hides the glyph and empties its accessible name, so nothing stale is
        // announced.
        icon->setTier(std::nullopt, {}, {});
        QVERIFY(!icon->isVisible());
        QVERIFY(icon->accessibleName().isEmpty());
    }

    void aLostTierFadesOutThenHides()
    {
        Motion motion(false);
        QWidget host;
        auto* icon = new AnalysisMetricIcon(&host);
        host.show();
        // Steady tier is set while motion is on, then the clock is swapped in so the fade-out
        // below is driven by hand.
        icon->setTier(AnalysisMetricTier::steady, QStringLiteral("Moderate speed"), QStringLiteral("rule"));
        auto clock = std::make_shared<ManualClock>();
        icon->setClock(clock);
        icon->setTier(std::nullopt, {}, {});
        QVERIFY(icon->isVisible() && icon->isAnimating());
        // 300 ms passes the 250 ms transition; QTRY lets the hide arrive through the event loop.
        clock->advance(300);
        QTRY_VERIFY(!icon->isVisible());
    }

    void detailsPointAtTheirButton()
    {
        AnalysisConfigurations::ScopedTable table({row(QStringLiteral("0.9"), QStringLiteral("120"))});
        QWidget window;
        auto* metrics = new AnalysisMetrics(settingsFor(row(QStringLiteral("0.9"), QStringLiteral("120"))), &window);
        window.resize(700, 200);
        const QRect screen = window.screen()->availableGeometry();
        // One pass puts the window at the screen's top and one 220 pixels above its bottom, so the
        // pop-over is tried where it has room below and where it may have to open above.
        for (int top : {screen.top(), screen.bottom() - 220}) {
            window.move(screen.left() + 20, top);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            metrics->showDetails();
            PopoverFrame* details = metrics->details();
            QVERIFY(details && details->isVisible());
            QCOMPARE(details->width(), 390);
            auto* button = find<QPushButton>(*metrics, QStringLiteral("analysis-reference-details"));
            const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
            const QRect popover = details->geometry();
            // The arrow's edge tells which side the pop-over opened on, and so which gap to the
            // button to check.
            if (details->arrowEdge() == PopoverFrame::Edge::bottom)
                QVERIFY(popover.bottom() < anchor.top());
            else
                QVERIFY(popover.top() > anchor.bottom());
            QVERIFY(screen.contains(popover.topLeft()) && popover.right() <= screen.right());
            // The arrow's global x must sit within one pixel of the button's centre.
            QVERIFY(qAbs(details->mapToGlobal(QPoint(details->arrowX(), 0)).x() - anchor.center().x()) <= 1);
            details->close();
            // Closing the pop-over must clear details(); QTRY allows that to happen after the
            // event loop runs.
            QTRY_VERIFY(!metrics->details());
        }
    }

    // One light and one dark window palette, so the fill and contrast checks run against both.
    void detailsReadOnTheirWindowsColours_data()
    {
        QTest::addColumn<QPalette>("window");
        QTest::newRow("light window") << Theme::lightPalette(QColor(0xf6, 0xf6, 0xf8));
        QTest::newRow("dark window") << Theme::darkDesktopPalette();
    }

    // The pop-over, a window of its own, is filled with the colour of the window its card is
    // in, though the part the card sits on clears its own fill, and every text and link on it
    // reads at 4.5:1 on that fill.
    void detailsReadOnTheirWindowsColours()
    {
        QFETCH(QPalette, window);
        AnalysisConfigurations::ScopedTable table({row(QStringLiteral("0.9"), QStringLiteral("120"))});
        QWidget host;
        host.setPalette(window);
        // This child clears its own fill; the pop-over must still take the host window's colour,
        // not transparency.
        auto* clear = new QWidget(&host);
        QPalette see = clear->palette();
        see.setColor(QPalette::Window, Qt::transparent);
        clear->setPalette(see);
        auto* metrics = new AnalysisMetrics(settingsFor(row(QStringLiteral("0.9"), QStringLiteral("120"))), clear);
        clear->resize(700, 200);
        host.resize(700, 200);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        metrics->showDetails();
        PopoverFrame* details = metrics->details();
        QVERIFY(details && details->isVisible());
        const QColor fill = details->palette().color(QPalette::Window);
        QCOMPARE(fill, window.color(QPalette::Window));
        QStringList faint;
        int texts = 0;
        for (QWidget* text : details->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(text);
            const auto* link = qobject_cast<QAbstractButton*>(text);
            if (!label && !link)
                continue;
            ++texts;
            // Buttons are read by ButtonText and labels by WindowText, the roles each draws with.
            const QColor ink = text->palette().color(link ? QPalette::ButtonText : QPalette::WindowText);
            if (const qreal ratio = contrast(ink, fill); ratio < 4.5)
                faint << QStringLiteral("\"%1\" at %2:1").arg(label ? label->text() : link->text(), QString::number(ratio, 'f', 2));
        }
        // More than five texts must be found, so an empty or wrongly built pop-over cannot pass
        // the contrast check by having nothing to test.
        QVERIFY(texts > 5);
        // On failure the message lists every faint text with its ratio.
        QVERIFY2(faint.isEmpty(), qPrintable(faint.join(QStringLiteral("; "))));
        details->close();
    }
};

QTEST_MAIN(PerformanceCardTest)
#include "tst_performancecard.moc"
