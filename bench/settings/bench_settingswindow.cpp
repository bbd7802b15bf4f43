// The settings window as a user meets it, in one process on the xcb platform (run by
// bench_settingswindow_x11.sh under a private X server with a window manager): the program's
// style and font, the real coordinator (mock services) with the overlay on screen, 2,000
// saved sessions and 100 documents in the knowledge base. Measures, with the interface
// thread's heartbeat (bench/common/StallMeter.h):
//   - the window's first opening (on General, as the tray menu opens it), from the call
//     until it has been mapped and painted;
//   - the Knowledge page's first visit, from the click on its sidebar row until painted;
//   - asking questions with the window opened once and closed, as a user does during a call:
//     20 typed questions, each streamed to its end. Reported are the turn that starts a
//     question (the question, the overlay's update and whatever else follows the change) and
//     the longest stall of the whole stretch, answers included.
// For each, the longest stall and the interface thread's own processor time in that same
// stall (on a busy machine a stall can be longer than the work in it), and for the opening and
// the visit how many stalls went over 16 ms. Goal: every turn within 16 ms.
// With --bare, the program instead opens a window of plain Qt widgets of the settings window's
// kind and size for the first time (bench/common/BareQtWindow.h), measured the same way, in a
// process of its own: one that has shown only a small window before it, as the program has
// shown only its overlay before Settings. Opened in the program's process, either window would
// find the widget classes, style and fonts the other had made ready. The script runs both in
// each run and prints the ratio of the two openings, which says what the settings window adds
// to Qt's own floor however loaded the machine is. Goal: within 1.5 times it.
// Under callgrind (--instr-atstart=no), only the first opening of either window is counted.
#include "../common/BareQtWindow.h"
#include "../common/LongCall.h"
#include "../common/SessionSet.h"
#include "../common/StallMeter.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppPaths.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayWindow.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsView.h"
#include "stores/SessionStore.h"
#include "support/Clock.h"
#include "support/FakeReasoningProvider.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"
#include "ui/AppStyle.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

using namespace cw;

namespace {

constexpr int savedSessions = 2000;
constexpr int documents = 100;
constexpr int questions = 20;
constexpr int settleMs = 600;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "not on xcb\n");
        return 1;
    }
    if (QCoreApplication::arguments().contains(QStringLiteral("--bare"))) {
        bench::BareQtWindow bare(bench::BareQtWindow::Kind::settings, savedSessions);
        return bench::openBare(
            bare, settleMs, [] { CALLGRIND_START_INSTRUMENTATION; }, [] { CALLGRIND_STOP_INSTRUMENTATION; });
    }
    // The program's look, set before its first widget as the program sets it.
    AppStyle::install(app);
    cw::test::TempHome home;
    {
        bench::SessionSet set;
        set.sessions = savedSessions;
        set.idPrefix = QStringLiteral("e0000000");
        set.write(AppPaths::dataDirectory(true) + QStringLiteral("/sessions"));
    }
    QTemporaryDir knowledge;
    QTemporaryDir files;
    const QList<QUrl> urls = bench::longcall::writeNotes(
        files, documents, QStringLiteral("Notes %1 on retries, idempotent consumers and the dead-letter queue.\n"));
    auto coordinator = std::make_unique<AppCoordinator>(
        bench::longcall::streamingOptions(bench::longcall::answerDeltas(), knowledge.path()));
    cw::test::waitFor(coordinator->startupFinished());
    coordinator->setAnswerTimeoutSeconds(3600);

    auto* overlay = new OverlayWindow();
    OverlayView::install(*overlay, *coordinator);
    overlay->reveal();
    auto windows = std::make_unique<AppWindows>(*coordinator, AppWindows::Options{});
    windows->setOverlay(overlay);
    coordinator->importDocuments(urls);
    bench::StallMeter::spinUntil([&] { return !coordinator->isIndexing(); }, 120000);
    bench::StallMeter::spinUntil([&] { return !coordinator->sessions().isLoading(); });
    bench::StallMeter::spin(500);

    CALLGRIND_START_INSTRUMENTATION;
    const bench::Opening opening = bench::metered([&] { windows->openSettings(SettingsPage::general); }, settleMs);
    CALLGRIND_STOP_INSTRUMENTATION;
    auto* view = qobject_cast<SettingsView*>(windows->settingsWindow());
    auto* knowledgeRow = view ? view->findChild<QPushButton*>(QStringLiteral("settings-knowledge")) : nullptr;
    if (!knowledgeRow) {
        std::fprintf(stderr, "no settings window\n");
        return 1;
    }
    const bench::Opening knowledgeVisit = bench::metered([&] { knowledgeRow->click(); }, settleMs);
    // Back on General, then closed as the user goes back to the call.
    view->findChild<QPushButton*>(QStringLiteral("settings-general"))->click();
    bench::StallMeter::spin(200);
    view->close();
    bench::StallMeter::spin(300);

    bench::StallMeter meter;
    meter.start();
    double askLongest = 0;
    double askCpu = 0;
    for (int i = 0; i < questions; ++i) {
        const size_t from = meter.count();
        meter.measure([&] { coordinator->askText(QStringLiteral("How would you answer question %1?").arg(i)); });
        // The turn the question starts in, and the ones right after it (the overlay's update).
        bench::StallMeter::spin(30);
        const size_t to = meter.count();
        if (meter.longestMs(from, to) > askLongest) {
            askLongest = meter.longestMs(from, to);
            askCpu = meter.longestStallCpuMs(from, to);
        }
        bench::StallMeter::spinUntil([&] { return !coordinator->answerIsRunning(); });
        bench::StallMeter::spin(20);
    }
    meter.stop();

    const QByteArray load = bench::loadAverage();
    std::printf("settings (xcb): first_open_ms=%.1f first_open_cpu_ms=%.1f first_open_over_16ms=%zu "
                "knowledge_first_ms=%.1f knowledge_first_cpu_ms=%.1f knowledge_first_over_16ms=%zu "
                "question_turn_ms=%.1f question_turn_cpu_ms=%.1f "
                "questions_longest_ms=%.1f questions_longest_cpu_ms=%.1f "
                "first_open_total_cpu_ms=%.1f load=%s\n",
                opening.longestMs, opening.cpuMs, opening.overFrame, knowledgeVisit.longestMs, knowledgeVisit.cpuMs,
                knowledgeVisit.overFrame, askLongest, askCpu,
                meter.longestMs(), meter.longestStallCpuMs(), opening.totalCpuMs, load.constData());
    std::fflush(stdout);

    windows.reset();
    delete overlay;
    coordinator.reset();
    return 0;
}
