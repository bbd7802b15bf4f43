// The history's session list lets the keyboard go, on the real `cuewright --mock` on the test X
// server with openbox and a tray host, keys pressed as a user presses them (xdotool): from the
// list Tab reaches the header's Copy, Export and Delete, which work from the keyboard, Shift+Tab
// comes back to the list, and Escape from the list closes the history window, and in Settings
// → History closes Settings as Escape does there. Where the focus is, the program writes under
// the test harness; what the clipboard holds is read from the X server. The list's delegate
// leaves its view's keys alone: the program never warns of an editor that is not the view's.
// The list follows the keyboard: the row the arrow keys reach is on screen, ringed. A message's
// menu open in the timeline when the window closes goes with it, and the program goes on.
#include "history/HistoryFixtures.h"
#include "support/Services.h"
#include "support/TempHome.h"
#include "support/X11FocusLog.h"
#include "support/X11Program.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "support/X11Screen.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include <X11/Xlib.h>

using namespace cw;
using namespace cw::test;

namespace {

using Stop = FocusStop;

const QString program = QStringLiteral(CUEWRIGHT_PROGRAM);

void key(const QString& name) { runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name}); }

void keys(const QStringList& names) { runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + names); }

void click(const QRect& rect, int button = 1)
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(rect.center().x()),
                                        QString::number(rect.center().y()), QStringLiteral("click"),
                                        QString::number(button)});
}

// How many pixels of `area` on screen are the accent's focus ring: strongly blue (the ring is
// the accent at 60 % over the row's fill; text and fills are grey or faintly tinted).
int ringPixels(const QRect& area)
{
    const QImage shown = screenPixels(area);
    int count = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            count += qBlue(pixel) - qRed(pixel) > 100 && qBlue(pixel) > 150 ? 1 : 0;
        }
    return count;
}

// Asks the window titled so to close, as the window manager's close button does.
void closeWindow(const QString& title)
{
    const QString found = visibleWindows({QStringLiteral("--name"), title}).value(0).trimmed();
    QVERIFY2(!found.isEmpty(), qPrintable(title));
    askToClose(found);
}

} // namespace

