// The answer model's sources and pricing details, the pop-over of the setup guide's answer-service
// step (the shell assembled as the program assembles it) and of the analysis card, on the
// harness's X server as a user meets it on a desktop without a compositing manager: openbox in
// its shipped configuration, clicks through the X server and the screen read back from it. The
// pop-over is drawn opaque in the colours of the window it belongs to, under a light and a dark
// desktop palette, and every text on it stands out from its fill at 4.5:1 or more.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/AnalysisConfigurations.h"
#include "core/AppSettings.h"
#include "core/CredentialVault.h"
#include "core/OnboardingState.h"
#include "history/AnalysisMetrics.h"
#include "history/AnalysisMetricsRules.h"
#include "history/AnalysisPerformanceCard.h"
#include "onboarding/OnboardingView.h"
#include "overlay/OverlayWindow.h"
#include "stores/OnboardingStore.h"
#include "support/AnalysisFixtures.h"
#include "support/DefaultsStore.h"
#include "support/MemoryKeyring.h"
#include "support/Contrast.h"
#include "support/Services.h"
#include "support/TempHome.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"
#include "ui/AppStyle.h"
#include "ui/PopoverFrame.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

// Last: Xlib's macros would rename what Qt's headers declare.
#include "support/X11Screen.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

using namespace cw;
using namespace cw::test;

namespace {

void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

void key(const QString& name) { xdotool({QStringLiteral("key"), name}); }

// Clicks where the control is once the pointer rests on it.
void click(const QWidget* widget)
{
    QPoint at(-1, -1);
    const bool arrived = QTest::qWaitFor(
        [widget, &at] {
            const QPoint centre = widget->mapToGlobal(widget->rect().center());
            if (centre != at) {
                at = centre;
                xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
                return false;
            }
            return QCursor::pos() == at && QApplication::widgetAt(at) == widget;
        },
        5000);
    if (!arrived)
        qWarning("the pointer did not come to rest on %s", qPrintable(widget->objectName()));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// The pop-over open on screen now, if any.
PopoverFrame* openDetails()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<PopoverFrame*>(widget); frame && frame->isVisible())
            return frame;
    return nullptr;
}

QRect onScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// The colour most of the image's pixels have, and how many of them are black.
struct Fill {
    QRgb colour = 0;
    double share = 0;
    double black = 0;
};
Fill fillOf(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    Fill out;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(out.colour, most) = std::pair(it.key(), it.value());
    const double total = std::max<qsizetype>(1, qsizetype(image.width()) * image.height());
    out.share = most / total;
    out.black = counts.value(qRgb(0, 0, 0)) / total;
    return out;
}

QString grabFolder() { return QStringLiteral(QT_TESTCASE_BUILDDIR "/x11-grabs"); }

} // namespace

