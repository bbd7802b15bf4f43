// The answer model's sources and pricing details, the pop-over of the setup guide's answer-service
// step (the shell assembled as the program assembles it) and of the analysis card, on the
// harness's X server as a user meets it on a desktop without a compositing manager: openbox in
// its shipped configuration, keys and clicks through the X server, the screen read back from it
// and the accessibility bus read as a screen reader reads it.
// - The pop-over is drawn opaque in the colours of the window it belongs to, under a light and
//   a dark desktop palette, and every text on it stands out from its fill at 4.5:1 or more.
// - It takes the keyboard as it opens: a screen reader hears it as a dialog named by the button
//   that opened it and finds it among the program's windows with each of its texts; Tab reaches
//   its links, Return opens the one with the focus, and Escape closes it with the focus back on
//   that button.
// - It lies on the screen however low the screen is, its arrow on its button: where neither side
//   of the button has room for all of it, its texts scroll, and Tab brings each into view.
// - It closes as the keyboard leaves for another window, though the pointer rests on its button.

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
#include "support/ScreenReader.h"
#include "support/Services.h"
#include "support/TempHome.h"
#include "support/X11Pointer.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"
#include "ui/AppStyle.h"
#include "ui/PopoverFrame.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

// Last: Xlib's macros would rename what Qt's headers declare.
#include "support/X11Screen.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

using namespace cw;
using namespace cw::test;

namespace {

void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

void key(const QString& name) { xdotool({QStringLiteral("key"), name}); }

// The pop-over open on screen now, if any.
PopoverFrame* openDetails()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<PopoverFrame*>(widget); frame && frame->isVisible())
            return frame;
    return nullptr;
}

QRect onScreen(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// Where the X server has a window of the program: its place on the screen and its size.
QRect onServer(const QWidget* window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    ::Window child = 0;
    const auto id = ::Window(window->winId());
    const bool known = XGetWindowAttributes(display, id, &attributes)
        && XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XCloseDisplay(display);
    return known ? QRect(x, y, attributes.width, attributes.height) : QRect();
}

// The pop-over's texts and links, from its top down.
QList<QWidget*> textsOf(const PopoverFrame* details)
{
    QList<QWidget*> out;
    for (QWidget* text : details->findChildren<QWidget*>())
        if (text->isVisible() && (qobject_cast<QLabel*>(text) || qobject_cast<QAbstractButton*>(text)))
            out << text;
    std::sort(out.begin(), out.end(), [](const QWidget* a, const QWidget* b) { return onScreen(a).top() < onScreen(b).top(); });
    return out;
}

// Whether the pop-over shows the whole of a text of it: nothing around it cuts it off, and it
// lies on the screen.
bool shownWhole(const QWidget* text)
{
    return text->visibleRegion() == QRegion(text->rect()) && text->screen()->geometry().contains(onScreen(text));
}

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

// What a reader takes as the text of one line of the details: a link line "text <address>" is
// heard by its text.
QString heard(const QString& line)
{
    const qsizetype at = line.lastIndexOf(QStringLiteral(" <"));
    return line.endsWith(u'>') && at > 0 ? line.left(at) : line;
}

QString grabFolder() { return QStringLiteral(QT_TESTCASE_BUILDDIR "/x11-grabs"); }

// Where a window of another program goes: beside the guide, clear of the pop-over.
const QRect otherProgram(1180, 680, 90, 90);

QString textOf(const QWidget* text)
{
    if (const auto* label = qobject_cast<const QLabel*>(text))
        return label->text();
    const auto* link = qobject_cast<const QAbstractButton*>(text);
    return link ? link->text() : QString();
}

// Where the desktop would open a web address: the test keeps it.
class AddressCatcher : public QObject {
    Q_OBJECT

public:
    QUrl opened;
    Q_INVOKABLE void open(const QUrl& url) { opened = url; }
};

} // namespace

