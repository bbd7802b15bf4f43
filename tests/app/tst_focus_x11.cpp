// The keyboard focus can be seen: the real `cuewright --mock` on the test X server with openbox
// (and a tray host, to open Settings from the tray menu), Tab pressed as a user presses it, the
// screen read back from the X server. Every control Tab reaches in the setup guide (each step)
// and in the settings window (each page) looks different once it holds the focus from how it
// looked just before: no focus stop shows nothing.
#include "support/Services.h"
#include "support/TempHome.h"
#include "support/X11FocusLog.h"
#include "support/X11Program.h"
#include "support/X11Tray.h"
#include "support/X11WindowManager.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

// Last: Xlib's macros would rename what Qt's headers declare.
#include "support/X11Screen.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace cw::test;

namespace {

using Stop = FocusStop;

const QString program = QStringLiteral(CUEWRIGHT_PROGRAM);

// The area a control's focus ring may take: the control and a few pixels around it.
QRect ringArea(const QRect& control) { return control.adjusted(-4, -4, 4, 4); }

void key(const QString& name) { runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), name}); }

void click(const QRect& rect, int button = 1)
{
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(rect.center().x()),
                                    QString::number(rect.center().y()), QStringLiteral("click"),
                                    QString::number(button)});
}

// The pointer where it hovers nothing of ours, so no hover look changes what is read.
void parkPointer() { runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1279"), QStringLiteral("799")}); }

} // namespace

