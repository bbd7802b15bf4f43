// The history's session list lets the keyboard go, on the real `cuewright --mock` on the test X
// server with openbox and a tray host, keys pressed as a user presses them (xdotool): from the
// list Tab reaches the header's Copy, Export and Delete, which work from the keyboard, Shift+Tab
// comes back to the list, and Escape from the list closes the history window, and in Settings
// → History closes Settings as Escape does there. Where the focus is, the program writes under
// the test harness; what the clipboard holds is read from the X server. The list's delegate
// leaves its view's keys alone: the program never warns of an editor that is not the view's.
#include "history/HistoryFixtures.h"
#include "support/Services.h"
#include "support/TempHome.h"
#include "support/X11FocusLog.h"
#include "support/X11Program.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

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

bool windowShown(const QString& title)
{
    return !runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), title})
                .trimmed()
                .isEmpty();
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
        QDeadlineTimer deadline(5000);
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
        click(*icon, 3);
        QTest::qWait(400);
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
        const auto chooser = pressUntil({QStringLiteral("space"), QStringLiteral("Down"), QStringLiteral("Return")},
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
        m_trayer.start(QStringLiteral("trayer"), {});
        QVERIFY(m_trayer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                                     .contains(QStringLiteral("\"trayer\"")),
                                 5000);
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
        writeSessions(m_home->dataHome() + QStringLiteral("/Cuewright/Mock/sessions"), fixtureSessions());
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
        chooseFromTray(4); // History…
        QVERIFY2(m_log.waitFor(QStringLiteral("app.open_history")), qPrintable(m_log.text()));
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("History$")), 10000);
        tuckPanelAway();
        const auto list = tabTo(QStringLiteral("history-list"));
        QVERIFY2(list && list->window == QLatin1String("history-window"), "Tab never reaches the session list");
        actionsAreReachedFromTheList(QStringLiteral("history-window"));
        if (QTest::currentTestFailed())
            return;
        // Escape from the list closes the window.
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("History$")), 5000);
    }

    // Opened again after it was left on the list, the window starts in the search field, so
    // what the user types searches instead of going to the list's type-ahead.
    void aReopenedWindowStartsInTheSearch()
    {
        chooseFromTray(4); // History…
        QVERIFY2(m_log.waitFor(QStringLiteral("app.open_history")), qPrintable(m_log.text()));
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("History$")), 10000);
        tuckPanelAway();
        QVERIFY(tabTo(QStringLiteral("history-list")));
        key(QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(!windowShown(QStringLiteral("History$")), 5000);
        m_log.markRead();
        chooseFromTray(4);
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("History$")), 10000);
        std::optional<Stop> last;
        QDeadlineTimer deadline(5000);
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
