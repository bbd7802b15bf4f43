// The settings window's History page as the program assembles it: the shell's windows over a
// mock application whose data folder holds a few saved sessions; without a tray host the
// sidebar also offers Quit.
#include "SettingsWindowStage.h"

#include "core/AppPaths.h"
#include "stores/SessionRecord.h"
#include "stores/SessionStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QWidget>

namespace cw::tour {
namespace {

// Builds a fixed UUID whose last group is n zero-padded to twelve decimal digits, so n = 11 ends
// the id in "000000000011". The same n always yields the same id, so each run writes to the same
// file names.
QUuid sampleID(int n)
{
    return QUuid::fromString(QStringLiteral("7b000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

void writeSampleSessions(const QString& folder)
{
    // mkpath also creates missing parents and succeeds if the folder already exists. Its result is
    // not checked, so a failure shows up only as files that fail to open below.
    QDir().mkpath(folder);
    // Times are anchored to today's date, so one session always falls today and the other eight
    // days earlier, whatever day the tour runs.
    const QDate today = QDate::currentDate();
    const QDateTime morning(today, QTime(9, 30));
    // The session ends 1260 seconds (21 minutes) after its 9:30 start, and its two lines are
    // stamped 4 and 50 seconds in.
    SessionRecord interview(sampleID(1), morning, morning.addSecs(1260),
                            {SessionLine{sampleID(11), Speaker::them, morning.addSecs(4),
                                         QStringLiteral("How would you shard the cache layer for a multi-tenant service?"),
                                         std::nullopt},
                             SessionLine{sampleID(12), Speaker::you, morning.addSecs(50),
                                         QStringLiteral("I would start by tenant and keep hot tenants on their own shards."),
                                         std::nullopt}});
    interview.generatedTitle = QStringLiteral("Cache sharding interview");
    // The two records get different naming states: named here, manual below.
    interview.namingState = SessionRecord::namingNamed();
    const QDateTime defence(today.addDays(-8), QTime(14, 0));
    // The session lasts 2400 seconds (forty minutes) and holds a single line from the room.
    SessionRecord thesis(sampleID(2), defence, defence.addSecs(2400),
                         {SessionLine{sampleID(21), Speaker::room, defence.addSecs(10),
                                      QStringLiteral("Why did you choose this evaluation method?"), std::nullopt}});
    thesis.generatedTitle = QStringLiteral("Thesis defence rehearsal");
    thesis.namingState = SessionRecord::namingManual();
    // The store only derives each record's file path from its id; nothing is read back through it
    // here.
    SessionStore store(folder);
    for (const SessionRecord& record : {interview, thesis}) {
        QFile file(*store.fileURL(record.id));
        // WriteOnly truncates a file left by an earlier run. A file that cannot be opened is
        // skipped without notice.
        if (file.open(QIODevice::WriteOnly))
            file.write(QJsonDocument(record.toJson()).toJson());
    }
}

// The window's History page over the sample sessions; without a tray host it also offers Quit.
QWidget* historyPage(const Context& context, bool withoutTray)
{
    // The sessions are written before the stage is built, so they are already on disk when the
    // page is assembled.
    writeSampleSessions(AppPaths::dataDirectory(true) + QStringLiteral("/sessions"));
    return new SettingsWindowStage(context, SettingsPage::history, {},
                                   [withoutTray](AppWindows& windows) { windows.setQuitOffered(withoutTray); });
}

// Both shots build the same history page and differ only in the flag handed to setQuitOffered.
const Registrar registrar{
    Shot{QStringLiteral("settings"), QStringLiteral("history"), false,
         [](const Context& context) { return historyPage(context, false); }, {}},
    Shot{QStringLiteral("settings"), QStringLiteral("history-without-tray"), false,
         [](const Context& context) { return historyPage(context, true); }, {}},
};

} // namespace
} // namespace cw::tour
