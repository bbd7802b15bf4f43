// The program's windows on the harness's X server, as a user meets them on a desktop without a
// compositing manager: openbox in its shipped configuration and a tray host (trayer), the
// shell assembled as the program assembles it, driven by real pointer and key events (xdotool)
// and read back from the X server's screen, never from a widget's own painting.
// - every kind of pop-up draws its content: a combo drop-down, the Translate pop-over, a menu,
//   a tooltip (the panel's icon buttons show theirs although the panel is never active), a
//   sheet and a file chooser (History's, which opens in the home folder); the combo's list,
//   the pop-over and the menus (History's, the overlay's and the tray's) are drawn in the
//   program's look: the base colour of the window they belong to, never the base style's grey,
//   with rounded corners;
// - Escape and Ctrl+W close Settings and History (Escape in History's search clears the search
//   first), Ctrl+W closes the setup guide as its close button does, and Return from no control
//   presses the guide's Continue (in a text field Return is the field's own, on a button the
//   button's: tst_guidekeys_x11);
// - Tab leaves a multi-line box (the Services roles' and the problem report's sheets'), and no
//   tab character gets into one;
// - the panel's answer text has the transcript's Copy menu, and neither names a shortcut;
// - the wheel over a spin box, slider or combo without the focus scrolls the page;
// - the tray host going away is told at once, with Quit in the settings window, and the icon
//   comes back with a new host.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "core/OnboardingState.h"
#include "hotkeys/HotkeyStore.h"
#include "overlay/AnswerMessageView.h"
#include "overlay/ConversationFlowView.h"
#include "overlay/OverlayFirstUseTip.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/OverlayView.h"
#include "overlay/TranscriptList.h"
#include "overlay/TranscriptRowDelegate.h"
#include "settings/SettingsView.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"
#include "support/Contrast.h"
#include "support/Services.h"
#include "support/TabChain.h"
#include "support/TempHome.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"
#include "ui/AppStyle.h"
#include "ui/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "support/X11Screen.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

using namespace cw;
using namespace cw::test;

namespace {

bool finish(QCoro::Task<> task)
{
    bool done = false;
    auto watch = [](QCoro::Task<> running, bool& flag) -> QCoro::Task<> {
        co_await std::move(running);
        flag = true;
    };
    auto watching = watch(std::move(task), done);
    return QTest::qWaitFor([&done] { return done; }, 10000);
}

void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

// Moves the pointer; true once the application has seen it there.
bool pointAt(const QPoint& at)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    return QTest::qWaitFor([at] { return QCursor::pos() == at; }, 5000);
}

QPoint centreOf(const QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

void click(const QWidget* widget)
{
    if (!pointAt(centreOf(widget)))
        qWarning("the pointer did not arrive at %s", qPrintable(widget->objectName()));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// A click on `action` of the open `menu`.
void click(QAction* action, QMenu* menu)
{
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(action).center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

void press(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }

void type(const QString& text)
{
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
}

// Scrolls the page holding `widget` to it.
void bringIntoView(QWidget* widget)
{
    for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w))
            area->ensureWidgetVisible(widget, 0, 0);
}

// Why `image` is not a drawn window: one flat colour, black where nothing was put on screen, or
// no marks (text, outlines) that stand out from its background. Empty when it is drawn.
QString undrawn(const QImage& image)
{
    if (image.isNull())
        return QStringLiteral("nothing could be read from the X server");
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            std::tie(background, most) = std::pair(it.key(), it.value());
    const int total = image.width() * image.height();
    const QString colour = QColor(background).name();
    if (most == total)
        return QStringLiteral("every pixel is %1").arg(colour);
    if (qRed(background) == 0 && qGreen(background) == 0 && qBlue(background) == 0 && most * 2 > total)
        return QStringLiteral("mostly black (%1 of %2 pixels)").arg(most).arg(total);
    int marks = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (contrast(it.key(), background) >= 3.0)
            marks += it.value();
    if (marks < 20)
        return QStringLiteral("no text or outline stands out from %1").arg(colour);
    return {};
}

// The colour most of the image's pixels have.
QRgb background(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    int count = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > count)
            std::tie(most, count) = std::pair(it.key(), it.value());
    return most;
}

QWidget* visibleTopLevel(const std::function<bool(QWidget*)>& which)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && which(widget))
            return widget;
    return nullptr;
}

// The menu open on screen now, if any.
QMenu* openMenu()
{
    return qobject_cast<QMenu*>(visibleTopLevel([](QWidget* w) { return qobject_cast<QMenu*>(w) != nullptr; }));
}

QString grabFolder() { return QStringLiteral(QT_TESTCASE_BUILDDIR "/x11-grabs"); }

} // namespace

