// The history window of the program in this process on the harness's X server, with openbox
// and a tray host, opened from the tray menu, driven by real pointer and key events (xdotool)
// and read back from the X server's screen:
// - closed and opened again it starts as a new window: the newest session selected and shown
//   from its first item, the list at its top, whatever was picked and scrolled before;
// - minimised and brought back it is the same window, as the user left it.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryTimeline.h"
#include "history/SessionListModel.h"
#include "stores/SessionStore.h"
#include "support/Services.h"
#include "support/TempHome.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"
#include "ui/AppStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

#include "support/X11Screen.h"

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

using namespace cw;
using namespace cw::test;

namespace {

void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

// Moves the pointer; true once the application has seen it there.
bool pointAt(const QPoint& at)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    return QTest::qWaitFor([at] { return QCursor::pos() == at; }, 5000);
}

void clickAt(const QPoint& at, int button = 1)
{
    if (!pointAt(at))
        qWarning("the pointer did not arrive at %d,%d", at.x(), at.y());
    xdotool({QStringLiteral("click"), QString::number(button)});
}

// Turns the wheel over `at`, one step down at a time, until `done`.
bool wheelDownUntil(const QPoint& at, const std::function<bool()>& done)
{
    if (!pointAt(at))
        return false;
    for (int step = 0; step < 40; ++step) {
        xdotool({QStringLiteral("click"), QStringLiteral("5")});
        if (QTest::qWaitFor(done, 200))
            return true;
    }
    return false;
}

// The colour most of `rect` shows on the X server: a row's fill, whatever text is on it.
QRgb dominantColour(const QRect& rect)
{
    const QImage image = screenPixels(rect);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    int seen = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > seen)
            std::tie(most, seen) = std::pair(it.key(), it.value());
    return most;
}

QUuid sessionID(int n) { return QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'))); }

} // namespace

