#pragma once

// Windows of plain Qt widgets, each the floor of one of the program's windows: the same kind of
// widgets at the same size, written as a plain Qt developer would write them (Fusion, the
// default font, text buttons, stock controls, every list with uniform one-line rows), with
// nothing the program's window does not have and none of its own drawing, measuring or
// styling. Its first opening, measured the same way as the window it stands for, in the same
// run but in a process of its own (the benchmark started again with --bare, see openBare), is
// the floor that Qt itself sets on this machine at this moment: the ratio to it says what the
// program adds, however loaded the machine is. In the program's process the bare window would
// find the widget classes, style and fonts the program had made ready, or make them ready for
// it.
//
//   settings: 860 x 680, a sidebar of six page buttons beside a page of wrapped descriptions,
//     a combo box, a list of the saved sessions (the window's History page lists them) and
//     two buttons.
//   history: 720 x 460, a column 172 wide with a search field, the list of sessions and their
//     count, and beside it a session's header (title, three tool buttons, two lines of times)
//     above the list of its lines.

#include "StallMeter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

namespace cw::bench {

// The interface thread's own processor time so far, in milliseconds.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A window's opening as the user waits for it: the longest stall, the interface thread's own
// processor time in that stall (on a busy machine a stall can be longer than the work in it),
// how many stalls went over a frame, and the thread's processor time over the whole stretch.
struct Opening {
    double longestMs = 0;
    double cpuMs = 0;
    size_t overFrame = 0;
    double totalCpuMs = 0;
};

// Runs `work`, then the event loop for `settleMs` (what the work left: mapping, layout,
// paint), with the meter on.
template <typename F> Opening metered(F&& work, int settleMs)
{
    const double cpuBefore = threadCpuMs();
    StallMeter meter;
    meter.start();
    meter.measure(work);
    StallMeter::spin(settleMs);
    meter.stop();
    return {meter.longestMs(), meter.longestStallCpuMs(), meter.over(16), threadCpuMs() - cpuBefore};
}

inline QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

class BareQtWindow {
public:
    enum class Kind { settings, history };
    // `rows`: how many sessions are listed; `lines`: how many lines the session History shows
    // holds.
    explicit BareQtWindow(Kind kind, int rows, int lines = 0)
        : m_kind(kind), m_rows(rows), m_lines(lines), m_style(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    // Builds the window and shows it: what a program does when asked to open one.
    void open()
    {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(QStringLiteral("Bare Qt window"));
        if (m_kind == Kind::settings) {
            buildSettings(*m_window);
            m_window->resize(860, 680);
        } else {
            buildHistory(*m_window);
            m_window->resize(720, 460);
        }
        // A widget's style is its own, not its children's.
        m_window->setStyle(m_style.get());
        for (QWidget* child : m_window->findChildren<QWidget*>())
            child->setStyle(m_style.get());
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }

    void close() { m_window.reset(); }

private:
    void buildSettings(QWidget& window)
    {
        auto* root = new QHBoxLayout(&window);
        auto* sidebar = new QVBoxLayout;
        for (const char* name : {"General", "Services", "Knowledge", "History", "Shortcuts", "About"})
            sidebar->addWidget(new QPushButton(QString::fromLatin1(name)));
        sidebar->addStretch(1);
        root->addLayout(sidebar);
        auto* page = new QVBoxLayout;
        for (int i = 0; i < 6; ++i) {
            auto* label = new QLabel(QStringLiteral("A wrapped description of setting %1: what it changes, when it "
                                                    "applies and what it costs, long enough to take two lines or "
                                                    "three at this width.")
                                         .arg(i + 1));
            label->setWordWrap(true);
            page->addWidget(label);
        }
        auto* choice = new QComboBox;
        choice->addItems({QStringLiteral("English"), QStringLiteral("Simplified Chinese"),
                          QStringLiteral("Traditional Chinese"), QStringLiteral("Follow the system")});
        page->addWidget(choice);
        auto* list = new QListWidget;
        list->setUniformItemSizes(true);
        for (int i = 0; i < m_rows; ++i)
            list->addItem(QStringLiteral("Session %1 · 12 questions · 45 min").arg(i + 1));
        page->addWidget(list, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(new QPushButton(QStringLiteral("Export")));
        buttons->addWidget(new QPushButton(QStringLiteral("Delete")));
        page->addLayout(buttons);
        root->addLayout(page, 1);
    }

    void buildHistory(QWidget& window)
    {
        auto* root = new QHBoxLayout(&window);
        auto* column = new QVBoxLayout;
        auto* search = new QLineEdit;
        search->setPlaceholderText(QStringLiteral("Search conversations"));
        search->setFixedWidth(172);
        column->addWidget(search);
        auto* sessions = new QListWidget;
        sessions->setFixedWidth(172);
        sessions->setUniformItemSizes(true);
        for (int i = 0; i < m_rows; ++i)
            sessions->addItem(QStringLiteral("Session %1 · 12:30").arg(i + 1));
        column->addWidget(sessions, 1);
        column->addWidget(new QLabel(QStringLiteral("%1 sessions").arg(m_rows)));
        root->addLayout(column);

        auto* detail = new QVBoxLayout;
        auto* titleRow = new QHBoxLayout;
        titleRow->addWidget(new QLabel(QStringLiteral("Session 1")), 1);
        for (const char* action : {"Copy", "Export", "Delete"}) {
            auto* button = new QToolButton;
            button->setText(QString::fromLatin1(action));
            titleRow->addWidget(button);
        }
        detail->addLayout(titleRow);
        detail->addWidget(new QLabel(QStringLiteral("Today 12:30")));
        detail->addWidget(new QLabel(QStringLiteral("12:30 – 13:00 · 30 min")));
        auto* lines = new QListWidget;
        lines->setUniformItemSizes(true);
        for (int i = 0; i < m_lines; ++i)
            lines->addItem(QStringLiteral("Line %1 of the call: a sentence as long as one said aloud.").arg(i + 1));
        detail->addWidget(lines, 1);
        root->addLayout(detail, 1);
    }

    Kind m_kind;
    int m_rows;
    int m_lines;
    std::unique_ptr<QStyle> m_style;
    std::unique_ptr<QWidget> m_window;
};

// What the bare window's own process prints: its first opening, on the line "bare (<platform>): ".
inline void printBareOpening(const Opening& opening)
{
    std::printf("bare (%s): bare_first_open_ms=%.1f bare_first_open_cpu_ms=%.1f bare_first_open_over_16ms=%zu "
                "bare_first_open_total_cpu_ms=%.1f load=%s\n",
                qPrintable(QGuiApplication::platformName()), opening.longestMs, opening.cpuMs, opening.overFrame,
                opening.totalCpuMs, loadAverage().constData());
    std::fflush(stdout);
}

// The bare window's process: a small window on screen first (the program's overlay stands
// there before any other window), then the bare window's first opening, settled for
// `settleMs` as the program's window is. Under callgrind (--instr-atstart=no) only the opening
// is counted.
template <typename Start, typename Stop>
int openBare(BareQtWindow& bare, int settleMs, Start&& startCounting, Stop&& stopCounting)
{
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QWidget small;
    small.setStyle(fusion.get());
    auto* column = new QVBoxLayout(&small);
    column->addWidget(new QLabel(QStringLiteral("Listening")));
    column->addWidget(new QPushButton(QStringLiteral("Stop")));
    for (QWidget* child : small.findChildren<QWidget*>())
        child->setStyle(fusion.get());
    small.resize(360, 120);
    small.show();
    StallMeter::spin(500);

    startCounting();
    const Opening opening = metered([&] { bare.open(); }, settleMs);
    stopCounting();
    printBareOpening(opening);
    bare.close();
    return 0;
}

// Runs this program again with `argument`, for its bare window's first opening in a process of
// its own, and reads what it printed; nullopt when it failed.
inline std::optional<Opening> openInOwnProcess(const QString& argument)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {argument});
    if (!child.waitForFinished(300000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("bare ("))
            continue;
        const auto field = [&](const char* name) {
            const QByteArray key = QByteArray(" ") + name + '=';
            const qsizetype at = line.indexOf(key);
            return at < 0 ? 0.0 : line.mid(at + key.size()).split(' ').value(0).toDouble();
        };
        return Opening{field("bare_first_open_ms"), field("bare_first_open_cpu_ms"),
                       size_t(field("bare_first_open_over_16ms")), field("bare_first_open_total_cpu_ms")};
    }
    return std::nullopt;
}

} // namespace cw::bench
