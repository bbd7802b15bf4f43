#pragma once

// Reading the test X server with the standard X tools, for tests that run the real program
// or need what the server has rather than what Qt believes.

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <optional>
#include <utility>

namespace cw::test {

// A tool's standard output; empty when it did not finish within 10 s.
inline QString runTool(const QString& command, const QStringList& arguments)
{
    QProcess process;
    process.start(command, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Waits until `widget` stays in one place on the screen over several polls, for a click aimed
// at it: a panel that follows its content's height (a new card, the header's lines) moves its
// controls for a few turns of the event loop. False when it has not settled within 10 s.
template <typename Widget>
bool settlesOnScreen(const Widget* widget)
{
    QRect last;
    int steady = 0;
    for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QTest::qWait(50)) {
        const QRect now(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        steady = std::exchange(last, now) == now ? steady + 1 : 0;
        if (steady >= 6)
            return true;
    }
    return false;
}

// Where a window is on the screen and whether it is mapped, as the X server has it.
struct Placement {
    int x = -1, y = -1, width = -1, height = -1;
    bool viewable = false;
    QRect rect() const { return QRect(x, y, width, height); }
};

// `window`: an X window id (a WId).
inline Placement placement(quintptr window)
{
    const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    auto number = [&](const char* label) {
        const auto match = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"),
            info.contains(QLatin1String("IsViewable"))};
}

// Starts the tray host that embeds the program's icon, `trayer`, and waits until its panel is
// on screen; false when it never showed in 30 s. On a busy machine trayer now and then fails to
// open the display and ends at once ("cannot open display", its output shows in the test's):
// it is started again.
inline bool startTrayHost(QProcess& trayer)
{
    trayer.setProcessChannelMode(QProcess::ForwardedChannels);
    return QTest::qWaitFor(
        [&trayer] {
            if (trayer.state() == QProcess::NotRunning) {
                trayer.start(QStringLiteral("trayer"), {});
                return false;
            }
            return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                .contains(QStringLiteral("\"trayer\""));
        },
        30000);
}

// The screen rectangle of the program's tray icon once a tray host has embedded it (found by
// the window class the program gives its windows; a test program has its own instance name).
inline std::optional<QRect> trayIconRect()
{
    const QString tree = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    auto icon = QRegularExpression(QStringLiteral("(0x[0-9a-f]+) \"[^\"]*\": \\(\"[^\"]*\" \"Cuewright\"\\)\\s+(\\d+)x(\\d+)"
                                                 "\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"))
                    .globalMatch(tree);
    while (icon.hasNext()) {
        const auto m = icon.next();
        const QRect rect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The icon is small; the program's other windows (the panel, the guide) are not.
        if (rect.width() <= 64 && rect.height() <= 64)
            return rect;
    }
    return std::nullopt;
}

// The tray icon's rectangle once it shows, waiting up to 10 s for the host to embed it.
inline std::optional<QRect> waitForTrayIcon()
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (const auto icon = trayIconRect())
            return icon;
        QTest::qWait(100);
    }
    return std::nullopt;
}

// The visible windows `xdotool search` finds by `criteria` (such as "--name", a pattern, or
// "--pid", a process id). Its walk of the window tree ends at the first X error, reporting
// nothing, when a window goes away during it (menus and tooltips come and go all the time):
// such a walk is made again.
inline QStringList visibleWindows(const QStringList& criteria)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QProcess search;
        search.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + criteria);
        search.waitForFinished(10000);
        if (!search.readAllStandardError().contains("X Error"))
            return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return {};
}

// Whether a window whose title matches `pattern` (a regular expression) is on screen.
inline bool windowShown(const QString& pattern)
{
    return !visibleWindows({QStringLiteral("--name"), pattern}).isEmpty();
}

// Whether a menu of the program with process id `pid` is on screen: a mapped window the window
// manager leaves alone, straight on the root (the tray icon lies in the tray), that is not a
// tooltip (Qt gives its menus the normal window type).
inline bool menuShown(qint64 pid)
{
    const QStringList windows = visibleWindows({QStringLiteral("--pid"), QString::number(pid)});
    for (const QString& window : windows) {
        const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-children"), QStringLiteral("-stats"),
                                                                  QStringLiteral("-id"), window.trimmed()});
        if (info.contains(QLatin1String("Override Redirect State: yes")) && info.contains(QLatin1String("IsViewable"))
            && info.contains(QRegularExpression(QStringLiteral("Parent window id: \\S+ \\(the root window\\)")))
            && !runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window.trimmed(), QStringLiteral("_NET_WM_WINDOW_TYPE")})
                    .contains(QLatin1String("_NET_WM_WINDOW_TYPE_TOOLTIP")))
            return true;
    }
    return false;
}

// Right-clicks the tray icon at `icon` and waits until the menu of the program `pid` is on
// screen, so that keys typed next reach it; false when it never showed.
inline bool openTrayMenu(const QRect& icon, qint64 pid)
{
    // A press on the spot of the previous one within the double-click interval is a double
    // click to the program, and a double click opens no menu: a menu chosen from at once would
    // otherwise turn the next right-click into one. 400 ms is Qt's interval where no X settings
    // daemon sets another (the harness runs none). Measured from after the previous click was
    // delivered, so the server's clock has moved at least as far.
    static QElapsedTimer sincePreviousClick;
    constexpr int doubleClick = 400;
    if (sincePreviousClick.isValid() && sincePreviousClick.elapsed() <= doubleClick)
        QTest::qWait(int(doubleClick + 1 - sincePreviousClick.elapsed()));
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(icon.center().x()),
                                        QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")});
    sincePreviousClick.start();
    return QTest::qWaitFor([pid] { return menuShown(pid); }, 30000);
}

} // namespace cw::test