class FocusX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    QProcess m_trayer;
    X11WindowManager m_windowManager;
    FocusLog m_log;

    // Starts the program in a home of its own, on the X server.
    void start(QProcess& app, const QStringList& arguments)
    {
        m_home.reset(); // the old one restores the environment the new one saves
        m_home = std::make_unique<TempHome>();
        m_log.open(m_home->stateHome());
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(onX11());
        app.start(program, arguments);
    }

    // Presses Tab until the focus comes back to a control it already visited (or `limit`
    // presses). Each control Tab reaches must look different once it has the focus from how
    // it looked just before: returns those that did not, and fills `visited`.
    QStringList tabAround(QList<Stop>& visited, int limit = 60)
    {
        QStringList blind;
        QSet<QString> seen;
        for (int press = 0; press < limit; ++press) {
            const QImage before = screenPixels(QRect(0, 0, 4096, 4096));
            m_log.markRead();
            key(QStringLiteral("Tab"));
            const auto next = m_log.next();
            if (!next) {
                blind << QStringLiteral("(Tab moved the focus nowhere)");
                break;
            }
            const QString key = next->window + QLatin1Char('/') + next->id
                                + QStringLiteral("@%1,%2").arg(next->rect.x()).arg(next->rect.y());
            if (seen.contains(key))
                break;
            seen.insert(key);
            visited.append(*next);
            // What the control's place showed before Tab, against what it shows now.
            const QRect area = ringArea(next->rect) & before.rect();
            const QImage was = before.copy(area);
            QDeadlineTimer deadline(2500);
            bool changed = false;
            while (!changed && !deadline.hasExpired()) {
                changed = screenPixels(area) != was;
                if (!changed)
                    QTest::qWait(60);
            }
            if (!changed)
                blind << next->id + QLatin1Char('@') + next->window;
        }
        return blind;
    }

    // Starts the mock program and opens Settings from the tray, the pointer parked, the focus log
    // read up to there.
    void startWithSettingsOpen(QProcess& app)
    {
        start(app, {QStringLiteral("--mock")});
        QVERIFY(app.waitForStarted());
        QVERIFY2(m_log.waitFor(QStringLiteral("app.ready")), qPrintable(m_log.text()));
        openSettingsFromTray(app);
        if (QTest::currentTestFailed())
            return;
        parkPointer();
        m_log.markRead();
    }

    // Opens Settings from the tray menu, as a user does, with the panel out of its way.
    void openSettingsFromTray(const QProcess& app)
    {
        std::optional<QRect> icon;
        QTRY_VERIFY_WITH_TIMEOUT((icon = trayIconRect()).has_value(), 10000);
        // The tray menu's fifth entry the keyboard reaches is Settings….
        QVERIFY2(openTrayMenu(*icon, app.processId()), "the tray menu never opened");
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                                        QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        QVERIFY2(m_log.waitFor(QStringLiteral("app.open_settings")), qPrintable(m_log.text()));
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("^Cuewright Settings$")), 10000);
        // The panel (always on top) steps aside with its shortcut, so it covers nothing.
        const auto panelShown = [] { return windowShown(QStringLiteral("^Cuewright$")); };
        if (panelShown()) {
            key(QStringLiteral("alt+h"));
            QTRY_VERIFY_WITH_TIMEOUT(!panelShown(), 5000);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        for (const char* tool : {"xprop", "xwininfo", "xdotool", "trayer", "openbox"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing (scripts/setup installs it)").arg(QString::fromLatin1(tool))));
        // openbox as it ships (click to focus and raise), as users meet it.
        m_windowManager.start();
        QVERIFY(m_windowManager.running());
        QVERIFY(startTrayHost(m_trayer));
    }

    void cleanupTestCase()
    {
        endProcess(m_trayer);
        m_windowManager.stop();
    }

    void everyStopOfTheGuideShowsTheFocus()
    {
        QProcess app;
        start(app, {QStringLiteral("--mock"), QStringLiteral("--onboarding-preview"), QStringLiteral("--onboarding-reduce-motion")});
        QVERIFY(app.waitForStarted());
        QVERIFY2(m_log.waitFor(QStringLiteral("onboarding.footer step=0")), qPrintable(m_log.text()));
        parkPointer();
        QStringList blind;
        QList<Stop> visited;
        // Each step of the guide, walked with Tab; then on to the next step with its Continue.
        for (int step = 0; step < 6; ++step) {
            QList<Stop> here;
            blind << tabAround(here);
            visited << here;
            const auto next = std::find_if(here.cbegin(), here.cend(), [](const Stop& s) { return s.id == QLatin1String("onboarding-next"); });
            QVERIFY2(next != here.cend(), qPrintable(QStringLiteral("Tab never reaches Continue on step %1").arg(step)));
            if (step == 5)
                break;
            click(next->rect);
            QVERIFY2(m_log.waitFor(QStringLiteral("onboarding.footer step=%1").arg(step + 1)), qPrintable(m_log.text()));
            parkPointer();
        }
        QVERIFY2(visited.size() > 12, qPrintable(QString::number(visited.size())));
        QVERIFY2(blind.isEmpty(), qPrintable(QStringLiteral("focus stops that show nothing: ") + blind.join(QStringLiteral(", "))));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
    }

    void everyStopOfSettingsShowsTheFocus()
    {
        QProcess app;
        startWithSettingsOpen(app);
        if (QTest::currentTestFailed())
            return;
        QStringList blind;
        QList<Stop> general;
        blind << tabAround(general);
        // Every page of the sidebar, opened with a click on its row, walked with Tab again.
        const QStringList pages{QStringLiteral("settings-general"), QStringLiteral("settings-services"),
                                QStringLiteral("settings-knowledge"), QStringLiteral("settings-history"),
                                QStringLiteral("settings-shortcuts"), QStringLiteral("settings-about")};
        QList<Stop> rows;
        for (const Stop& stop : general)
            if (pages.contains(stop.id) && stop.id != QLatin1String("settings-general"))
                rows.append(stop);
        QVERIFY2(rows.size() >= 4, qPrintable(QString::number(rows.size())));
        for (const Stop& row : rows) {
            click(row.rect);
            parkPointer();
            m_log.markRead();
            QList<Stop> page;
            blind << tabAround(page);
        }
        blind.removeDuplicates();
        QVERIFY2(blind.isEmpty(), qPrintable(QStringLiteral("focus stops that show nothing: ") + blind.join(QStringLiteral(", "))));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
    }

    // The Services page's roles whose parts are made after the rest: Tab reaches them where
    // they are drawn, every stop shows the focus, and no box keeps Tab for itself.
    void servicesRolesTabInTheOrderTheyAreDrawn()
    {
        QProcess app;
        startWithSettingsOpen(app);
        if (QTest::currentTestFailed())
            return;
        QList<Stop> sidebar;
        QStringList blind = tabAround(sidebar);
        const auto find = [](const QList<Stop>& stops, const QString& id) {
            return std::find_if(stops.cbegin(), stops.cend(), [&id](const Stop& s) { return s.id == id; });
        };
        const auto services = find(sidebar, QStringLiteral("settings-services"));
        QVERIFY(services != sidebar.cend());
        click(services->rect);
        parkPointer();
        m_log.markRead();
        QList<Stop> page;
        blind << tabAround(page, 120);
        const auto ids = [](const QList<Stop>& stops) {
            QStringList out;
            for (const Stop& stop : stops)
                out << stop.id;
            return out;
        };
        // Tab reaches the chosen role's segment only; the arrow keys move along the roles and
        // choose. A segment takes no focus from a click: Tab goes to it.
        const auto tabTo = [this](const QString& id) {
            for (int press = 0; press < 120; ++press) {
                if (!m_log.stops().isEmpty() && m_log.stops().constLast().id == id)
                    return true;
                m_log.markRead();
                key(QStringLiteral("Tab"));
                if (!m_log.next())
                    return false;
            }
            return false;
        };
        QVERIFY(tabTo(QStringLiteral("service-role-0")));
        for (const int role : {2, 3}) {
            const QString name = QStringLiteral("service-role-%1").arg(role);
            QVERIFY(tabTo(QStringLiteral("service-role-%1").arg(role == 2 ? 0 : 2)));
            for (int step = 0; step < 3 && m_log.stops().constLast().id != name; ++step) {
                m_log.markRead();
                key(QStringLiteral("Right"));
                QVERIFY(m_log.next().has_value());
            }
            QCOMPARE(m_log.stops().constLast().id, name);
            m_log.markRead();
            QList<Stop> stops;
            blind << tabAround(stops, 120);
            const QStringList order = ids(stops);
            if (role == 2) {
                // The embedding key's Check key, above the library button, comes first.
                const qsizetype check = order.indexOf(QStringLiteral("credential-check-saved"));
                const qsizetype library = order.indexOf(QStringLiteral("open-knowledge-library"));
                QVERIFY2(check >= 0 && library >= 0 && check < library, qPrintable(order.join(QLatin1Char(' '))));
            } else {
                // The figures' sources, the key's buttons, then the answer instructions, as
                // drawn; and on from the instructions (Tab once stayed in them for good).
                qsizetype previous = -1;
                for (const char* id : {"analysis-reference-details", "credential-check-saved",
                                       "credential-test-connection", "additional-answer-instructions"}) {
                    const qsizetype at = order.indexOf(QString::fromLatin1(id));
                    QVERIFY2(at > previous,
                             qPrintable(QString::fromLatin1(id) + QStringLiteral(": ") + order.join(QLatin1Char(' '))));
                    previous = at;
                }
                QVERIFY2(previous + 1 < order.size(), qPrintable(order.join(QLatin1Char(' '))));

                // A character typed into the instructions is a new setting: the figures' block
                // keeps its place, and the focus stays in the box.
                QVERIFY(tabTo(QStringLiteral("additional-answer-instructions")));
                m_log.markRead();
                runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("B")});
                QList<Stop> typed;
                blind << tabAround(typed, 120);
                const QStringList again = ids(typed);
                QVERIFY2(!again.isEmpty() && again.constLast() == QLatin1String("additional-answer-instructions"),
                         qPrintable(again.join(QLatin1Char(' '))));
                // The same round as before the character, wherever it starts.
                const auto round = [](QStringList walk, const QString& from) {
                    walk.removeDuplicates();
                    const qsizetype at = walk.indexOf(from);
                    return at < 0 ? walk : walk.mid(at) + walk.mid(0, at);
                };
                QCOMPARE(round(again, order.constFirst()).join(QLatin1Char(' ')),
                         round(order, order.constFirst()).join(QLatin1Char(' ')));
            }
        }
        blind.removeDuplicates();
        QVERIFY2(blind.isEmpty(), qPrintable(QStringLiteral("focus stops that show nothing: ") + blind.join(QStringLiteral(", "))));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
    }

    // Return on a sidebar row opens its page as Space does; Tab reaches a segmented picker at
    // its chosen segment (chosen with the pointer, far from where the keyboard was), and the
    // arrow keys move along the segments and choose.
    void sidebarRowsAndSegmentsAnswerTheKeyboard()
    {
        QProcess app;
        startWithSettingsOpen(app);
        if (QTest::currentTestFailed())
            return;
        // Tab until a control `wanted` accepts has the focus; the stops on the way in `passed`.
        const auto tabUntil = [this](const std::function<bool(const Stop&)>& wanted, QStringList* passed = nullptr) {
            for (int press = 0; press < 60; ++press) {
                m_log.markRead();
                key(QStringLiteral("Tab"));
                const auto stop = m_log.next();
                if (!stop)
                    return std::optional<Stop>();
                if (passed)
                    *passed << stop->id;
                if (wanted(*stop))
                    return stop;
            }
            return std::optional<Stop>();
        };
        const auto segment = [](const Stop& stop) { return stop.id.startsWith(QLatin1String("service-role-")); };
        const auto services = tabUntil([](const Stop& stop) { return stop.id == QLatin1String("settings-services"); });
        QVERIFY(services);
        key(QStringLiteral("Return"));
        QStringList passed;
        const auto first = tabUntil(segment, &passed);
        QVERIFY2(first && first->id == QLatin1String("service-role-0"), qPrintable(passed.join(QLatin1Char(' '))));
        // Right moves to the next role and chooses it.
        QList<Stop> roles{*first};
        for (int role = 1; role < 3; ++role) {
            m_log.markRead();
            key(QStringLiteral("Right"));
            const auto next = m_log.next();
            QVERIFY(next);
            QCOMPARE(next->id, QStringLiteral("service-role-%1").arg(role));
            roles << *next;
        }
        m_log.markRead();
        key(QStringLiteral("Left"));
        key(QStringLiteral("Left"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_log.stops().isEmpty() && m_log.stops().constLast().id == QLatin1String("service-role-0"), 5000);
        // The third role chosen with the pointer while the keyboard is on the sidebar: Tab from
        // there lands on it.
        click(services->rect);
        QVERIFY(m_log.next());
        click(roles.at(2).rect);
        parkPointer();
        passed.clear();
        const auto back = tabUntil(segment, &passed);
        QVERIFY2(back && back->id == QLatin1String("service-role-2"), qPrintable(passed.join(QLatin1Char(' '))));
        app.terminate();
        QVERIFY(app.waitForFinished(35000));
    }
};

QTEST_MAIN(FocusX11Test)
#include "tst_focus_x11.moc"