class HistoryWindowX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    X11WindowManager m_windowManager;
    QProcess m_trayer;
    std::unique_ptr<AppShell> m_shell;

    AppShell& shell() { return *m_shell; }
    HistoryBrowser* history() { return qobject_cast<HistoryBrowser*>(shell().windows().historyWindow()); }

    // Chooses "History…" in the tray icon's menu with the pointer, as a user opens the window.
    bool openFromTray()
    {
        const auto icon = waitForTrayIcon();
        if (!icon)
            return false;
        QMenu* menu = nullptr;
        const auto shown = [&menu] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QMenu*>(widget); found && found->isVisible())
                    menu = found;
            return menu != nullptr;
        };
        // A host that has only just embedded the icon may not pass it the first click yet.
        bool opened = false;
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
            clickAt(icon->center(), 3);
            opened = QTest::qWaitFor(shown, 2000);
        }
        if (!opened) {
            qWarning("the tray menu did not open");
            return false;
        }
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("History…"))
                entry = action;
        if (!entry) {
            qWarning("the tray menu has no History entry");
            return false;
        }
        clickAt(menu->mapToGlobal(menu->actionGeometry(entry).center()));
        return QTest::qWaitFor(
            [this] { return history() && history()->isVisible() && QApplication::activeWindow() == history(); },
            10000);
    }

    // The session's row on the screen, once the list shows it.
    QRect rowOnScreen(const QUuid& id)
    {
        QListView* list = history()->list();
        const int row = history()->model()->rowOf(id);
        if (row < 0)
            return {};
        const QRect rect = list->visualRect(history()->model()->index(row));
        return QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size()) & QRect(
                   list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
    }

    // Picks a session that is not the newest with the pointer and reads down its timeline.
    void pickAndScroll(const QUuid& id)
    {
        const QRect row = rowOnScreen(id);
        QVERIFY(!row.isEmpty());
        clickAt(row.center());
        QTRY_COMPARE(history()->selectedID(), std::optional<QUuid>(id));
        QTRY_VERIFY(history()->timeline() && !history()->isLoadingRecord());
        HistoryTimeline* timeline = history()->timeline();
        QVERIFY(wheelDownUntil(timeline->viewport()->mapToGlobal(timeline->viewport()->rect().center()),
                               [timeline] { return timeline->verticalScrollBar()->value() > 0; }));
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
        QVERIFY(startTrayHost(m_trayer));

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
        shell().overlay()->tuckAway(false);

        // Enough long sessions for the list and each timeline to scroll: 1 is the newest.
        SessionStore& store = shell().coordinator().sessions();
        store.finishLoading();
        const QDateTime now = QDateTime::currentDateTime();
        for (int n = 1; n <= 30; ++n) {
            const QDateTime start = now.addSecs(-3600 * n);
            QList<SessionLine> lines;
            for (int i = 0; i < 60; ++i)
                lines.append(SessionLine{QUuid::createUuid(), i % 2 ? Speaker::you : Speaker::them,
                                         start.addSecs(i), QStringLiteral("Session %1, line %2").arg(n).arg(i),
                                         std::nullopt});
            QVERIFY(store.saveSnapshot(lines, start, start.addSecs(60), {}, {}, sessionID(n)));
        }
        QCOMPARE(store.sessions().first().id, sessionID(1));
    }

    void cleanupTestCase()
    {
        m_shell.reset();
        m_trayer.terminate();
        m_trayer.waitForFinished(3000);
    }

    void reopenedItStartsAfresh()
    {
        QVERIFY(openFromTray());
        QTRY_COMPARE(history()->selectedID(), std::optional<QUuid>(sessionID(1)));
        const QUuid picked = sessionID(3);
        pickAndScroll(picked);
        if (QTest::currentTestFailed())
            return;
        // What a selected row looks like on screen, and an unselected one.
        const QRgb selectedFill = dominantColour(rowOnScreen(picked));
        const QRgb plainFill = dominantColour(rowOnScreen(sessionID(1)));
        QVERIFY(selectedFill != plainFill);
        QListView* list = history()->list();
        QVERIFY(wheelDownUntil(list->viewport()->mapToGlobal(list->viewport()->rect().center()),
                               [list] { return list->verticalScrollBar()->value() > 0; }));

        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
        QTRY_VERIFY(!history()->isVisible());
        QVERIFY(openFromTray());

        QTRY_COMPARE(history()->selectedID(), std::optional<QUuid>(sessionID(1)));
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QTRY_VERIFY(history()->timeline() && !history()->isLoadingRecord());
        QCOMPARE(history()->timeline()->verticalScrollBar()->value(), 0);
        // On screen: the newest row carries the selection, the one picked before does not.
        QTRY_COMPARE(dominantColour(rowOnScreen(sessionID(1))), selectedFill);
        QCOMPARE(dominantColour(rowOnScreen(picked)), plainFill);
        // Its timeline, too, starts at the top when chosen again.
        const QRect row = rowOnScreen(picked);
        clickAt(row.center());
        QTRY_COMPARE(history()->selectedID(), std::optional<QUuid>(picked));
        QTRY_VERIFY(history()->timeline() && !history()->isLoadingRecord());
        QCOMPARE(history()->timeline()->verticalScrollBar()->value(), 0);
        history()->close();
    }

    void minimisedAndBroughtBackItStaysAsItWas()
    {
        QVERIFY(openFromTray());
        const QUuid picked = sessionID(2);
        pickAndScroll(picked);
        if (QTest::currentTestFailed())
            return;
        const int scrolled = history()->timeline()->verticalScrollBar()->value();
        xdotool({QStringLiteral("windowminimize"), QString::number(history()->winId())});
        QTRY_VERIFY(history()->isMinimized());
        QVERIFY(openFromTray());
        QCOMPARE(history()->selectedID(), std::optional<QUuid>(picked));
        QVERIFY(history()->timeline());
        QCOMPARE(history()->timeline()->verticalScrollBar()->value(), scrolled);
        history()->close();
    }
};

QTEST_MAIN(HistoryWindowX11Test)
#include "tst_historywindow_x11.moc"