class PopUpsAndKeysX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    X11WindowManager m_windowManager;
    QProcess m_trayer;
    std::unique_ptr<AppShell> m_shell;

    AppShell& shell() { return *m_shell; }

    static QString log()
    {
        DebugLog::flush();
        QFile file(DebugLog::filePath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool startTrayer()
    {
        return startTrayHost(m_trayer);
    }

    // Shows `window` in front with the keyboard, as the window manager gives it.
    static bool focus(QWidget* window)
    {
        AppWindows::bringForward(window);
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 10000);
    }

    struct Shown {
        QString undrawn = QStringLiteral("never shown"); // empty: drawn
        QString text;                                   // a tooltip's text
        QRgb background = 0;                            // the pop-up's own fill, as on screen
        QRgb corner = 0;                                // its top-left pixel
        QRgb edge = 0;                                  // the middle of its top edge
        QColor ownerBase;                               // the base colour of the window it belongs to
        bool accent = false;                            // some of it is in the accent (a chosen row)
    };

    // Runs `open`, waits for the pop-up `find` gives, waits until the X server shows it drawn
    // (keeping the grab for people to look at), and closes it with Escape. Driven by a timer, so
    // it goes on while a menu runs its own event loop.
    static Shown showPopUp(const std::function<void()>& open, const std::function<QWidget*()>& find,
                           const QString& name)
    {
        Shown result;
        bool done = false;
        QPointer<QWidget> popUp;
        QDeadlineTimer appear(10000);
        QDeadlineTimer draw;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (done)
                return;
            if (!popUp) {
                QWidget* found = find();
                if (found && found->isVisible()) {
                    popUp = found;
                    draw = QDeadlineTimer(5000);
                } else if (appear.hasExpired()) {
                    done = true;
                }
                return;
            }
            const QImage image = screenPixels(QRect(popUp->mapToGlobal(QPoint(0, 0)), popUp->size()));
            result.undrawn = undrawn(image);
            if (!result.undrawn.isEmpty() && !draw.hasExpired())
                return;
            done = true;
            poll.stop();
            QDir().mkpath(grabFolder());
            image.save(grabFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
            if (auto* label = qobject_cast<QLabel*>(popUp.data()))
                result.text = label->text();
            result.background = background(image);
            result.corner = image.pixel(0, 0);
            for (int y = 0; y < image.height() && !result.accent; ++y)
                for (int x = 0; x < image.width() && !result.accent; ++x)
                    result.accent = image.pixel(x, y) == Theme::accent().rgb();
            result.edge = image.pixel(image.width() / 2, 0);
            const QWidget* owner = popUp->parentWidget() ? popUp->parentWidget()->window() : nullptr;
            result.ownerBase = owner ? owner->palette().color(QPalette::Base) : QApplication::palette().color(QPalette::Base);
            press(QStringLiteral("Escape"));
        });
        poll.start();
        open();
        if (!QTest::qWaitFor([&done] { return done; }, 30000))
            result.undrawn = QStringLiteral("no answer within 30 s");
        return result;
    }

    // The settings window on `page`, out from under the panel (which stays on top).
    SettingsView* settings(SettingsPage page)
    {
        shell().overlay()->tuckAway(false);
        shell().openSettings(page);
        auto* view = qobject_cast<SettingsView*>(shell().windows().settingsWindow());
        if (view)
            view->setPage(page);
        return view;
    }

    template<typename T> T* visibleChild(QWidget* window, const QString& name)
    {
        const auto found = window->findChildren<T*>(name);
        for (T* child : found)
            if (child->isVisible())
                return child;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char* tool : {"xdotool", "xwininfo", "xprop", "trayer"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(tool)));
        m_windowManager.start();
        QVERIFY2(m_windowManager.running(), "no window manager runs: openbox did not start");
        QVERIFY(startTrayer());

        m_home = std::make_unique<TempHome>();
        // The program's name, which its windows carry to the X server (the tray icon is found by it).
        QApplication::setApplicationName(QStringLiteral("Cuewright"));
        AppStyle::install(*qApp);
        QApplication::setQuitOnLastWindowClosed(false);
        AppShell::Options options;
        options.mock = true;
        m_shell = std::make_unique<AppShell>(options);
        m_shell->launch(nullptr);
        QVERIFY(waitForTrayIcon());
        // One stored session, for the history window's menus.
        AppCoordinator& coordinator = shell().coordinator();
        QVERIFY(finish(coordinator.start()));
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator.transcript().lines().isEmpty(), 15000);
        QVERIFY(finish(coordinator.stop(false)));
        QTRY_VERIFY(!coordinator.sessions().sessions().isEmpty());
    }

    // A row leaves no pop-up open. Escape closes each one a row shows, but a pop-up whose
    // keyboard grab lost a race (with the window manager, on a busy machine) never hears it; left
    // open, it would take the next row's first click for itself.
    void cleanup()
    {
        while (QWidget* popUp = QApplication::activePopupWidget())
            popUp->close();
    }

    void cleanupTestCase()
    {
        m_shell.reset();
        m_trayer.terminate();
        m_trayer.waitForFinished(3000);
    }

    void popUpsDrawTheirContent_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"combo-drop-down", "translate-pop-over", "history-export-menu", "overlay-menu",
                                 "panel-tooltip", "feedback-sheet", "file-chooser", "tray-menu"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void popUpsDrawTheirContent()
    {
        QFETCH(QString, kind);
        std::function<void()> open;
        std::function<QWidget*()> find;
        QString expectedText;
        QString chooserFolder; // where History's save dialog opened
        if (kind == QLatin1String("combo-drop-down")) {
            SettingsView* view = settings(SettingsPage::general);
            QVERIFY(view && focus(view));
            auto* combo = visibleChild<QComboBox>(view, QStringLiteral("interface-language"));
            QVERIFY(combo);
            open = [combo] { click(combo); };
            find = [combo] { return combo->view()->window(); };
        } else if (kind == QLatin1String("translate-pop-over")) {
            shell().showOverlay();
            QVERIFY(QTest::qWaitForWindowExposed(shell().overlay()));
            QToolButton* translate = nullptr;
            QTRY_VERIFY((translate = visibleChild<QToolButton>(shell().overlay(), QStringLiteral("transcript-translation"))));
            open = [translate] { click(translate); };
            find = [this] { return shell().overlay()->findChild<QWidget*>(QStringLiteral("transcript-translation-popover")); };
        } else if (kind == QLatin1String("history-export-menu") || kind == QLatin1String("file-chooser")) {
            shell().overlay()->tuckAway(false);
            shell().openHistory();
            QWidget* history = shell().windows().historyWindow();
            QVERIFY(history && focus(history));
            QToolButton* exportButton = nullptr;
            QTRY_VERIFY((exportButton = visibleChild<QToolButton>(history, QStringLiteral("export-transcript"))));
            open = [exportButton] { click(exportButton); };
            find = [exportButton] { return exportButton->menu(); };
            if (kind == QLatin1String("file-chooser")) {
                // Markdown, the menu's first entry, asks where to save.
                find = [exportButton, &chooserFolder, chosen = false]() mutable -> QWidget* {
                    if (!chosen && exportButton->menu()->isVisible()) {
                        chosen = true;
                        xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
                    }
                    auto* dialog = qobject_cast<QFileDialog*>(
                        visibleTopLevel([](QWidget* w) { return qobject_cast<QFileDialog*>(w) != nullptr; }));
                    if (dialog)
                        chooserFolder = dialog->directory().absolutePath();
                    return dialog;
                };
            }
        } else if (kind == QLatin1String("overlay-menu")) {
            shell().showOverlay();
            QVERIFY(QTest::qWaitForWindowExposed(shell().overlay()));
            QToolButton* button = nullptr;
            QTRY_VERIFY((button = visibleChild<QToolButton>(shell().overlay(), QStringLiteral("answer-language"))));
            open = [button] { click(button); };
            find = [button] { return button->menu(); };
        } else if (kind == QLatin1String("tray-menu")) {
            const auto icon = waitForTrayIcon();
            QVERIFY(icon);
            open = [icon] {
                if (!pointAt(icon->center()))
                    qWarning("the pointer did not reach the tray icon");
                xdotool({QStringLiteral("click"), QStringLiteral("3")});
            };
            find = [] { return visibleTopLevel([](QWidget* w) { return qobject_cast<QMenu*>(w) && !w->parentWidget(); }); };
        } else if (kind == QLatin1String("panel-tooltip")) {
            shell().showOverlay();
            QVERIFY(QTest::qWaitForWindowExposed(shell().overlay()));
            QToolButton* button = nullptr;
            QTRY_VERIFY((button = visibleChild<QToolButton>(shell().overlay(), QStringLiteral("overlay-settings"))));
            // The panel never takes the focus; its tooltips show all the same. (A window hidden
            // just before loses the focus a moment later, which would close a tooltip shown
            // meanwhile: that has settled first.)
            QVERIFY(!shell().overlay()->isActiveWindow());
            QTRY_VERIFY(!QApplication::activeWindow() || QApplication::activeWindow()->isVisible());
            expectedText = button->toolTip();
            open = [button] {
                if (!pointAt(centreOf(button) + QPoint(-3, 0)) || !pointAt(centreOf(button)))
                    qWarning("the pointer did not reach the panel's button");
            };
            find = [] { return visibleTopLevel([](QWidget* w) { return w->inherits("QTipLabel"); }); };
        } else if (kind == QLatin1String("feedback-sheet")) {
            SettingsView* view = settings(SettingsPage::about);
            QVERIFY(view && focus(view));
            QPushButton* report = nullptr;
            QTRY_VERIFY((report = visibleChild<QPushButton>(view, QStringLiteral("diagnostics-open"))));
            open = [report] { click(report); };
            find = [] { return visibleTopLevel([](QWidget* w) { return qobject_cast<QDialog*>(w) != nullptr; }); };
        }
        QVERIFY(open && find);
        const Shown shown = showPopUp(open, find, kind);
        if (QWidget* history = shell().windows().historyWindow())
            history->hide();
        if (QWidget* settings = shell().windows().settingsWindow())
            settings->hide();
        QVERIFY2(shown.undrawn.isEmpty(), qPrintable(QStringLiteral("%1 on screen: %2").arg(kind, shown.undrawn)));
        if (!expectedText.isEmpty())
            QCOMPARE(shown.text, expectedText);
        // History's save dialog opens in the home folder, never in the folder the program was
        // started from.
        if (kind == QLatin1String("file-chooser")) {
            QVERIFY(QDir::currentPath() != QDir::homePath());
            QCOMPARE(chooserFolder, QDir::homePath());
        }
        static const QStringList ownLook{QStringLiteral("combo-drop-down"), QStringLiteral("translate-pop-over"),
                                         QStringLiteral("history-export-menu"), QStringLiteral("overlay-menu"),
                                         QStringLiteral("tray-menu")};
        if (ownLook.contains(kind)) {
            const QColor fill(shown.background);
            QVERIFY2(fill != QApplication::palette().color(QPalette::Window),
                     qPrintable(QStringLiteral("%1 is filled with the base style's %2").arg(kind, fill.name())));
            QCOMPARE(fill.name(), shown.ownerBase.name());
            QVERIFY2(shown.corner != shown.edge,
                     qPrintable(QStringLiteral("%1 has square corners (%2)").arg(kind, QColor(shown.corner).name())));
        }
        // The current entry of a combo's list is marked in the accent, not the base style's blue.
        if (kind == QLatin1String("combo-drop-down"))
            QVERIFY(shown.accent);
    }

    void escapeAndCtrlWCloseSettingsAndHistory_data()
    {
        QTest::addColumn<bool>("history");
        QTest::addColumn<QString>("keys");
        for (const bool history : {false, true})
            for (const char* keys : {"Escape", "ctrl+w"})
                QTest::addRow("%s %s", history ? "history" : "settings", keys) << history << QString::fromLatin1(keys);
    }

    void escapeAndCtrlWCloseSettingsAndHistory()
    {
        QFETCH(bool, history);
        QFETCH(QString, keys);
        QWidget* window = nullptr;
        if (history) {
            shell().overlay()->tuckAway(false);
            shell().openHistory();
            window = shell().windows().historyWindow();
        } else {
            window = settings(SettingsPage::general);
        }
        QVERIFY(window && focus(window));
        press(keys);
        QTRY_VERIFY2(!window->isVisible(), qPrintable(keys));
        // Kept, as after the title bar's close: the next opening shows the same window.
        if (history)
            shell().openHistory();
        else
            shell().openSettings();
        QCOMPARE(history ? shell().windows().historyWindow() : shell().windows().settingsWindow(), window);
        QTRY_VERIFY(window->isVisible());
        window->close();
    }

    void shortcutFieldKeepsTheWindowKeysWhileRecording()
    {
        SettingsView* view = settings(SettingsPage::shortcuts);
        QVERIFY(view && focus(view));
        QPushButton* recorder = nullptr;
        QTRY_VERIFY((recorder = visibleChild<QPushButton>(view, QStringLiteral("shortcut-toggle-overlay"))));
        HotkeyStore& hotkeys = shell().coordinator().hotkeys();
        // Escape ends the recording, not the window.
        click(recorder);
        QTRY_VERIFY(recorder->text() != hotkeys.toggleOverlay().display());
        press(QStringLiteral("Escape"));
        QTRY_COMPARE(recorder->text(), hotkeys.toggleOverlay().display());
        QVERIFY(view->isVisible());
        // Ctrl+W is recorded as the shortcut, not taken as the window's close key.
        click(recorder);
        QTRY_VERIFY(recorder->text() != hotkeys.toggleOverlay().display());
        press(QStringLiteral("ctrl+w"));
        QTRY_COMPARE(hotkeys.toggleOverlay().display(), QStringLiteral("Ctrl+W"));
        QVERIFY(view->isVisible());
        // The default again, so Ctrl+W stays the windows' key for the tests after this one.
        auto* reset = visibleChild<QPushButton>(view, QStringLiteral("reset-shortcut-toggle-overlay"));
        QVERIFY(reset);
        reset->click();
        QCOMPARE(hotkeys.toggleOverlay(), HotkeyStore::defaultToggleOverlay);
        view->close();
    }

    void setupGuideTakesReturnAndCtrlW()
    {
        shell().openOnboarding();
        QPointer<QWidget> guide = shell().windows().onboardingWindow();
        QVERIFY(guide && focus(guide));
        OnboardingStore& store = shell().coordinator().onboarding();
        const OnboardingStep first = store.state().step;
        // Return from no control (a click on blank page area leaves the focus nowhere) is
        // Continue; on a focused button it is that button's (tst_guidekeys_x11).
        if (QWidget* focused = guide->focusWidget())
            focused->clearFocus();
        QTRY_VERIFY(!guide->focusWidget());
        press(QStringLiteral("Return"));
        QTRY_VERIFY(store.state().step != first);
        // Escape leaves the guide where it is; Ctrl+W closes it as the title bar's button does.
        press(QStringLiteral("Escape"));
        QTest::qWait(300);
        QVERIFY(guide && guide->isVisible());
        QVERIFY(!log().contains(QStringLiteral("app.onboarding_closed")));
        press(QStringLiteral("ctrl+w"));
        QTRY_VERIFY(!guide);
        QVERIFY(log().contains(QStringLiteral("app.onboarding_closed")));
        QTRY_VERIFY(shell().overlay()->isVisible());
    }

    void multiLineBoxesPassTabOnAndKeepNoTabs_data()
    {
        QTest::addColumn<QString>("where"); // a Services role, or the sheet the box is on
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("box");
        QTest::newRow("additional answer instructions") << "services" << 3 << QStringLiteral("additional-answer-instructions");
        QTest::newRow("professional terms") << "services" << 0 << QStringLiteral("professional-terms-editor");
        QTest::newRow("question detection test") << "services" << 1 << QStringLiteral("ruvi-test-text");
        QTest::newRow("feedback summary (read only)") << "feedback" << 0 << QStringLiteral("diagnostics-summary");
        QTest::newRow("problem description") << "detailed" << 0 << QStringLiteral("diagnostics-reproduction");
    }

    // Tab in a multi-line box goes on to the next control and Shift+Tab comes back, adding
    // nothing; tabs in pasted text become spaces, also in what is stored.
    void multiLineBoxesPassTabOnAndKeepNoTabs()
    {
        QFETCH(QString, where);
        QFETCH(int, role);
        QFETCH(QString, box);
        AppCoordinator& coordinator = shell().coordinator();
        coordinator.updateSettings([](AppSettings& settings) {
            settings.listeningService = ListeningService::zipformer;
            settings.professionalTermsEnabled = true;
            settings.professionalTerms.clear();
            settings.additionalAnswerInstructions.clear();
        });
        QWidget* window = nullptr;
        SettingsView* view = settings(where == QLatin1String("services") ? SettingsPage::services : SettingsPage::about);
        QVERIFY(view);
        if (where == QLatin1String("services"))
            view->setServiceRole(role);
        QVERIFY(focus(view));
        if (where == QLatin1String("services")) {
            window = view;
        } else {
            // The sheets a problem is reported with, opened as the user opens them.
            QPushButton* report = nullptr;
            QTRY_VERIFY((report = visibleChild<QPushButton>(view, QStringLiteral("diagnostics-open"))));
            click(report);
            QTRY_VERIFY((window = visibleTopLevel([](QWidget* w) { return w->inherits("cw::FeedbackSheet"); })));
            if (where == QLatin1String("detailed")) {
                QPushButton* detailed = nullptr;
                QTRY_VERIFY((detailed = visibleChild<QPushButton>(window, QStringLiteral("diagnostics-detailed"))));
                QTRY_VERIFY(QApplication::activeWindow() == window);
                click(detailed);
                QTRY_VERIFY((window = visibleTopLevel([](QWidget* w) { return w->inherits("cw::DiagnosticSheet"); })));
            }
            QTRY_VERIFY(QApplication::activeWindow() == window);
        }
        if (box == QLatin1String("ruvi-test-text")) {
            QToolButton* open = nullptr;
            QTRY_VERIFY((open = visibleChild<QToolButton>(view, QStringLiteral("ruvi-test-section"))));
            open->setChecked(true);
        }
        QPlainTextEdit* text = nullptr;
        QTRY_VERIFY((text = visibleChild<QPlainTextEdit>(window, box)));
        const bool editable = !text->isReadOnly();
        if (editable)
            text->clear();
        else // a read-only summary is written once its facts are gathered, off the interface thread
            QTRY_VERIFY(!text->toPlainText().isEmpty());
        const QString before = text->toPlainText();
        // Clicked where the page shows it (another part of the page may be out of reach).
        QTRY_VERIFY((bringIntoView(text), text->viewport()->visibleRegion().boundingRect().height() >= 8));
        const QRect shown = text->viewport()->visibleRegion().boundingRect();
        QVERIFY(pointAt(text->viewport()->mapToGlobal(shown.center())));
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY(text->hasFocus());

        press(QStringLiteral("Tab"));
        QTRY_VERIFY(!text->hasFocus());
        QWidget* next = QApplication::focusWidget();
        QVERIFY(next && next->window() == window);
        press(QStringLiteral("shift+Tab"));
        QTRY_VERIFY(text->hasFocus());
        QCOMPARE(text->toPlainText(), before);

        if (editable) {
            QGuiApplication::clipboard()->setText(QStringLiteral("alpha\tbeta\ngamma"));
            press(QStringLiteral("ctrl+v"));
            QTRY_COMPARE(text->toPlainText(), QStringLiteral("alpha beta\ngamma"));
            if (box == QLatin1String("additional-answer-instructions"))
                QCOMPARE(coordinator.settings().additionalAnswerInstructions, QStringLiteral("alpha beta\ngamma"));
            if (box == QLatin1String("professional-terms-editor"))
                QCOMPARE(coordinator.settings().professionalTerms,
                         (QStringList{QStringLiteral("alpha beta"), QStringLiteral("gamma")}));
            text->clear();
        }
        // The sheets close with Escape, the detailed one first.
        while (window != view && window->isVisible()) {
            const QPointer<QWidget> sheet = window;
            press(QStringLiteral("Escape"));
            QTRY_VERIFY(!sheet || !sheet->isVisible());
            window = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : view;
            if (window != view)
                QTRY_VERIFY(QApplication::activeWindow() == window);
        }
        view->close();
    }

    // Tab from the sidebar into the Services page scrolled to its end reaches a control at its
    // top: the page brings it into view, as it does for a control reached inside the page.
    void settingsControlReachedByTabComesIntoView()
    {
        SettingsView* view = settings(SettingsPage::services);
        QVERIFY(view);
        view->setServiceRole(3);
        QVERIFY(focus(view));
        QWidget* sidebar = nullptr;
        QTRY_VERIFY((sidebar = visibleChild<QWidget>(view, QStringLiteral("settings-services"))));
        QPlainTextEdit* last = nullptr;
        QTRY_VERIFY((last = visibleChild<QPlainTextEdit>(view, QStringLiteral("additional-answer-instructions"))));
        QScrollArea* page = nullptr;
        for (QWidget* up = last->parentWidget(); up && !page; up = up->parentWidget())
            page = qobject_cast<QScrollArea*>(up);
        QVERIFY(page);
        QTRY_VERIFY(page->verticalScrollBar()->maximum() > 0);
        page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
        sidebar->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(sidebar->hasFocus());

        // On along the sidebar's rows into the page.
        QWidget* reached = sidebar;
        for (int presses = 0; presses < 10 && !page->isAncestorOf(reached); ++presses) {
            press(QStringLiteral("Tab"));
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != reached);
            reached = QApplication::focusWidget();
        }
        QVERIFY2(page->isAncestorOf(reached), qPrintable(reached->objectName()));
        const QRect shown(page->viewport()->mapToGlobal(QPoint(0, 0)), page->viewport()->size());
        const QRect at(reached->mapToGlobal(QPoint(0, 0)), reached->size());
        QVERIFY2(shown.contains(at), qPrintable(reached->objectName()));
        view->close();
    }

    // Services → Analysis & answers with the page at its top: Tab to the answer instructions
    // brings the whole box into view (a text box once came in only as far as its caret's
    // line), and with the page moved so the box is cut by the view's lower edge, each line
    // typed stays in view.
    void multiLineBoxReachedByTabComesWhollyIntoViewAndFollowsTheCaret()
    {
        shell().coordinator().updateSettings([](AppSettings& settings) { settings.additionalAnswerInstructions.clear(); });
        SettingsView* view = settings(SettingsPage::services);
        QVERIFY(view);
        view->setServiceRole(3);
        QVERIFY(focus(view));
        QPlainTextEdit* box = nullptr;
        QTRY_VERIFY((box = visibleChild<QPlainTextEdit>(view, QStringLiteral("additional-answer-instructions"))));
        QScrollArea* page = nullptr;
        for (QWidget* up = box->parentWidget(); up && !page; up = up->parentWidget())
            page = qobject_cast<QScrollArea*>(up);
        QVERIFY(page);
        const auto viewRect = [page] { return QRect(page->viewport()->mapToGlobal(QPoint(0, 0)), page->viewport()->size()); };
        const auto boxRect = [box] { return QRect(box->mapToGlobal(QPoint(0, 0)), box->size()); };
        // The control Tab leaves for the box.
        const QList<QWidget*> stops = drawnStops(view);
        const qsizetype at = stops.indexOf(box);
        QVERIFY(at > 0);
        QWidget* previous = stops.at(at - 1);
        previous->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(previous->hasFocus());
        page->verticalScrollBar()->setValue(0);
        QTRY_VERIFY2(!viewRect().contains(boxRect()), "the box is in view with the page at its top: the window is too tall");

        press(QStringLiteral("Tab"));
        QTRY_VERIFY(box->hasFocus());
        QTRY_VERIFY2(viewRect().contains(boxRect()),
                     qPrintable(QStringLiteral("%1 of %2 px in view").arg((viewRect() & boxRect()).height()).arg(box->height())));

        // The box cut by the lower edge, its first line in view: the lines typed follow.
        QScrollBar* bar = page->verticalScrollBar();
        bar->setValue(bar->value() - (viewRect().bottom() - 30 - boxRect().top()));
        QTRY_VERIFY(!viewRect().contains(boxRect()) && viewRect().intersects(boxRect()));
        const auto caret = [box] { return QRect(box->viewport()->mapToGlobal(box->cursorRect().topLeft()), box->cursorRect().size()); };
        for (const QString& line : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")}) {
            press(QStringLiteral("Return"));
            type(line);
            QTRY_VERIFY(box->toPlainText().endsWith(line));
            QTRY_VERIFY2(viewRect().contains(caret()), qPrintable(line));
        }
        box->clear();
        view->close();
    }

    // A block a window makes anew takes its drawn place in the Tab order: the speech engine's
    // parts for another engine (the focus kept in them when it was there), General's capture
    // card in another language, the history's session view made again when the window opens
    // again.
    void rebuiltBlocksTakeTheirDrawnPlaceInTab_data()
    {
        QTest::addColumn<QString>("block");
        QTest::newRow("speech engine parts") << QStringLiteral("speech engine parts");
        // Another local engine's parts while the keyboard is in them: the focus stays on the
        // control of the same name.
        QTest::newRow("speech engine parts with the focus") << QStringLiteral("speech engine parts with the focus");
        QTest::newRow("capture permission card") << QStringLiteral("capture permission card");
        QTest::newRow("history session view") << QStringLiteral("history session view");
    }

    void rebuiltBlocksTakeTheirDrawnPlaceInTab()
    {
        QFETCH(QString, block);
        AppCoordinator& coordinator = shell().coordinator();
        QWidget* window = nullptr;
        if (block == QLatin1String("history session view")) {
            shell().overlay()->tuckAway(false);
            shell().openHistory();
            window = shell().windows().historyWindow();
            QVERIFY(window && focus(window));
            window->close();
            QTRY_VERIFY(!window->isVisible());
            shell().openHistory();
            QVERIFY(focus(window));
            QTRY_VERIFY(window->findChild<QWidget*>(QStringLiteral("history-search")));
        } else {
            const bool speech = block.startsWith(QLatin1String("speech engine parts"));
            const bool withFocus = block.endsWith(QLatin1String("with the focus"));
            coordinator.updateSettings([](AppSettings& settings) {
                settings.listeningService = ListeningService::zipformer;
                settings.language = AppLanguage::english;
            });
            SettingsView* view = settings(speech ? SettingsPage::services : SettingsPage::general);
            QVERIFY(view);
            if (speech)
                view->setServiceRole(0);
            QVERIFY(focus(view));
            window = view;
            QCOMPARE(stopNames(tabStops(window)), stopNames(drawnStops(window)));
            QPointer<QWidget> old = speech ? view->findChild<QWidget*>(QStringLiteral("model-connection"))
                                           : view->findChild<QWidget*>(QStringLiteral("capture-permission-card"));
            QVERIFY(old);
            QString focusedName;
            if (withFocus) {
                // The first control of the engine's parts: after the model card's own stops.
                QWidget* control = nullptr;
                QTRY_VERIFY([&] {
                    control = nullptr;
                    const QList<QWidget*> stops = drawnStops(old);
                    for (QWidget* stop : stops)
                        if (!stop->objectName().isEmpty() && stop->isVisible())
                            control = stop;
                    return control != nullptr;
                }());
                control->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(control->hasFocus());
                focusedName = control->objectName();
                old = control; // the parts holding it are made anew
            } else if (speech) {
                // A control of the parts, which go with them, not the card that holds them.
                QWidget* inParts = nullptr;
                for (QWidget* stop : drawnStops(old))
                    if (stop->isVisible())
                        inParts = stop;
                QVERIFY(inParts);
                old = inParts;
            }
            coordinator.updateSettings([speech, withFocus](AppSettings& settings) {
                if (speech)
                    settings.listeningService = withFocus ? ListeningService::paraformer : ListeningService::openAI;
                else
                    settings.language = AppLanguage::simplifiedChinese;
            });
            QTRY_VERIFY(!old);
            if (withFocus) {
                QWidget* card = view->findChild<QWidget*>(QStringLiteral("model-connection"));
                QVERIFY2(QApplication::focusWidget() && card->isAncestorOf(QApplication::focusWidget()),
                         qPrintable(focusedName + QStringLiteral(" -> ")
                                    + (QApplication::focusWidget() ? stopName(QApplication::focusWidget()) : QStringLiteral("none"))));
            }
        }
        QTRY_COMPARE(stopNames(tabStops(window)), stopNames(drawnStops(window)));
        coordinator.updateSettings([](AppSettings& settings) { settings.language = AppLanguage::english; });
        window->close();
    }

    // With text in History's search, Escape clears the search and the window stays; the next
    // Escape closes it.
    void escapeInHistorySearchClearsItFirst()
    {
        shell().overlay()->tuckAway(false);
        shell().openHistory();
        QWidget* history = shell().windows().historyWindow();
        QVERIFY(history && focus(history));
        auto* search = history->findChild<QLineEdit*>(QStringLiteral("history-search"));
        QVERIFY(search);
        click(search);
        QTRY_VERIFY(search->hasFocus());
        type(QStringLiteral("zzz"));
        QTRY_COMPARE(search->text(), QStringLiteral("zzz"));
        press(QStringLiteral("Escape"));
        QTRY_COMPARE(search->text(), QString());
        QVERIFY(history->isVisible());
        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!history->isVisible());
    }

    // Right-click on an answer's text (or the status line) gives the menu the transcript gives:
    // Copy and Select All in the interface language, with no shortcut the panel could not
    // receive. Copy puts the selection on the clipboard although the panel never takes the
    // keyboard.
    void answerTextHasTheTranscriptsCopyMenu()
    {
        AppCoordinator& coordinator = shell().coordinator();
        coordinator.updateSettings([](AppSettings& settings) { settings.language = AppLanguage::simplifiedChinese; });
        shell().showOverlay();
        OverlayWindow* panel = shell().overlay();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(coordinator.askText(QStringLiteral("What should I say first?")));
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator.answers().isEmpty() && !coordinator.answerIsRunning(), 15000);
        auto* view = panel->findChild<OverlayView*>();
        QVERIFY(view);
        AnswerMessageView* card = nullptr;
        QTRY_VERIFY((card = view->conversation()->card(coordinator.answers().last().id)));
        QLabel* answer = nullptr;
        QTRY_VERIFY((answer = visibleChild<QLabel>(card, QStringLiteral("answer-section-0"))));
        QTRY_VERIFY(!answer->visibleRegion().isEmpty());
        QVERIFY(!panel->isActiveWindow());

        const auto checkMenu = [](QMenu* menu, bool canCopy) {
            QVERIFY(menu);
            QStringList texts;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                texts << action->text();
                QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
            }
            QCOMPARE(texts, (QStringList{QStringLiteral("复制"), QStringLiteral("全选")}));
            QCOMPARE(menu->actions().constFirst()->isEnabled(), canCopy);
        };

        // A word of the answer, chosen with a double click, then copied from the menu.
        const QPoint word = answer->mapToGlobal(QPoint(6, answer->fontMetrics().height() / 2));
        QVERIFY(pointAt(word));
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        QTRY_VERIFY(answer->hasSelectedText());
        const QString selected = answer->selectedText();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        xdotool({QStringLiteral("click"), QStringLiteral("3")});
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = openMenu()));
        checkMenu(menu, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(undrawn(screenPixels(QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()))).isEmpty(),
                 "the menu is not drawn");
        click(menu->actions().constFirst(), menu);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), selected);
        QTRY_VERIFY(!openMenu());

        // Select All from the menu takes the whole section.
        QVERIFY(pointAt(word));
        xdotool({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY((menu = openMenu()));
        click(menu->actions().constLast(), menu);
        QTRY_VERIFY(!openMenu());
        QTRY_VERIFY(answer->selectedText().size() > selected.size());

        // The status line's, likewise.
        auto* status = panel->findChild<QLabel*>(QStringLiteral("overlay-status"));
        QVERIFY(status && status->isVisible());
        QVERIFY(pointAt(status->mapToGlobal(QPoint(4, status->height() / 2))));
        xdotool({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY((menu = openMenu()));
        checkMenu(menu, false);
        if (QTest::currentTestFailed())
            return;
        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!openMenu());

        // The transcript's menu: the same entries, no shortcut either.
        QVERIFY(finish(coordinator.start()));
        TranscriptList* transcript = view->transcriptPane()->list();
        QTRY_VERIFY_WITH_TIMEOUT(transcript->model()->rowCount() > 0, 15000);
        const QRect row = transcript->visualRect(transcript->model()->index(0, 0));
        // On the line's first word, right of the speaker's column.
        const int text = transcript->rowDelegate()->look().speakerWidth + 10;
        const QPoint inRow = transcript->viewport()->mapToGlobal(row.topLeft() + QPoint(text, 8));
        QVERIFY(pointAt(inRow));
        xdotool({QStringLiteral("click"), QStringLiteral("3")});
        QTRY_VERIFY((menu = openMenu()));
        checkMenu(menu, transcript->hasSelectedText());
        if (QTest::currentTestFailed())
            return;
        press(QStringLiteral("Escape"));
        QTRY_VERIFY(!openMenu());
        QVERIFY(finish(coordinator.stop(false)));
        coordinator.updateSettings([](AppSettings& settings) { settings.language = AppLanguage::english; });
    }

    // Tab round the panel, from its question field (where a click gives it the keyboard):
    // every control Tab reaches looks different once it has the focus, and the controls come
    // in the order they are drawn, top to bottom and left to right, the first-use tip's
    // buttons under the header and the answer cards last.
    void tabGoesRoundThePanelAsItIsDrawn_data()
    {
        QTest::addColumn<int>("answers");
        QTest::newRow("before any answer") << 0;
        QTest::newRow("with an answer") << 1;
        // The first cards are above the view, which follows the latest answer.
        QTest::newRow("with three answers") << 3;
    }

    void tabGoesRoundThePanelAsItIsDrawn()
    {
        QFETCH(int, answers);
        const bool answered = answers > 0;
        AppCoordinator& coordinator = shell().coordinator();
        if (QMenu* menu = openMenu())
            menu->close();
        if (coordinator.isRunning())
            QVERIFY(finish(coordinator.stop(false)));
        // The panel keeps its size while the tip and the cards come and go, so the field stays
        // where it is clicked.
        const bool autoHeight = coordinator.settings().overlayAutoHeight;
        coordinator.updateSettings([](AppSettings& settings) { settings.overlayAutoHeight = false; });
        shell().showOverlay();
        OverlayWindow* panel = shell().overlay();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        auto* view = panel->findChild<OverlayView*>();
        QVERIFY(view);
        coordinator.onboarding().replayTips();
        QTRY_VERIFY(view->tip() && view->tip()->isVisible());
        QVERIFY(finish(coordinator.resetConversation()));
        QTRY_COMPARE(view->conversation()->cardCount(), 0);
        for (int asked = 0; asked < answers; ++asked) {
            QVERIFY(coordinator.askText(QStringLiteral("What should I say first?")));
            QTRY_VERIFY_WITH_TIMEOUT(!coordinator.answerIsRunning(), 15000);
            QTRY_VERIFY(view->conversation()->card(coordinator.answers().last().id));
        }

        // No hover look in the way.
        QVERIFY(pointAt(panel->mapToGlobal(QPoint(panel->width() - 3, 40))));

        auto* field = panel->findChild<QLineEdit*>(QStringLiteral("manual-query"));
        QVERIFY(field);
        // Where the field has settled: the tip, the cards and the header's lines of the last
        // listening move it for a few turns of the event loop.
        QVERIFY(settlesOnScreen(field));
        click(field);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(pointAt(panel->mapToGlobal(QPoint(panel->width() - 3, 40))));

        struct Stop {
            QString name;
            QRect rect;
        };
        QList<Stop> stops;
        QStringList blind;
        QStringList outOfView;
        QPointer<QWidget> current = field;
        for (int press = 0; press < 60; ++press) {
            const QPoint origin = panel->mapToGlobal(QPoint(0, 0)) - QPoint(4, 4);
            const QImage before = screenPixels(QRect(origin, panel->size() + QSize(8, 8)));
            xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
            const auto moved = [&current] {
                return QApplication::focusWidget() && QApplication::focusWidget() != current;
            };
            if (!QTest::qWaitFor(moved, 5000)) {
                blind << QStringLiteral("(Tab moved the focus nowhere from %1)")
                             .arg(current ? current->objectName() : QString());
                break;
            }
            QWidget* now = QApplication::focusWidget();
            current = now;
            QVERIFY2(now->window() == panel, qPrintable(now->objectName()));
            const QString name = now->objectName().isEmpty() ? QString::fromLatin1(now->metaObject()->className())
                                                             : now->objectName();
            if (now == field)
                break;
            const QRect rect(now->mapToGlobal(QPoint(0, 0)), now->size());
            // Where it is laid out, as if nothing were scrolled: the reading order.
            QRect laidOut = rect;
            // Inside the view of every scrolled area that holds it.
            for (QWidget* up = now->parentWidget(); up && up != panel; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    const QRect shown(area->viewport()->mapToGlobal(QPoint(0, 0)), area->viewport()->size());
                    if (!shown.contains(rect))
                        outOfView << name;
                    if (laidOut == rect && area->widget())
                        laidOut.moveTopLeft(shown.topLeft() + now->mapTo(area->widget(), QPoint(0, 0)));
                }
            // "Jump to latest" floats over the end of the answers: it is read after them.
            if (name == QLatin1String("jump-to-latest") && !stops.isEmpty())
                laidOut.moveTop(stops.constLast().rect.bottom() + 1);
            stops.append({name, laidOut});
            // What the control's place showed before Tab, against what it shows now.
            const QRect area = rect.adjusted(-4, -4, 4, 4).translated(-origin) & before.rect();
            const QImage was = before.copy(area);
            if (!QTest::qWaitFor([&] { return screenPixels(area.translated(origin)) != was; }, 2500))
                blind << name;
        }
        QStringList names;
        for (const Stop& stop : std::as_const(stops))
            names << stop.name;
        const QString walk = names.join(QLatin1Char(' '));
        QVERIFY2(blind.isEmpty(), qPrintable(QStringLiteral("focus stops that show nothing: ")
                                             + blind.join(QStringLiteral(", ")) + QStringLiteral("\n") + walk));
        QVERIFY2(outOfView.isEmpty(), qPrintable(QStringLiteral("reached out of view: ") + outOfView.join(QStringLiteral(", "))
                                                 + QStringLiteral("\n") + walk));
        for (const char* id : {"overlay-tip-dismiss", "overlay-tip-next", "overlay-settings"})
            QVERIFY2(names.contains(QString::fromLatin1(id)),
                     qPrintable(QString::fromLatin1(id) + QStringLiteral(": ") + walk));
        QCOMPARE(names.contains(QStringLiteral("answer-copy")), answered);
        // In reading order, but for the one step from the bottom back to the top.
        const auto reads = [](const QRect& a, const QRect& b) {
            if (a.bottom() <= b.top() + 2)
                return true; // a row further down
            return b.bottom() > a.top() + 2 && b.left() > a.left(); // the same row, further right
        };
        int wraps = 0;
        QStringList backwards;
        for (qsizetype i = 1; i < stops.size(); ++i)
            if (!reads(stops.at(i - 1).rect, stops.at(i).rect)) {
                ++wraps;
                backwards << stops.at(i - 1).name + QStringLiteral(" -> ") + stops.at(i).name;
            }
        QVERIFY2(wraps <= 1, qPrintable(backwards.join(QStringLiteral(", ")) + QStringLiteral("\n") + walk));
        coordinator.onboarding().dismissTips();
        field->clearFocus();
        coordinator.updateSettings([autoHeight](AppSettings& settings) { settings.overlayAutoHeight = autoHeight; });
    }

    void wheelPassesOverUnfocusedControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("spin box") << QStringLiteral("transcript-font-size");
        QTest::newRow("slider") << QStringLiteral("transcript-font-size-slider");
        QTest::newRow("combo box") << QStringLiteral("interface-language");
    }

    void wheelPassesOverUnfocusedControls()
    {
        QFETCH(QString, control);
        SettingsView* view = settings(SettingsPage::general);
        QVERIFY(view && focus(view));
        auto* widget = visibleChild<QWidget>(view, control);
        QVERIFY(widget);
        QScrollArea* page = nullptr;
        for (QWidget* w = widget; w && !page; w = w->parentWidget())
            page = qobject_cast<QScrollArea*>(w);
        QVERIFY(page);
        QScrollBar* scroll = page->verticalScrollBar();
        scroll->setValue(0);
        QVERIFY(scroll->maximum() > 0);
        const auto value = [widget]() -> int {
            if (auto* spin = qobject_cast<QSpinBox*>(widget))
                return spin->value();
            if (auto* slider = qobject_cast<QSlider*>(widget))
                return slider->value();
            return static_cast<QComboBox*>(widget)->currentIndex();
        };
        const int before = value();
        QVERIFY(!widget->hasFocus());
        QVERIFY(pointAt(centreOf(widget)));
        xdotool({QStringLiteral("click"), QStringLiteral("5")}); // the wheel, one step down
        QTRY_VERIFY(scroll->value() > 0);
        QCOMPARE(value(), before);
        QVERIFY(!widget->hasFocus());
        // Given the focus (a click, or Tab), the control takes the wheel.
        scroll->setValue(0);
        QTRY_VERIFY(page->viewport()->rect().contains(page->viewport()->mapFromGlobal(centreOf(widget))));
        widget->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(widget->hasFocus());
        QVERIFY(pointAt(centreOf(widget)));
        // Down the list, or up the number (the slider and the spin box start at 12 of 11…28).
        xdotool({QStringLiteral("click"), QString::fromLatin1(control == QLatin1String("interface-language") ? "5" : "4")});
        QTRY_VERIFY(value() != before);
        QCOMPARE(scroll->value(), 0);
        view->close();
    }

    // After a click on blank page area (its focus ring gone) a combo box no longer has the
    // focus: the wheel over it scrolls the page and never changes its value.
    void aClickOnBlankPageAreaLetsTheWheelScrollPastACombo()
    {
        SettingsView* view = settings(SettingsPage::general);
        QVERIFY(view && focus(view));
        auto* combo = visibleChild<QComboBox>(view, QStringLiteral("interface-language"));
        QVERIFY(combo);
        QLabel* label = nullptr;
        for (QLabel* each : view->findChildren<QLabel*>())
            if (each->buddy() == combo && each->isVisible())
                label = each;
        QVERIFY(label);
        QScrollArea* page = nullptr;
        for (QWidget* w = combo; w && !page; w = w->parentWidget())
            page = qobject_cast<QScrollArea*>(w);
        QVERIFY(page);
        QScrollBar* scroll = page->verticalScrollBar();
        scroll->setValue(0);
        QVERIFY(scroll->maximum() > 0);
        const int before = combo->currentIndex();
        combo->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(combo->hasFocus());
        // The label beside it takes no focus: a click there is a click on blank page area.
        click(label);
        QTRY_VERIFY(!combo->hasFocus());
        QVERIFY(pointAt(centreOf(combo)));
        xdotool({QStringLiteral("click"), QStringLiteral("5")}); // the wheel, one step down
        QTRY_VERIFY(scroll->value() > 0);
        QCOMPARE(combo->currentIndex(), before);
        view->close();
    }

    void trayHostLossIsToldAtOnce()
    {
        SettingsView* view = settings(SettingsPage::general);
        QVERIFY(view);
        QVERIFY(!view->quitOffered());
        shell().overlay()->tuckAway(false);
        auto* status = shell().overlay()->findChild<QLabel*>(QStringLiteral("overlay-status"));
        QVERIFY(status);
        const QString before = shell().coordinator().statusMessage();

        m_trayer.terminate();
        QVERIFY(m_trayer.waitForFinished(5000));
        // At once: no setting changes in between.
        QTRY_VERIFY(view->quitOffered());
        QCOMPARE(shell().coordinator().statusMessage(), AppShell::trayLostMessage());
        QTRY_VERIFY(shell().overlay()->isVisible());
        QCOMPARE(status->text(), L10n::text(AppShell::trayLostMessage(), shell().coordinator().settings().language));
        QVERIFY(log().contains(QStringLiteral("tray.host_lost")));

        // A host again: the icon returns, Quit goes back to the tray menu, the line is as before.
        QVERIFY(startTrayer());
        QVERIFY(waitForTrayIcon());
        QTRY_VERIFY(!view->quitOffered());
        QCOMPARE(shell().coordinator().statusMessage(), before);
        view->close();
    }
};

QTEST_MAIN(PopUpsAndKeysX11Test)
#include "tst_popupsandkeys_x11.moc"