class HistoryKeysX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    QProcess m_trayer;
    X11WindowManager m_windowManager;
    QProcess m_app;
    FocusLog m_log;

    // Presses the keys in turn and returns where the focus went.
    std::optional<Stop> press(const QStringList& names)
    {
        m_log.markRead();
        keys(names);
        return m_log.next();
    }
    std::optional<Stop> press(const QString& name) { return press(QStringList{name}); }

    // Presses the keys in turn and waits for the focus to reach a control `wanted` accepts
    // (through others on the way); the last place it went when it never does.
    std::optional<Stop> pressUntil(const QStringList& names, const std::function<bool(const Stop&)>& wanted)
    {
        m_log.markRead();
        keys(names);
        std::optional<Stop> last;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            for (const Stop& stop : m_log.unread()) {
                last = stop;
                if (wanted(stop))
                    return last;
            }
            QTest::qWait(50);
        }
        return last;
    }

    // Opens a menu with the key `opener` and, once it is on screen, picks from it with `choice`,
    // then waits as pressUntil does. A choice typed before the menu is up reaches the window
    // under it instead, and the menu then waits open for a key that never comes.
    std::optional<Stop> chooseFromMenu(const QString& opener, const QString& choice,
                                       const std::function<bool(const Stop&)>& wanted)
    {
        keys({opener});
        if (!QTest::qWaitFor([this] { return menuShown(m_app.processId()); }, 30000))
            return std::nullopt;
        return pressUntil({choice}, wanted);
    }

    // Presses Tab (or Shift+Tab) until the control `id` has the focus; none when it never does.
    std::optional<Stop> tabTo(const QString& id, const QString& keys = QStringLiteral("Tab"))
    {
        for (int presses = 0; presses < 40; ++presses) {
            const auto stop = press(keys);
            if (!stop)
                return std::nullopt;
            if (stop->id == id)
                return stop;
        }
        return std::nullopt;
    }

    // Opens the tray menu and chooses its entry `downs` presses of Down from the top.
    void chooseFromTray(int downs)
    {
        std::optional<QRect> icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = trayIconRect()).has_value(), 10000);
        QVERIFY(openTrayMenu(*icon, m_app.processId()));
        QStringList keys;
        for (int i = 0; i < downs; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        runTool(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
    }

    // The always-on-top panel steps aside with its shortcut, so it covers nothing.
    void tuckPanelAway()
    {
        if (windowShown(QStringLiteral("^Cuewright$"))) {
            key(QStringLiteral("alt+h"));
            QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("^Cuewright$")), 5000);
        }
    }

    // Opens History from the tray, the panel out of its way.
    void openHistoryWindow()
    {
        chooseFromTray(4); // History…
        QVERIFY2(m_log.waitFor(QStringLiteral("app.open_history")), qPrintable(m_log.text()));
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("History$")), 10000);
        tuckPanelAway();
    }

    // From the session list: Tab reaches the header's actions and they work from the
    // keyboard; Shift+Tab comes back to the list.
    void actionsAreReachedFromTheList(const QString& window)
    {
        const auto copy = press(QStringLiteral("Tab"));
        QVERIFY2(copy && copy->id == QLatin1String("history-copy") && copy->window == window,
                 qPrintable(copy ? copy->id + QLatin1Char('@') + copy->window : QStringLiteral("(nowhere)")));
        QGuiApplication::clipboard()->clear();
        key(QStringLiteral("space"));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(QStringLiteral("Cache sharding interview")), 5000);

        const auto exporting = press(QStringLiteral("Tab"));
        QVERIFY(exporting && exporting->id == QLatin1String("export-transcript"));
        // Its menu opens from the keyboard; Markdown asks where to save, Escape cancels that.
        const auto chooser = chooseFromMenu(QStringLiteral("space"), QStringLiteral("Return"),
                                        [](const Stop& stop) { return stop.window.contains(QStringLiteral("FileDialog")); });
        QVERIFY2(chooser && chooser->window.contains(QStringLiteral("FileDialog")),
                 qPrintable(chooser ? chooser->id + QLatin1Char('@') + chooser->window : QStringLiteral("(nowhere)")));
        const auto back = pressUntil({QStringLiteral("Escape")}, [&](const Stop& stop) { return stop.window == window; });
        QVERIFY2(back && back->id == QLatin1String("export-transcript"),
                 qPrintable(back ? back->id + QLatin1Char('@') + back->window : QStringLiteral("(nowhere)")));

        const auto remove = press(QStringLiteral("Tab"));
        QVERIFY(remove && remove->id == QLatin1String("history-delete"));
        const auto dialog = pressUntil({QStringLiteral("space")},
                                       [](const Stop& stop) { return stop.window == QLatin1String("history-delete-dialog"); });
        QVERIFY2(dialog && dialog->window == QLatin1String("history-delete-dialog"),
                 qPrintable(dialog ? dialog->id + QLatin1Char('@') + dialog->window : QStringLiteral("(nowhere)")));
        const auto kept = pressUntil({QStringLiteral("Escape")}, [&](const Stop& stop) { return stop.window == window; }); // Cancel
        QVERIFY(kept && kept->id == QLatin1String("history-delete"));

        QVERIFY(tabTo(QStringLiteral("history-list"), QStringLiteral("shift+Tab")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        for (const char* tool : {"xprop", "xwininfo", "xdotool", "trayer", "openbox"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(QString::fromLatin1(tool))));
        m_windowManager.start();
        QVERIFY(m_windowManager.running());
        QVERIFY(startTrayHost(m_trayer));
    }

    void cleanupTestCase()
    {
        endProcess(m_trayer);
        m_windowManager.stop();
    }

    void init()
    {
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<TempHome>();
        m_log.open(m_home->stateHome());
        // The mock run's saved sessions: the newest is shown when the history opens.
        QList<SessionRecord> sessions = fixtureSessions();
        if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("theSessionListFollowsTheKeyboard")) {
            // Far more than the list shows at once.
            const QDateTime start = QDateTime::currentDateTime().addDays(-2);
            for (int i = 0; i < 40; ++i) {
                const QDateTime at = start.addSecs(-3 * 3600 * i);
                SessionRecord record(fixedID(100 + i), at, at.addSecs(120),
                                     {line(500 + i, Speaker::them, at.addSecs(5), QStringLiteral("Question %1").arg(i))});
                record.answers = QList<SessionAnswer>{};
                record.namingState = SessionRecord::namingNamed();
                record.generatedTitle = QStringLiteral("Session %1").arg(i);
                sessions.append(record);
            }
        }
        writeSessions(m_home->dataHome() + QStringLiteral("/Cuewright/Mock/sessions"), sessions);
        m_app.setProcessChannelMode(QProcess::SeparateChannels);
        m_app.setProcessEnvironment(onX11());
        m_app.start(program, {QStringLiteral("--mock")});
        QVERIFY(m_app.waitForStarted());
        QVERIFY2(m_log.waitFor(QStringLiteral("app.ready")), qPrintable(m_log.text()));
    }

    void cleanup()
    {
        m_app.terminate();
        QVERIFY(m_app.waitForFinished(35000));
        const QString errors = QString::fromLocal8Bit(m_app.readAllStandardError());
        QVERIFY2(!errors.contains(QStringLiteral("commitData")) && !errors.contains(QStringLiteral("closeEditor")),
                 qPrintable(errors));
    }

    void historyWindowLetsTheKeyboardGo()
    {
        openHistoryWindow();
        if (QTest::currentTestFailed())
            return;
        const auto list = tabTo(QStringLiteral("history-list"));
        QVERIFY2(list && list->window == QLatin1String("history-window"), "Tab never reaches the session list");
        actionsAreReachedFromTheList(QStringLiteral("history-window"));
        if (QTest::currentTestFailed())
            return;
        // Escape from the list closes the window.
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("History$")), 5000);
    }

    // The header is made again after a saved export and after a rename: its buttons keep their
    // place in the Tab order (the list, then Copy, Export and Delete, then the timeline) and the
    // export's button keeps the focus, where the keyboard left it.
    void headerMadeAgainKeepsItsPlaceAndTheFocus()
    {
        const auto where = [](const std::optional<Stop>& stop) {
            return stop ? stop->id + QLatin1Char('@') + stop->window : QStringLiteral("(nowhere)");
        };
        const QString window = QStringLiteral("history-window");
        openHistoryWindow();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(tabTo(QStringLiteral("history-list")), "Tab never reaches the session list");
        QVERIFY(tabTo(QStringLiteral("export-transcript")));

        // Markdown (the menu opens on it from the keyboard), saved where the chooser opens (the
        // home folder) under its own name.
        const auto chooser = chooseFromMenu(QStringLiteral("space"), QStringLiteral("Return"),
                                        [](const Stop& stop) { return stop.window.contains(QStringLiteral("FileDialog")); });
        QVERIFY2(chooser && chooser->window.contains(QStringLiteral("FileDialog")), qPrintable(where(chooser)));
        const auto back = pressUntil({QStringLiteral("Return")}, [&](const Stop& stop) { return stop.window == window; });
        QVERIFY2(back && back->id == QLatin1String("export-transcript"), qPrintable(where(back)));
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_home->path()).entryList({QStringLiteral("*.md")}, QDir::Files).isEmpty(), 5000);
        const QStringList order{QStringLiteral("history-delete"), QStringLiteral("history-timeline")};
        for (const QString& id : order) {
            const auto stop = press(QStringLiteral("Tab"));
            QVERIFY2(stop && stop->id == id, qPrintable(id + QStringLiteral(" wanted, got ") + where(stop)));
        }

        // A rename from the list's row menu: the list keeps the focus, the header its place.
        // (The timeline's own stops are painted: back to the list through the search field.)
        const QList<Stop> stops = m_log.stops();
        const auto search = std::find_if(stops.cbegin(), stops.cend(),
                                         [](const Stop& stop) { return stop.id == QLatin1String("history-search"); });
        QVERIFY(search != stops.cend());
        m_log.markRead();
        click(search->rect);
        QVERIFY(m_log.next().has_value());
        QVERIFY(tabTo(QStringLiteral("history-list")));
        const auto field = chooseFromMenu(QStringLiteral("Menu"), QStringLiteral("Return"),
                                      [](const Stop& stop) { return stop.id == QLatin1String("history-rename-field"); });
        QVERIFY2(field && field->id == QLatin1String("history-rename-field"), qPrintable(where(field)));
        keys({QStringLiteral("ctrl+a"), QStringLiteral("R"), QStringLiteral("e"), QStringLiteral("n"),
              QStringLiteral("a"), QStringLiteral("m"), QStringLiteral("e"), QStringLiteral("d")});
        const auto list = pressUntil({QStringLiteral("Return")}, [&](const Stop& stop) { return stop.window == window; });
        QVERIFY2(list && list->id == QLatin1String("history-list"), qPrintable(where(list)));
        const auto renamed = [this] {
            const QDir folder(m_home->dataHome() + QStringLiteral("/Cuewright/Mock/sessions"));
            for (const QString& name : folder.entryList(QDir::Files)) {
                QFile file(folder.filePath(name));
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains("Renamed"))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(renamed(), 5000);
        for (const QString& id : {QStringLiteral("history-copy"), QStringLiteral("export-transcript"),
                                  QStringLiteral("history-delete"), QStringLiteral("history-timeline")}) {
            const auto stop = press(QStringLiteral("Tab"));
            QVERIFY2(stop && stop->id == id, qPrintable(id + QStringLiteral(" wanted, got ") + where(stop)));
        }
    }

    // Down through many sessions: the selected row is always on screen, with its ring, from
    // the start and after a search typed and cleared.
    void theSessionListFollowsTheKeyboard()
    {
        openHistoryWindow();
        if (QTest::currentTestFailed())
            return;
        QRect rows;
        for (const bool searched : {false, true}) {
            const char* what = searched ? "after a search" : "from the start";
            if (searched) {
                QVERIFY(tabTo(QStringLiteral("history-search"), QStringLiteral("shift+Tab")));
                const QImage unfiltered = screenPixels(rows);
                runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("Session 3")});
                QTRY_VERIFY_WITH_TIMEOUT(screenPixels(rows) != unfiltered, 5000); // the rows it found
                const QImage filtered = screenPixels(rows);
                keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
                QTRY_VERIFY_WITH_TIMEOUT(screenPixels(rows) != filtered, 5000);
            }
            const auto list = tabTo(QStringLiteral("history-list"));
            QVERIFY2(list, what);
            // What shows of the rows: the list less the scroll bar at its side.
            rows = list->rect.adjusted(0, 0, -12, 0);
            QTRY_VERIFY2_WITH_TIMEOUT(ringPixels(rows) > 150, what, 5000);
            const QImage first = screenPixels(rows);
            for (int press = 1; press <= 20; ++press) {
                key(QStringLiteral("Down"));
                QTRY_VERIFY2_WITH_TIMEOUT(ringPixels(rows) > 150,
                                          qPrintable(QStringLiteral("%1: press %2").arg(QLatin1String(what)).arg(press)), 5000);
            }
            QVERIFY2(screenPixels(rows) != first, what);
        }
    }

    // A message's menu is open in the timeline when the window goes, and the timeline with it:
    // the menu goes too, and the program goes on as before.
    void timelineMenuOpenWhenTheWindowCloses()
    {
        openHistoryWindow();
        if (QTest::currentTestFailed())
            return;
        const auto timeline = tabTo(QStringLiteral("history-timeline"));
        QVERIFY2(timeline && timeline->window == QLatin1String("history-window"), "Tab never reaches the timeline");
        QVERIFY(!menuShown(m_app.processId()));
        click(QRect(timeline->rect.topLeft() + QPoint(60, 30), QSize(1, 1)), 3);
        QTRY_VERIFY_WITH_TIMEOUT(menuShown(m_app.processId()), 5000);
        closeWindow(QStringLiteral("History$"));
        QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("History$")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!menuShown(m_app.processId()), 5000);
        QCOMPARE(m_app.state(), QProcess::Running);
        // Still answering: History opens again and shows its list.
        openHistoryWindow();
        if (QTest::currentTestFailed())
            return;
        const auto list = tabTo(QStringLiteral("history-list"));
        QVERIFY2(list && list->window == QLatin1String("history-window"), "Tab never reaches the session list");
        QCOMPARE(m_app.state(), QProcess::Running);
    }

    // Opened again after it was left on the list, the window starts in the search field, so
    // what the user types searches instead of going to the list's type-ahead.
    void aReopenedWindowStartsInTheSearch()
    {
        openHistoryWindow();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo(QStringLiteral("history-list")));
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("History$")), 5000);
        m_log.markRead();
        chooseFromTray(4);
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("History$")), 10000);
        std::optional<Stop> last;
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && !(last && last->window == QLatin1String("history-window"))) {
            for (const Stop& stop : m_log.unread())
                last = stop;
            QTest::qWait(50);
        }
        QVERIFY2(last && last->id == QLatin1String("history-search") && last->window == QLatin1String("history-window"),
                 qPrintable(last ? last->id + QLatin1Char('@') + last->window : QStringLiteral("(nowhere)")));
    }

    void settingsHistoryLetsTheKeyboardGo()
    {
        chooseFromTray(5); // Settings…
        QVERIFY2(m_log.waitFor(QStringLiteral("app.open_settings")), qPrintable(m_log.text()));
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("^Cuewright Settings$")), 10000);
        tuckPanelAway();
        const auto row = tabTo(QStringLiteral("settings-history"));
        QVERIFY2(row, "Tab never reaches the History page's row");
        click(row->rect);
        const auto list = tabTo(QStringLiteral("history-list"));
        QVERIFY2(list && list->window == QLatin1String("settings-window"), "Tab never reaches the session list");
        actionsAreReachedFromTheList(QStringLiteral("settings-window"));
        if (QTest::currentTestFailed())
            return;
        // Escape from the list does what it does anywhere in Settings: it closes the window.
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("^Cuewright Settings$")), 5000);
    }
};

QTEST_MAIN(HistoryKeysX11Test)
#include "tst_historykeys_x11.moc"