class DetailsPopoverX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    X11WindowManager m_windowManager;
    std::shared_ptr<MemoryKeyring> m_keyring = std::make_shared<MemoryKeyring>();
    std::unique_ptr<CredentialVault> m_vault;
    std::unique_ptr<AppShell> m_shell;
    std::unique_ptr<AnalysisConfigurations::ScopedTable> m_table;
    ScreenReader m_reader;
    AppSettings m_settings;
    QPointer<QWidget> m_guide;
    std::unique_ptr<QWidget> m_cardWindow;

    // The guide on the answer-service step, in front with the keyboard; its details button.
    QPushButton* guideButton()
    {
        m_shell->openOnboarding();
        m_guide = m_shell->windows().onboardingWindow();
        if (!m_guide)
            return nullptr;
        AppWindows::bringForward(m_guide);
        if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == m_guide; }, 10000))
            return nullptr;
        OnboardingStore& store = m_shell->coordinator().onboarding();
        OnboardingState state = store.state();
        state.step = OnboardingStep::analysis;
        store.setState(state);
        auto* view = static_cast<OnboardingView*>(m_guide.data());
        QPushButton* button = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            button = nullptr;
            for (QPushButton* candidate : m_guide->findChildren<QPushButton*>(QStringLiteral("analysis-reference-details")))
                if (candidate->isVisible())
                    button = candidate;
            return button && !view->isChangingPage();
        });
        return shown ? button : nullptr;
    }

    // The analysis card in a window of History's look, as the tour shows it, with its top edge
    // at `top`, in front with the keyboard; its details button.
    QPushButton* cardButton(int top)
    {
        m_cardWindow = std::make_unique<QWidget>();
        AppStyle::setFixedPalette(m_cardWindow.get(), Theme::lightPalette(Qt::white));
        auto* layout = new QVBoxLayout(m_cardWindow.get());
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(new AnalysisPerformanceCard(m_settings, m_cardWindow.get()));
        m_cardWindow->resize(640, 260);
        m_cardWindow->move(200, top);
        AppWindows::bringForward(m_cardWindow.get());
        if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == m_cardWindow.get(); }, 10000))
            return nullptr;
        return m_cardWindow->findChild<QPushButton*>(QStringLiteral("analysis-reference-details"));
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
        // A screen reader on the bus before the program starts: Qt's bridge looks whether
        // accessibility is on only once, as it starts.
        const QString fault = m_reader.start();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_reader.findProgram(), 10000);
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

    // Each test leaves the guide closed and the card's window gone.
    void cleanup()
    {
        m_cardWindow.reset();
        if (m_guide)
            m_guide->close();
        QTRY_VERIFY(!m_guide);
    }

    void cleanupTestCase()
    {
        m_reader.stop();
        m_shell.reset();
    }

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

        QPushButton* button = guide ? guideButton() : cardButton(400);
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

        // Every text it shows whole (the harness's screen is low: the rest is scrolled out of
        // sight): its strongest pixel against the fill.
        QStringList faint;
        int texts = 0;
        for (QWidget* text : textsOf(details)) {
            const auto* label = qobject_cast<QLabel*>(text);
            const auto* link = qobject_cast<QAbstractButton*>(text);
            if (!shownWhole(text))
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

    void closesOnAClickOutside_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("its window") << QStringLiteral("window");
        QTest::newRow("its button") << QStringLiteral("button");
        QTest::newRow("another program") << QStringLiteral("program");
        QTest::newRow("the desktop") << QStringLiteral("desktop");
    }

    // A click anywhere else closes it, as a pop-up closes: in its window, in another program's
    // window, on the bare desktop. A click on the button that opened it closes it and no more: it
    // does not open again.
    void closesOnAClickOutside()
    {
        QFETCH(QString, where);
        QPushButton* button = guideButton();
        QVERIFY(button);
        // Another program's window, on the screen's right edge beside the guide, below the pop-over.
        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto disconnect = qScopeGuard([display] { XCloseDisplay(display); });
        const QRect other = otherProgram;
        if (where == QLatin1String("program")) {
            XMapWindow(display, XCreateSimpleWindow(display, DefaultRootWindow(display), other.x(), other.y(),
                                                   unsigned(other.width()), unsigned(other.height()), 0, 0, 0xffffff));
            XFlush(display);
        }
        click(button);
        QPointer<PopoverFrame> details;
        QTRY_VERIFY((details = openDetails()));
        QTRY_VERIFY(details->isActiveWindow());

        // Whether the click's release has come: it would have opened the pop-over again by then.
        struct Releases : QObject {
            bool seen = false;
            bool eventFilter(QObject*, QEvent* event) override
            {
                seen = seen || event->type() == QEvent::MouseButtonRelease;
                return false;
            }
        } releases;
        qApp->installEventFilter(&releases);
        QPoint at;
        if (where == QLatin1String("button")) {
            click(button);
        } else {
            at = where == QLatin1String("window")    ? m_guide->mapToGlobal(QPoint(20, m_guide->height() - 20))
                 : where == QLatin1String("program") ? other.center()
                                                     : QPoint(4, 796);
            // Outside the pop-over: in the guide, or in no window of the program.
            QVERIFY(!details->geometry().contains(at));
            QCOMPARE(QApplication::widgetAt(at) && QApplication::widgetAt(at)->window() == m_guide,
                     where == QLatin1String("window"));
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                     QStringLiteral("1")});
        }
        QTRY_VERIFY(!details);
        if (where == QLatin1String("button") || where == QLatin1String("window"))
            QTRY_VERIFY(releases.seen);
        QVERIFY(!openDetails());
    }

    void fitsTheScreen_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("cut");
        // The guide's button is near the middle of the screen's 800 pixels: room for all of the
        // pop-over on neither side.
        QTest::newRow("guide, room on neither side") << QStringLiteral("guide") << true;
        QTest::newRow("card at the screen's top") << QStringLiteral("top") << false;
        QTest::newRow("card at the screen's bottom") << QStringLiteral("bottom") << false;
    }

    // However low the screen, the pop-over lies on it as the X server has it, the tip of its
    // arrow on its button: on a side with room for all of it, or else on the side with more
    // room, as tall as that room, its texts scrolling inside it. Tab round its links then brings
    // every text of it into view, the last ones too.
    void fitsTheScreen()
    {
        QFETCH(QString, where);
        QFETCH(bool, cut);
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QPushButton* button = where == QLatin1String("guide") ? guideButton()
                              : cardButton(where == QLatin1String("top") ? screen.top() + 20 : screen.bottom() - 280);
        QVERIFY(button);
        click(button);
        QPointer<PopoverFrame> details;
        QTRY_VERIFY((details = openDetails()));
        QTRY_VERIFY(details->isActiveWindow());

        const QRect anchor = onScreen(button);
        const bool arrowBelow = details->arrowEdge() == PopoverFrame::Edge::bottom;
        QRect placed;
        const bool touches = QTest::qWaitFor([&] {
            placed = onServer(details);
            return placed.size() == details->size()
                   && (arrowBelow ? placed.bottom() + 1 == anchor.top() : placed.top() == anchor.bottom() + 1);
        });
        const auto told = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QVERIFY2(touches, qPrintable(QStringLiteral("the pop-over is at %1, its button at %2").arg(told(placed), told(anchor))));
        QVERIFY2(screen.contains(placed),
                 qPrintable(QStringLiteral("the pop-over at %1 runs past the screen's %2").arg(told(placed), told(screen))));
        QVERIFY(qAbs(placed.x() + details->arrowX() - anchor.center().x()) <= 1);

        // The texts it shows whole as it opens, and then as Tab comes to each of its links.
        const QList<QWidget*> texts = textsOf(details);
        QVERIFY(texts.size() > 5);
        QList<QWidget*> unseen = texts;
        const auto look = [&] {
            unseen.removeIf([](QWidget* text) { return shownWhole(text); });
        };
        look();
        QVERIFY2(unseen.isEmpty() != cut, cut ? "all of it fits: the row shows nothing" : "it is cut though it fits");
        QWidget* first = nullptr;
        for (int press = 0; press <= texts.size(); ++press) {
            QWidget* at = QApplication::focusWidget();
            key(QStringLiteral("Tab"));
            QTRY_VERIFY(QApplication::focusWidget() != at);
            QWidget* stop = QApplication::focusWidget();
            QVERIFY(details->isAncestorOf(stop));
            if (stop == first)
                break;
            first = first ? first : stop;
            look();
        }
        QCOMPARE(QApplication::focusWidget(), first);
        QStringList missed;
        for (const QWidget* text : unseen)
            missed << textOf(text);
        QVERIFY2(unseen.isEmpty(), qPrintable(QStringLiteral("never shown whole: ") + missed.join(QStringLiteral(" | "))));

        key(QStringLiteral("Escape"));
        QTRY_VERIFY(!details);
    }

    void closesAsTheKeyboardLeaves_data()
    {
        QTest::addColumn<bool>("altTab");
        QTest::newRow("Alt+Tab") << true;
        QTest::newRow("another program's window activated") << false;
    }

    // The keyboard going to another window closes it, as it closes a pop-up, though the pointer
    // rests on its button (where a press closes it and no more); a click on the button opens it
    // again after that.
    void closesAsTheKeyboardLeaves()
    {
        QFETCH(bool, altTab);
        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto disconnect = qScopeGuard([display] { XCloseDisplay(display); });
        ::Window other = 0;
        if (!altTab) {
            other = XCreateSimpleWindow(display, DefaultRootWindow(display), otherProgram.x(), otherProgram.y(),
                                        unsigned(otherProgram.width()), unsigned(otherProgram.height()), 0, 0, 0xffffff);
            XMapWindow(display, other);
            XFlush(display);
        }
        QPushButton* button = guideButton();
        QVERIFY(button);
        click(button);
        QPointer<PopoverFrame> details;
        QTRY_VERIFY((details = openDetails()));
        QTRY_VERIFY(details->isActiveWindow());
        const auto onButton = [button] { return button->rect().contains(button->mapFromGlobal(QCursor::pos())); };
        QVERIFY(onButton());

        if (altTab)
            key(QStringLiteral("alt+Tab"));
        else
            xdotool({QStringLiteral("windowactivate"), QString::number(other)});
        QTRY_VERIFY(!details);
        QVERIFY(onButton());

        click(button);
        QTRY_VERIFY((details = openDetails()));
        QTRY_VERIFY(details->isActiveWindow());
        key(QStringLiteral("Escape"));
        QTRY_VERIFY(!details);
    }

    // Space on the details button opens the pop-over with the keyboard in it: the screen reader
    // hears a dialog named by the button, finds it among the program's windows and reads each of
    // its texts; Tab goes to its links, Return opens the one focused, and Escape closes it with
    // the focus back on the button. Keys go through the X server as a user types them.
    void keyboardAndScreenReaderEnterIt()
    {
        QPushButton* button = guideButton();
        QVERIFY(button);
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        m_reader.settle();
        m_reader.clear();

        key(QStringLiteral("space"));
        PopoverFrame* details = nullptr;
        QTRY_VERIFY((details = openDetails()));
        QTRY_VERIFY(details->isActiveWindow());
        QTRY_VERIFY(QApplication::focusWidget() == details);
        m_reader.settle();
        const QString dialog = ScreenReader::path(details);
        const QString title = QStringLiteral("Sources & pricing details");
        QCOMPARE(m_reader.read(dialog).spoken, QStringLiteral("dialog|") + title);
        QVERIFY2(m_reader.spokenFocus() == QStringList{QStringLiteral("dialog|") + title}, qPrintable(m_reader.told()));
        // One of the program's windows, where a reader looks for what it has on screen.
        QVERIFY(m_reader.children(m_reader.parent(dialog)).contains(dialog));
        // Its texts, in the order they show, as a reader goes through what it holds.
        QStringList texts;
        const std::function<void(const QString&)> read = [&](const QString& object) {
            for (const QString& child : m_reader.children(object)) {
                if (const QString name = m_reader.name(child); !name.isEmpty())
                    texts << name;
                read(child);
            }
        };
        read(dialog);
        QStringList lines;
        for (const QString& line : AnalysisMetricsRules(m_settings).details())
            if (!line.trimmed().isEmpty())
                lines << heard(line);
        QCOMPARE(texts, lines);

        // Tab to the first link, heard as it takes the focus; Return opens its address.
        AddressCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        const auto unhandle = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        m_reader.clear();
        key(QStringLiteral("Tab"));
        QAbstractButton* link = nullptr;
        QTRY_VERIFY((link = qobject_cast<QAbstractButton*>(QApplication::focusWidget())) && details->isAncestorOf(link));
        QCOMPARE(link->text(), QStringLiteral("Reference basis"));
        m_reader.settle();
        QCOMPARE(m_reader.spokenFocus(), QStringList{m_reader.read(ScreenReader::path(link)).spoken});
        key(QStringLiteral("Return"));
        QTRY_COMPARE(catcher.opened, QUrl(QStringLiteral("https://example.com/source")));
        // Tab goes round its links only.
        QStringList round{link->text()};
        for (int press = 0; press < 6 && (round.size() == 1 || QApplication::focusWidget() != link); ++press) {
            QWidget* at = QApplication::focusWidget();
            key(QStringLiteral("Tab"));
            QTRY_VERIFY(QApplication::focusWidget() != at);
            auto* stop = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            QVERIFY2(stop && details->isAncestorOf(stop), qPrintable(round.join(u'|')));
            round << stop->text();
        }
        QCOMPARE(round.constLast(), round.constFirst());
        QVERIFY2(round.size() > 2, qPrintable(round.join(u'|')));

        m_reader.settle();
        m_reader.clear();
        key(QStringLiteral("Escape"));
        QTRY_VERIFY(!openDetails());
        QTRY_VERIFY(button->hasFocus() && QApplication::activeWindow() == m_guide);
        m_reader.settle();
        QCOMPARE(m_reader.spokenFocus(), QStringList{m_reader.read(ScreenReader::path(button)).spoken});
    }
};

QTEST_MAIN(DetailsPopoverX11Test)
#include "tst_detailspopover_x11.moc"
