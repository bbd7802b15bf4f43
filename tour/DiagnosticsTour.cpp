// Screenshots of the problem-report sheets: the feedback sheet while its summary is built and
// once it is there, and the detailed diagnostic sheet without and with crash records, and after
// an export: before the file manager answered (or when it never does), and once it showed the file.
#include "Tour.h"

#include "core/AppPaths.h"
#include "diagnostics/DiagnosticReport.h"

#include "settings/DiagnosticSheet.h"
#include "settings/FeedbackSheet.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QToolButton>

namespace cw::tour {
namespace {

// The summary as the program writes it, from fixed parts; the sample version is the running
// program's, as everywhere in the tour. A process that has not listened yet, on a machine whose
// firmware names no model.
QString sampleReport()
{
    DiagnosticReport::Sources sources;
    sources.version = AppInfo::version();
    sources.build = AppInfo::build();
    sources.system = QStringLiteral("Debian GNU/Linux 12 (bookworm) · kernel 6.1.0");
    // The shift is done in unsigned long long, so 16 << 30 gives 17,179,869,184 bytes (16 GiB)
    // without the overflow a plain int shift of that size would hit.
    sources.memoryBytes = 16ull << 30;
    sources.triggerSnapshot =
        QStringLiteral("No listening session in this process. Counters are not persisted across restarts.");
    sources.previousExit = QStringLiteral("Previous recorded launch exited cleanly.");
    sources.captureEvents = QStringLiteral("2026-03-01T09:15:02Z appLaunch\n2026-03-01T09:15:40Z listeningStart\n"
                                           "2026-03-01T09:15:41Z systemReady");
    // The %1 and %2 in the crash text are filled with this program's version and build, so the
    // sample crash matches the running build.
    sources.crashes = QStringLiteral(
        "Matched reports: 1; unavailable folders: 0; skipped/unreadable candidates: 0. Most recent 5 matching "
        "reports only. Missing reports do not rule out a crash. Raw reports can belong to older builds.\n"
        "Report date: 2026-03-01T09:20:11Z\nProcess: Cuewright\nVersion: %1\nBuild: %2\nSignal: SIGSEGV\n"
        "frame image=0 offset=5632 build-id=cc0766abb11461639b6281e909fb6c7c5cd077b9")
                          .arg(AppInfo::version(), AppInfo::build());
    // The summary is made with default AppSettings, not with the tour's language, so its wording
    // does not change with context.language.
    return DiagnosticReport::make(AppSettings(), sources);
}

// Only the language comes from the context; every other setting stays at its AppSettings default.
AppSettings settingsIn(const Context& context)
{
    AppSettings settings;
    settings.language = context.language;
    return settings;
}

// These are the standard services except makeReport, which returns an empty string. The sheet's
// own services then give it no summary: the "preparing" shot shows it that way, and the "summary"
// shot hands one in through setReport.
FeedbackSheet::Services quietFeedback()
{
    FeedbackSheet::Services services = FeedbackSheet::Services::standard();
    services.makeReport = [](const AppSettings&) { return QString(); };
    return services;
}

DiagnosticBundle::Scan sampleScan(bool withRecords)
{
    // Without records the scan has no crashes. With records it holds three: crash-1.json to
    // crash-3.json.
    DiagnosticBundle::Scan scan;
    if (withRecords) {
        // addDays(1 - i) dates the three records 0, 1 and 2 days before this time, so the first
        // record is the newest.
        const QDateTime base(QDate(2026, 3, 1), QTime(9, 20, 11), Qt::UTC);
        for (int i = 1; i <= 3; ++i) {
            DiagnosticBundle::Crash crash;
            crash.id = QStringLiteral("crash-%1.json").arg(i);
            crash.date = base.addDays(1 - i);
            // arg fills the lowest placeholder first. The first call puts the pid (4100 + i, so
            // 4101 to 4103) into %1, and the second call puts version and build into %2 and %3.
            crash.data = QStringLiteral("{\"procName\":\"Cuewright\",\"procPath\":\"/usr/lib/cuewright/cuewright\","
                                        "\"version\":\"%2\",\"build\":\"%3\",\"pid\":%1,\"signal\":\"SIGSEGV\","
                                        "\"faultingThread\":0,\"threads\":[{\"triggered\":true,\"frames\":"
                                        "[{\"imageIndex\":0,\"imageOffset\":5632}]}]}")
                             .arg(4100 + i)
                             .arg(AppInfo::version(), AppInfo::build())
                             .toUtf8();
            scan.crashes.append(crash);
        }
    }
    // The matched count follows the list, so it reads 3 with records and 0 without.
    scan.status = QStringLiteral("Matched reports: %1; unavailable folders: 0; "
                                 "skipped/unreadable candidates: 0. Most recent 5 matching reports only. Missing "
                                 "reports do not rule out a crash. Raw reports can belong to older builds.")
                      .arg(scan.crashes.size());
    return scan;
}

DiagnosticSheet* detailed(const Context& context, bool withRecords)
{
    // A user note is given only with records; the sheet without records gets an empty note.
    auto* sheet = new DiagnosticSheet(sampleReport(), context.language,
                                      withRecords ? QStringLiteral("It froze after I switched to the USB headset.")
                                                  : QString());
    sheet->setScan(sampleScan(withRecords));
    return sheet;
}

// The sheet after an export to a sample path; the file manager confirms at once when `shown`,
// else it has not answered.
DiagnosticSheet* exported(const Context& context, bool shown)
{
    // The standard services are kept, but scan, chooseDestination, journal and write are replaced.
    // No dialog opens and nothing is written: the destination is a fixed path and the archive
    // contents are empty.
    DiagnosticSheet::Services services = DiagnosticSheet::Services::standard();
    services.scan = [] { return sampleScan(false); };
    services.chooseDestination = [](QWidget*) { return QStringLiteral("/home/alex/Documents/Cuewright-support.zip"); };
    services.journal = [] { return QByteArray(); };
    services.write = [](const QString&, const QString&, const QByteArray&, const QString&,
                        const QList<DiagnosticBundle::Crash>&) {};
    // When `shown` is false, done is never called, so the sheet stays waiting for the file
    // manager. That waiting state is what the "saved" shot captures.
    services.reveal = [shown](const QString&, QObject*, std::function<void(bool)> done) {
        if (shown)
            done(true);
    };
    auto* sheet = new DiagnosticSheet(sampleReport(), context.language,
                                      QStringLiteral("It froze after I switched to the USB headset."), services);
    sheet->setScan(sampleScan(false));
    return sheet;
}

void exportNow(QWidget* widget)
{
    // The cast assumes a DiagnosticSheet; both shots that use this step build theirs with
    // exported.
    auto* sheet = static_cast<DiagnosticSheet*>(widget);
    QEventLoop loop;
    // The quit is connected before the export starts. exec then holds the shot here until the
    // sheet emits exportFinished.
    QObject::connect(sheet, &DiagnosticSheet::exportFinished, &loop, &QEventLoop::quit);
    sheet->exportArchive();
    loop.exec();
}

// Each Shot gives a group, a name, a flag, a builder that makes the widget from the Context, and
// an optional step run on the built widget (nullptr or {} where there is none).
const Registrar registrar{
    Shot{QStringLiteral("feedback"), QStringLiteral("preparing"), false,
         [](const Context& context) -> QWidget* { return new FeedbackSheet(settingsIn(context), quietFeedback()); },
         nullptr},
    Shot{QStringLiteral("feedback"), QStringLiteral("summary"), false,
         [](const Context& context) -> QWidget* {
             auto* sheet = new FeedbackSheet(settingsIn(context), quietFeedback());
             sheet->setReport(sampleReport());
             return sheet;
         },
         nullptr},
    Shot{QStringLiteral("diagnostic"), QStringLiteral("no-reports"), false,
         [](const Context& context) -> QWidget* { return detailed(context, false); }, nullptr},
    Shot{QStringLiteral("diagnostic"), QStringLiteral("reports"), false,
         [](const Context& context) -> QWidget* { return detailed(context, true); },
         [](QWidget* widget) {
             // Crash tick boxes are named "diagnostics-crash-" plus the record id. Each lookup is
             // guarded, so a control that is not found just skips its step.
             if (auto* tick = widget->findChild<QCheckBox*>(QStringLiteral("diagnostics-crash-crash-1.json")))
                 tick->setChecked(true);
             if (auto* consent = widget->findChild<QCheckBox*>(QStringLiteral("diagnostics-consent")))
                 consent->setChecked(true);
             // findChild with no name takes the first QToolButton found under the sheet.
             if (auto* disclosure = widget->findChild<QToolButton*>())
                 disclosure->setChecked(true);
         }},
    Shot{QStringLiteral("diagnostic"), QStringLiteral("saved"), false,
         [](const Context& context) -> QWidget* { return exported(context, false); }, &exportNow},
    Shot{QStringLiteral("diagnostic"), QStringLiteral("shown"), false,
         [](const Context& context) -> QWidget* { return exported(context, true); }, &exportNow},
};

} // namespace
} // namespace cw::tour