class DetailsPopoverX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    X11WindowManager m_windowManager;
    std::shared_ptr<MemoryKeyring> m_keyring = std::make_shared<MemoryKeyring>();
    std::unique_ptr<CredentialVault> m_vault;
    std::unique_ptr<AppShell> m_shell;
    std::unique_ptr<AnalysisConfigurations::ScopedTable> m_table;
    AppSettings m_settings;

    // The guide on the answer-service step, in front with the keyboard; its details button.
    QPushButton* guideButton(QPointer<QWidget>& guide)
    {
        m_shell->openOnboarding();
        guide = m_shell->windows().onboardingWindow();
        if (!guide)
            return nullptr;
        AppWindows::bringForward(guide);
        if (!QTest::qWaitFor([&guide] { return QApplication::activeWindow() == guide; }, 10000))
            return nullptr;
        OnboardingStore& store = m_shell->coordinator().onboarding();
        OnboardingState state = store.state();
        state.step = OnboardingStep::analysis;
        store.setState(state);
        auto* view = static_cast<OnboardingView*>(guide.data());
        QPushButton* button = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            button = nullptr;
            for (QPushButton* candidate : guide->findChildren<QPushButton*>(QStringLiteral("analysis-reference-details")))
                if (candidate->isVisible())
                    button = candidate;
            return button && !view->isChangingPage();
        });
        return shown ? button : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is missing (scripts/setup installs it)");
        m_windowManager.start();
        QVERIFY2(m_windowManager.running(), "no window manager runs: openbox did not start");
        m_home = std::make_unique<TempHome>();
        // The answer model has reference figures with a source, and a price: links on both.
        m_settings.language = AppLanguage::english;
        m_settings.reasoningService = ReasoningService::sharedOpenAI;
        m_table = std::make_unique<AnalysisConfigurations::ScopedTable>(QList<AnalysisConfiguration>{
            referenceRow(1, ReasoningService::sharedOpenAI, m_settings.reasoningModel, AnalysisThinking::low)});
        {
            const AnalysisMetricsRules rules(m_settings);
            QVERIFY(rules.row() && rules.price());
        }
        {
            DefaultsStore defaults;
            m_settings.save(defaults);
        }
        m_vault = std::make_unique<CredentialVault>(m_keyring, DefaultsStore::standardSuite, std::nullopt);
        QApplication::setApplicationName(QStringLiteral("Cuewright"));
        AppStyle::install(*qApp);
        QApplication::setQuitOnLastWindowClosed(false);
        AppShell::Options options;
        options.configureCoordinator = [this](AppCoordinator::Options& o) { o.vault = m_vault.get(); };
        m_shell = std::make_unique<AppShell>(options);
        m_shell->launch(nullptr);
        QCOMPARE(m_shell->coordinator().settings().reasoningService, ReasoningService::sharedOpenAI);
        // The panel stays on top of everything: out of the way of what is read from the screen.
        m_shell->overlay()->tuckAway(false);
    }

    void cleanupTestCase() { m_shell.reset(); }

    void drawnOpaqueAndReadable_data()
    {
        QTest::addColumn<bool>("guide");
        QTest::addColumn<bool>("dark");
        QTest::newRow("guide, light desktop") << true << false;
        QTest::newRow("guide, dark desktop") << true << true;
        QTest::newRow("card, light desktop") << false << false;
        QTest::newRow("card, dark desktop") << false << true;
    }

    // Opened with a click, the pop-over shows on the X server filled with its window's own
    // colour (the guide's scroll view lets the guide's background through: a clear colour),
    // never black, and each of its texts, headings and links alike, reads at 4.5:1 on it.
    void drawnOpaqueAndReadable()
    {
        QFETCH(bool, guide);
        QFETCH(bool, dark);
        const QPalette desktop = QApplication::palette();
        if (dark)
            QApplication::setPalette(Theme::darkDesktopPalette());
        const auto restore = qScopeGuard([desktop] { QApplication::setPalette(desktop); });

        QPointer<QWidget> guideWindow;
        // The card in a window of History's look, as the tour shows it.
        std::unique_ptr<QWidget> cardWindow;
        QPushButton* button = nullptr;
        if (guide) {
            button = guideButton(guideWindow);
        } else {
            cardWindow = std::make_unique<QWidget>();
            AppStyle::setFixedPalette(cardWindow.get(), Theme::lightPalette(Qt::white));
            auto* layout = new QVBoxLayout(cardWindow.get());
            layout->setContentsMargins(20, 20, 20, 20);
            layout->addWidget(new AnalysisPerformanceCard(m_settings, cardWindow.get()));
            cardWindow->resize(640, 260);
            cardWindow->move(200, 400);
            AppWindows::bringForward(cardWindow.get());
            if (QTest::qWaitFor([&cardWindow] { return QApplication::activeWindow() == cardWindow.get(); }, 10000))
                button = cardWindow->findChild<QPushButton*>(QStringLiteral("analysis-reference-details"));
        }
        const auto close = qScopeGuard([&guideWindow] {
            if (guideWindow)
                guideWindow->close();
        });
        QVERIFY(button);
        const QColor window = button->window()->palette().color(QPalette::Window);
        QCOMPARE(window.alpha(), 255);

        click(button);
        PopoverFrame* details = nullptr;
        QTRY_VERIFY((details = openDetails()));
        QVERIFY(QTest::qWaitForWindowExposed(details));
        // The panel inside its rounded outline, where nothing but its fill and its texts show.
        const bool arrowBelow = details->arrowEdge() == PopoverFrame::Edge::bottom;
        const int inset = PopoverFrame::radius;
        const QRect panel = onScreen(details).adjusted(inset, inset + (arrowBelow ? 0 : PopoverFrame::arrowHeight), -inset,
                                                       -inset - (arrowBelow ? PopoverFrame::arrowHeight : 0));
        // The window manager leaves it where it was put: the arrow's tip on the button.
        const QRect anchor = onScreen(button);
        QTRY_VERIFY(arrowBelow ? details->geometry().bottom() + 1 == anchor.top()
                               : details->geometry().top() == anchor.bottom() + 1);
        QVERIFY(qAbs(details->mapToGlobal(QPoint(details->arrowX(), 0)).x() - anchor.center().x()) <= 1);
        QImage shown;
        Fill fill;
        // Drawn once the X server shows the window's colour as most of the panel.
        const bool drawn = QTest::qWaitFor(
            [&] {
                shown = screenPixels(panel);
                fill = fillOf(shown);
                return fill.colour == window.rgb() && fill.share > 0.5;
            },
            5000);
        QDir().mkpath(grabFolder());
        shown.save(grabFolder() + QStringLiteral("/details-%1-%2.png").arg(guide ? "guide" : "card", dark ? "dark" : "light"));
        QVERIFY2(drawn,
                 qPrintable(QStringLiteral("the panel is filled with %1 (%2% of it; %3% black), not its window's %4")
                                .arg(QColor(fill.colour).name())
                                .arg(qRound(fill.share * 100))
                                .arg(qRound(fill.black * 100))
                                .arg(window.name())));

        // Every text the screen shows whole (the harness's screen is low: the pop-over may run
        // past its edge): its strongest pixel against the fill.
        QStringList faint;
        int texts = 0;
        const QRect screen = details->screen()->geometry();
        for (QWidget* text : details->findChildren<QWidget*>()) {
            const auto* label = qobject_cast<QLabel*>(text);
            const auto* link = qobject_cast<QAbstractButton*>(text);
            if (!text->isVisible() || (!label && !link) || !screen.contains(onScreen(text)))
                continue;
            ++texts;
            const QImage pixels = screenPixels(onScreen(text));
            double strongest = 1;
            for (int y = 0; y < pixels.height(); ++y)
                for (int x = 0; x < pixels.width(); ++x)
                    strongest = std::max(strongest, contrast(pixels.pixel(x, y), fill.colour));
            if (strongest < 4.5)
                faint << QStringLiteral("\"%1\" at %2:1").arg(label ? label->text() : link->text()).arg(strongest, 0, 'f', 2);
        }
        QVERIFY(texts > 5);
        QVERIFY2(faint.isEmpty(), qPrintable(QStringLiteral("faint on %1: %2").arg(QColor(fill.colour).name(), faint.join(QStringLiteral("; ")))));

        key(QStringLiteral("Escape"));
        QTRY_VERIFY(!openDetails());
    }
};

QTEST_MAIN(DetailsPopoverX11Test)
#include "tst_detailspopover_x11.moc"
