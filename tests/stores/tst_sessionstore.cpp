#include "SessionFixtures.h"

#include "core/AppPaths.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "core/SidekinError.h"
#include "stores/SessionCheckpoint.h"
#include "support/DebugLogText.h"
#include "stores/SessionStore.h"
#include "support/JsonText.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cw;
using namespace cw::test;

// The file system calls whose effect a test cannot see on disk are watched here: these
// definitions take the place of the C library's for the whole test program and pass every
// call on unchanged unless a test asks otherwise.
namespace watch {
std::mutex mutex;
QStringList syncedPaths;            // what each fsync() flushed, in call order
std::atomic<bool> refuseChmod{false}; // chmod() and fchmod() fail with EPERM
std::atomic<bool> refuseSync{false};  // fsync() fails with EIO: a written file is not on disk
// The process ends (as a crash would) when an export's temporary is flushed: for a child
// process only, which leaves that temporary behind.
std::atomic<bool> endInExport{false};
// The same when the list of exports under way is flushed for the n-th time (counting from 1),
std::atomic<int> endAtExportListing{0};
// and once an export's temporary was renamed into place.
std::atomic<bool> endAfterExportRename{false};
} // namespace watch

extern "C" int rename(const char* from, const char* to) noexcept
{
    const int result = int(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
    if (watch::endAfterExportRename && result == 0 && std::strstr(from, ".cuewright-export-"))
        ::_exit(0);
    return result;
}

extern "C" int fsync(int fd)
{
    if (watch::refuseSync) {
        errno = EIO;
        return -1;
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    static const char exportTag[] = ".cuewright-export-";
    if (watch::endInExport && n > 0 && ::memmem(target, size_t(n), exportTag, sizeof exportTag - 1))
        ::_exit(0);
    static const char listing[] = "/exports-in-progress.cuewright-partial-";
    if (watch::endAtExportListing > 0 && n > 0 && ::memmem(target, size_t(n), listing, sizeof listing - 1)
        && --watch::endAtExportListing == 0)
        ::_exit(0);
    if (n > 0) {
        std::lock_guard lock(watch::mutex);
        watch::syncedPaths.append(QFile::decodeName(QByteArray(target, n)));
    }
    return int(::syscall(SYS_fsync, fd));
}

extern "C" int fchmod(int fd, mode_t mode) noexcept
{
    if (watch::refuseChmod) {
        errno = EPERM;
        return -1;
    }
    return int(::syscall(SYS_fchmod, fd, mode));
}

extern "C" int chmod(const char* path, mode_t mode) noexcept
{
    if (watch::refuseChmod) {
        errno = EPERM;
        return -1;
    }
    return int(::syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}

namespace {

int mode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList folderEntries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

QString fileName(const QUuid& id, const char* extension)
{
    return uuidText(id) + QLatin1Char('.') + QLatin1String(extension);
}

SessionRecord recordStartingAt(const QDateTime& startedAt, const char* id)
{
    SessionRecord record = sampleRecord();
    record.id = uuid(id);
    record.startedAt = startedAt;
    return record;
}

// Stores a record the way an earlier run would have left it.
void store(const QString& folder, const SessionRecord& record, const QString& name = {})
{
    writeFile(folder + QLatin1Char('/') + (name.isEmpty() ? fileName(record.id, "json") : name),
              json::pretty(record.toJson(), true));
}

// Replaces a file by a folder holding one file, so it can be neither replaced nor unlinked.
void blockWithFolder(const QString& path)
{
    QFile::remove(path);
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
}

} // namespace

class SessionStoreTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> home;
    std::unique_ptr<QTemporaryDir> dir;
    mode_t savedMask = 0;
    QString folder() const { return dir->path() + QStringLiteral("/sessions"); }

private Q_SLOTS:
    void initTestCase()
    {
        home = std::make_unique<TempHome>();
        useEnglishLocaleIn("UTC");
        // With no umask a file created and restricted afterwards would show its wider mode.
        savedMask = ::umask(0);
    }
    void cleanupTestCase() { ::umask(savedMask); }
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void defaultFolderFollowsTheRunMode()
    {
        {
            SessionStore store;
            QCOMPARE(store.root(), AppPaths::dataDirectory(false) + QStringLiteral("/sessions"));
            QVERIFY(store.root().startsWith(home->dataHome() + QStringLiteral("/Cuewright/")));
            QCOMPARE(mode(store.root()), 0700);
            QCOMPARE(mode(home->dataHome() + QStringLiteral("/Cuewright")), 0700);
        }
        qputenv("CUEWRIGHT_MOCK", "1");
        SessionStore mock;
        qunsetenv("CUEWRIGHT_MOCK");
        QCOMPARE(mock.root(), AppPaths::dataDirectory(true) + QStringLiteral("/sessions"));
        QVERIFY(mock.root().contains(QStringLiteral("/Cuewright/Mock/")));
    }

    void savesTwoPrivateFilesNamedAfterTheId()
    {
        SessionStore store(folder());
        loaded(store);
        QSignalSpy listed(&store, &SessionStore::sessionsChanged);
        const SessionRecord sample = sampleRecord();
        const QList<TranscriptFragment> fragments{
            {QStringLiteral("f1"), Speaker::them, QStringLiteral("How"), 0, 900, utc(9, 30, 5)}};
        const auto saved = store.saveSnapshot(sample.lines, sample.startedAt, sample.endedAt, fragments, *sample.answers);
        QVERIFY(saved);
        QCOMPARE(listed.size(), 1);
        QCOMPARE(saved->schemaVersion, std::optional<qint64>(2));
        QCOMPARE(saved->fragments, std::optional(fragments));
        QVERIFY(!saved->generatedTitle && !saved->namingState);
        QVERIFY(!store.lastError());

        const QString json = folder() + QLatin1Char('/') + fileName(saved->id, "json");
        const QString txt = folder() + QLatin1Char('/') + fileName(saved->id, "txt");
        QCOMPARE(folderEntries(folder()), (QStringList{fileName(saved->id, "json"), fileName(saved->id, "txt")}));
        QCOMPARE(mode(folder()), 0700);
        QCOMPARE(mode(json), 0600);
        QCOMPARE(mode(txt), 0600);
        QCOMPARE(readFile(json), json::pretty(saved->toJson(), true));
        QCOMPARE(QString::fromUtf8(readFile(txt)), saved->exportText(false));
        QCOMPARE(store.fileURL(saved->id), std::optional(json));

        SessionStore reloaded(folder());
        QCOMPARE(storedRecords(reloaded), QList<SessionRecord>{*saved});
    }

    void savesOnlyWhatHasContent()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        QVERIFY(!store.saveSnapshot({}, sample.startedAt, sample.endedAt, {}, {}));
        QVERIFY(!store.save({}, sample.startedAt, sample.endedAt, {}));
        QVERIFY(folderEntries(folder()).isEmpty());

        const auto answerOnly = store.saveSnapshot({}, sample.startedAt, sample.endedAt, {}, {sample.answers->first()});
        QVERIFY(answerOnly);
        const TranscriptLine line{uuid("aaaaaaaa-0000-0000-0000-000000000009"), Speaker::you, utc(9, 31, 0),
                                  QStringLiteral("Live line")};
        const auto fromLive = store.save({line}, sample.startedAt, sample.endedAt, {});
        QVERIFY(fromLive);
        QCOMPARE(fromLive->lines, QList<SessionLine>{SessionLine::from(line, {})});
        QCOMPARE(fromLive->answers, std::optional(QList<SessionAnswer>{}));
        QVERIFY(!fromLive->isLegacy());
        QCOMPARE(store.sessions().size(), 2);
    }

    void loadsReadableJsonDocumentsOnly()
    {
        QVERIFY(QDir().mkpath(folder()));
        SessionRecord pending = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-00000000000a");
        pending.namingState = SessionRecord::namingPending();
        store(folder(), pending);
        store(folder(), recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-00000000000b"),
              QStringLiteral("b.JSON"));
        writeFile(folder() + QStringLiteral("/c.json"), "{\"id\": \"not a record\"}");
        writeFile(folder() + QStringLiteral("/d.json"), "{ broken");
        writeFile(folder() + QStringLiteral("/e.txt"), "text");
        QVERIFY(QDir().mkpath(folder() + QStringLiteral("/f.json")));
        QCOMPARE(::mkfifo(QFile::encodeName(folder() + QStringLiteral("/g.json")).constData(), 0600), 0);
        // Links are not followed: to a pipe (its open would block), to an endless device,
        // or even to a valid record elsewhere.
        const QString outside = dir->path() + QStringLiteral("/outside");
        QVERIFY(QDir().mkpath(outside));
        QCOMPARE(::mkfifo(QFile::encodeName(outside + QStringLiteral("/pipe")).constData(), 0600), 0);
        store(outside, recordStartingAt(utc(10, 0, 0), "00000000-0000-0000-0000-00000000000c"), QStringLiteral("r.json"));
        QVERIFY(QFile::link(outside + QStringLiteral("/pipe"), folder() + QStringLiteral("/h.json")));
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), folder() + QStringLiteral("/i.json")));
        QVERIFY(QFile::link(outside + QStringLiteral("/r.json"), folder() + QStringLiteral("/j.json")));
        // Far larger than any session: not read at all.
        {
            QFile huge(folder() + QStringLiteral("/k.json"));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            QVERIFY(huge.write(json::pretty(recordStartingAt(utc(11, 0, 0), "00000000-0000-0000-0000-00000000000d").toJson(), true)));
            QVERIFY(huge.write(QByteArray(1024, ' ')));
            QVERIFY(huge.resize(65 * 1024 * 1024));
        }

        SessionStore store(folder());
        QCOMPARE(loaded(store).sessions().size(), 1);
        QVERIFY(!store.lastError());
        // A title request the last run left pending has ended; the file says so only once
        // it is written again.
        QCOMPARE(store.sessions().first().namingState, std::optional(SessionRecord::namingFailed()));
        const QString path = folder() + QLatin1Char('/') + fileName(pending.id, "json");
        QVERIFY(readFile(path).contains("\"pending\""));
        QVERIFY(store.update(pending.id, [](SessionRecord&) {}));
        QVERIFY(readFile(path).contains("\"failed\""));
        QVERIFY(QFileInfo(folder() + QStringLiteral("/j.json")).isSymLink());
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/r.json")));
    }

    void datesAtTheEdgesSurviveARename()
    {
        QVERIFY(QDir().mkpath(folder()));
        // A start whose offset keeps it in year 9999, and one whose offset moves it into
        // year 10000, which no stored date can spell.
        const SessionRecord kept = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000e1");
        const SessionRecord beyond = recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-0000000000e2");
        QJsonObject keptJson = kept.toJson();
        keptJson.insert(QStringLiteral("startedAt"), QStringLiteral("9999-12-31T00:00:00-23:59"));
        writeFile(folder() + QLatin1Char('/') + fileName(kept.id, "json"), json::pretty(keptJson, true));
        QJsonObject beyondJson = beyond.toJson();
        beyondJson.insert(QStringLiteral("startedAt"), QStringLiteral("9999-12-31T23:59:59-23:59"));
        writeFile(folder() + QLatin1Char('/') + fileName(beyond.id, "json"), json::pretty(beyondJson, true));

        SessionStore store(folder());
        QCOMPARE(loaded(store).sessions().size(), 1);
        QCOMPARE(store.sessions().first().id, kept.id);
        QVERIFY(store.rename(kept.id, QStringLiteral("Far future")));
        SessionStore reloaded(folder());
        QCOMPARE(loaded(reloaded).sessions().size(), 1);
        QCOMPARE(reloaded.sessions().first().startedAt, QDateTime(QDate(9999, 12, 31), QTime(23, 59, 0), Qt::UTC));
        QCOMPARE(reloaded.sessions().first().generatedTitle, std::optional(QStringLiteral("Far future")));
    }

    void newestFirstAndStable()
    {
        QVERIFY(QDir().mkpath(folder()));
        store(folder(), recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-000000000001"));
        store(folder(), recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-000000000002"));
        store(folder(), recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-000000000003"));
        store(folder(), recordStartingAt(utc(10, 0, 0), "00000000-0000-0000-0000-000000000004"));
        QStringList equal;
        for (const QString& name : QDir(folder()).entryList(QDir::Files, QDir::Unsorted))
            if (name.endsWith(QStringLiteral("2.json")) || name.endsWith(QStringLiteral("3.json")))
                equal << name.left(36);

        SessionStore sessions(folder());
        loaded(sessions);
        auto order = [&] {
            QStringList ids;
            for (const SessionSummary& summary : sessions.sessions())
                ids << uuidText(summary.id);
            return ids;
        };
        QCOMPARE(order(), (QStringList{"00000000-0000-0000-0000-000000000004", equal[0], equal[1],
                                       "00000000-0000-0000-0000-000000000001"}));
        const SessionRecord sample = sampleRecord();
        const auto saved = sessions.saveSnapshot(sample.lines, utc(9, 0, 0), utc(9, 5, 0), {}, {});
        QVERIFY(saved);
        QCOMPARE(order()[3], uuidText(saved->id));
    }

    void updateRewritesInPlace()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        const auto older = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        const auto newer = store.saveSnapshot(sample.lines, utc(9, 0, 0), utc(9, 5, 0), {}, *sample.answers);
        QVERIFY(older && newer);
        QVERIFY(!store.update(QUuid::createUuid(), [](SessionRecord&) {}));

        // A later start does not move the record; a change cannot move it to another file.
        QVERIFY(store.update(older->id, [](SessionRecord& record) {
            record.startedAt = utc(11, 0, 0);
            record.answers->append(sampleRecord().answers->first());
            record.id = QUuid::createUuid();
        }));
        QCOMPARE(store.sessions()[1].id, older->id);
        QCOMPARE(store.sessions()[1].startedAt, utc(11, 0, 0));
        QCOMPARE(folderEntries(folder()).size(), 4);
        SessionStore reloaded(folder());
        QCOMPARE(storedRecords(reloaded).first(), storedRecords(store)[1]);
        // The next session saved puts the list in order again.
        const auto next = store.saveSnapshot(sample.lines, utc(10, 0, 0), utc(10, 5, 0), {}, {});
        QVERIFY(next);
        QList<QUuid> order;
        for (const SessionSummary& summary : store.sessions())
            order << summary.id;
        QCOMPARE(order, (QList<QUuid>{older->id, next->id, newer->id}));
    }

    // A change of one session says which, with its summary as listed, before the list's own
    // signal; each change of the list counts one revision, and a change refused counts none.
    void aChangeOfOneSessionSaysWhichOne()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        const auto older = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        const auto newer = store.saveSnapshot(sample.lines, utc(10, 0, 0), utc(10, 5, 0), {}, {});
        QVERIFY(older && newer);
        QStringList heard;
        const auto tell = [&](const char* what) {
            return [&, what](const SessionSummary& summary) {
                // Listed already, at the revision the change made.
                QVERIFY(store.sessions().contains(summary));
                heard << QStringLiteral("%1 %2 %3").arg(what, uuidText(summary.id)).arg(store.revision());
            };
        };
        connect(&store, &SessionStore::sessionAdded, this, tell("added"));
        connect(&store, &SessionStore::sessionReplaced, this, tell("replaced"));
        connect(&store, &SessionStore::sessionsChanged, this,
                [&] { heard << QStringLiteral("list %1").arg(store.revision()); });
        const SessionRecord recovered = recordStartingAt(utc(7, 0, 0), "00000000-0000-0000-0000-0000000000ee");
        struct Case {
            const char* what;
            std::function<void()> change;
            QString heard; // "<signal> <id>", "" for the list's signal alone
            int revisions;
        };
        const QList<Case> cases{
            {"save between two",
             [&] {
                 QVERIFY(store.saveSnapshot(sample.lines, utc(9, 0, 0), utc(9, 5, 0), {}, {},
                                            uuid("00000000-0000-0000-0000-000000000009")));
             },
             QStringLiteral("added 00000000-0000-0000-0000-000000000009"), 1},
            {"save off this thread",
             [&] {
                 SessionRecord record = recordStartingAt(utc(11, 0, 0), "00000000-0000-0000-0000-000000000011");
                 store.saveInBackground(record, {});
                 store.finishSaving();
             },
             QStringLiteral("added 00000000-0000-0000-0000-000000000011"), 1},
            {"checkpoint recovered",
             [&] {
                 QVERIFY(QDir().mkpath(dir->path() + QStringLiteral("/checkpoints")));
                 SessionCheckpoint checkpoint(dir->path() + QStringLiteral("/checkpoints"));
                 checkpoint.write(recovered);
                 checkpoint.flush();
                 QCOMPARE(store.recoverCheckpoint(checkpoint.path()).outcome,
                          SessionStore::Recovery::Outcome::recovered);
             },
             QStringLiteral("added ") + uuidText(recovered.id), 1},
            {"rename", [&] { QVERIFY(store.rename(older->id, QStringLiteral("Cache review"))); },
             QStringLiteral("replaced ") + uuidText(older->id), 1},
            {"title off this thread",
             [&] {
                 QVERIFY(store.updateInBackground(
                     newer->id, [](SessionRecord& record) { record.generatedTitle = QStringLiteral("Named"); }));
                 store.finishSaving();
             },
             QStringLiteral("replaced ") + uuidText(newer->id), 1},
            {"start moved",
             [&] { QVERIFY(store.update(older->id, [&](SessionRecord& record) { record.startedAt = utc(12, 0, 0); })); },
             QStringLiteral("replaced ") + uuidText(older->id), 1},
            // The list is sorted again and other sessions move: not one session's change.
            {"save after a start moved",
             [&] { QVERIFY(store.saveSnapshot(sample.lines, utc(9, 30, 0), utc(9, 35, 0), {}, {})); }, QString(), 1},
            {"delete", [&] { QVERIFY(store.deleteSession(older->id)); }, QString(), 1},
            {"refused rename", [&] { QVERIFY(!store.rename(QUuid::createUuid(), QStringLiteral("Title"))); }, QString(),
             0},
        };
        for (const Case& c : cases) {
            heard.clear();
            const quint64 before = store.revision();
            c.change();
            const quint64 after = before + quint64(c.revisions);
            QCOMPARE(store.revision(), after);
            QStringList expected;
            if (!c.heard.isEmpty())
                expected << c.heard + QStringLiteral(" %1").arg(after);
            if (c.revisions)
                expected << QStringLiteral("list %1").arg(after);
            QVERIFY2(heard == expected, qPrintable(c.what + QStringLiteral(": ") + heard.join(QStringLiteral("; "))));
        }
    }

    void renameCleansTheTitle()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        const auto first = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        const auto second = store.saveSnapshot(sample.lines, utc(9, 0, 0), utc(9, 5, 0), {}, {});
        QVERIFY(first && second);
        const QString path = folder() + QLatin1Char('/') + fileName(first->id, "json");
        const QByteArray before = readFile(path);
        for (const QString& rejected : {QStringLiteral(" \"\" "), QStringLiteral("two\nlines"), QString(81, QLatin1Char('t'))})
            QVERIFY(!store.rename(first->id, rejected));
        QCOMPARE(readFile(path), before);
        QVERIFY(!store.rename(QUuid::createUuid(), QStringLiteral("Title")));

        QVERIFY(store.rename(first->id, QStringLiteral("  \u201CCache review\u201D\n")));
        QCOMPARE(store.sessions()[1].generatedTitle, std::optional(QStringLiteral("Cache review")));
        QCOMPARE(store.sessions()[1].namingState, std::optional(SessionRecord::namingManual()));
        QCOMPARE(storedRecords(SessionStore(folder()))[1], storedRecords(store)[1]);
        QVERIFY(readFile(folder() + QLatin1Char('/') + fileName(first->id, "txt")).startsWith("Cache review\n"));
    }

    void deleteRemovesFilesAndEntry()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        const auto kept = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        const auto removed = store.saveSnapshot(sample.lines, utc(9, 0, 0), utc(9, 5, 0), {}, {});
        QVERIFY(kept && removed);
        store.deleteSession(removed->id);
        QCOMPARE(storedRecords(store), QList<SessionRecord>{*kept});
        QCOMPARE(folderEntries(folder()), (QStringList{fileName(kept->id, "json"), fileName(kept->id, "txt")}));
        QVERIFY(!store.lastError());
    }

    void deleteOfASessionWhoseFilesAreGone()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        const auto saved = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        QVERIFY(saved);
        QVERIFY(QFile::remove(folder() + QLatin1Char('/') + fileName(saved->id, "json")));
        QVERIFY(QFile::remove(folder() + QLatin1Char('/') + fileName(saved->id, "txt")));
        store.deleteSession(saved->id);
        QVERIFY(store.sessions().isEmpty());
        QVERIFY(!store.lastError());
    }

    void deleteFailures()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        const auto stuck = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        const auto draftStuck = store.saveSnapshot(sample.lines, utc(9, 0, 0), utc(9, 5, 0), {}, {});
        QVERIFY(stuck && draftStuck);

        blockWithFolder(folder() + QLatin1Char('/') + fileName(stuck->id, "json"));
        store.deleteSession(stuck->id);
        QCOMPARE(store.lastError(), std::optional(QStringLiteral("Could not delete session history. Check disk permissions.")));
        QCOMPARE(store.sessions().size(), 2);
        QVERIFY(QFile::exists(folder() + QLatin1Char('/') + fileName(stuck->id, "txt")));

        blockWithFolder(folder() + QLatin1Char('/') + fileName(draftStuck->id, "txt"));
        store.deleteSession(draftStuck->id);
        QCOMPARE(store.lastError(), std::optional(QStringLiteral("Could not delete transcript draft.")));
        // The list holds what it did; the record's file is no file any more.
        QCOMPARE(store.sessions(), QList<SessionSummary>{SessionSummary::of(*stuck)});
        QVERIFY(!QFile::exists(folder() + QLatin1Char('/') + fileName(draftStuck->id, "json")));
    }

    void writeFailuresAreReported()
    {
        SessionStore store(folder());
        loaded(store);
        QSignalSpy errors(&store, &SessionStore::lastErrorChanged);
        const SessionRecord sample = sampleRecord();
        const auto saved = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        QVERIFY(saved);

        const QString json = folder() + QLatin1Char('/') + fileName(saved->id, "json");
        // The record is read for the rename, but the disk takes nothing.
        watch::refuseSync = true;
        const bool renamed = store.rename(saved->id, QStringLiteral("New"));
        watch::refuseSync = false;
        QVERIFY(!renamed);
        QCOMPARE(store.lastError(),
                 std::optional(QStringLiteral("Session history could not be saved. Check available disk space and permissions.")));
        QCOMPARE(storedRecords(store).first(), *saved);

        // The document is written but not its draft: stored, with a notice.
        blockWithFolder(folder() + QLatin1Char('/') + fileName(saved->id, "txt"));
        QVERIFY(store.rename(saved->id, QStringLiteral("New")));
        QCOMPARE(store.lastError(), std::optional(QStringLiteral(
                                        "Session saved; transcript draft could not be written. You can export it from History.")));
        QCOMPARE(mode(json), 0600);
        QVERIFY(QDir(folder() + QLatin1Char('/') + fileName(saved->id, "txt")).removeRecursively());

        QVERIFY(store.rename(saved->id, QStringLiteral("Newer")));
        QVERIFY(!store.lastError());
        QCOMPARE(store.sessions().first().generatedTitle, std::optional(QStringLiteral("Newer")));
        // Each assignment is published: none after the first save, the failure, the draft
        // notice, none again.
        QCOMPARE(errors.size(), 4);
    }

    void unusableFolder()
    {
        const QString blocked = dir->path() + QStringLiteral("/file");
        writeFile(blocked, "not a folder");
        SessionStore store(blocked + QStringLiteral("/sessions"));
        QVERIFY(store.sessions().isEmpty());
        const SessionRecord sample = sampleRecord();
        QVERIFY(!store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {}));
        QCOMPARE(store.lastError(), std::optional(QStringLiteral("Cannot access local session storage.")));
        QVERIFY(!store.fileURL(sample.id));
        DebugLog::flush();
        QVERIFY(readFile(DebugLog::filePath()).contains("SessionStore: create dir failed: "));
    }

    void filesOfOtherNamesAreNeverTouched()
    {
        QVERIFY(QDir().mkpath(folder()));
        const SessionRecord renamed = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000aa");
        const SessionRecord copied = recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-0000000000bb");
        // A record under a name of the user's choosing with a text beside it; another one
        // with a sync tool's conflict copy.
        store(folder(), renamed, QStringLiteral("meeting.json"));
        writeFile(folder() + QStringLiteral("/meeting.txt"), "the user's notes");
        store(folder(), copied);
        store(folder(), copied, QStringLiteral("00000000-0000-0000-0000-0000000000BB (conflict).json"));
        writeFile(folder() + QStringLiteral("/00000000-0000-0000-0000-0000000000BB (conflict).txt"), "kept");
        const QStringList theirs{"00000000-0000-0000-0000-0000000000BB (conflict).json",
                                 "00000000-0000-0000-0000-0000000000BB (conflict).txt", "meeting.json", "meeting.txt"};
        const QByteArray meeting = readFile(folder() + QStringLiteral("/meeting.json"));

        SessionStore store(folder());
        QCOMPARE(loaded(store).sessions().size(), 2); // each listed once
        QVERIFY(store.rename(renamed.id, QStringLiteral("Kept apart")));
        QVERIFY(store.update(copied.id, [](SessionRecord& record) { record.generatedTitle = QStringLiteral("Changed"); }));
        QCOMPARE(folderEntries(folder()), (QStringList{"00000000-0000-0000-0000-0000000000AA.json",
                                                       "00000000-0000-0000-0000-0000000000AA.txt",
                                                       "00000000-0000-0000-0000-0000000000BB (conflict).json",
                                                       "00000000-0000-0000-0000-0000000000BB (conflict).txt",
                                                       "00000000-0000-0000-0000-0000000000BB.json",
                                                       "00000000-0000-0000-0000-0000000000BB.txt", "meeting.json",
                                                       "meeting.txt"}));
        QCOMPARE(readFile(folder() + QStringLiteral("/meeting.json")), meeting);
        QCOMPARE(readFile(folder() + QStringLiteral("/meeting.txt")), QByteArray("the user's notes"));
        {
            // The record's own file wins over the copies.
            SessionStore reloaded(folder());
            QCOMPARE(loaded(reloaded).sessions().size(), 2);
            QCOMPARE(reloaded.sessions()[0].generatedTitle, std::optional(QStringLiteral("Changed")));
            QCOMPARE(reloaded.sessions()[1].generatedTitle, std::optional(QStringLiteral("Kept apart")));
        }

        store.deleteSession(store.sessions().first());
        store.deleteSession(store.sessions().first());
        QVERIFY(store.sessions().isEmpty());
        QVERIFY(!store.lastError());
        QCOMPARE(folderEntries(folder()), theirs);
    }

    void staleTemporariesAreSwept()
    {
        QVERIFY(QDir().mkpath(folder()));
        const SessionRecord record = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000cc");
        store(folder(), record);
        const QString own = fileName(record.id, "json");
        // What a crash in the middle of a write leaves: the full transcript, under the
        // store's temporary name. Look-alikes that are not the store's own stay, the user's
        // copies with a six-letter ending above all.
        const QString tag = QStringLiteral(".cuewright-partial-");
        writeFile(folder() + QLatin1Char('/') + own + tag + QStringLiteral("a1B2c3"), "transcript");
        writeFile(folder() + QLatin1Char('/') + fileName(record.id, "txt") + tag + QStringLiteral("Zz9Yy8"), "draft");
        writeFile(folder() + QStringLiteral("/00000000-0000-0000-0000-0000000000DD.json") + tag + "Qq1Ww2", "another");
        const QStringList foreign{own + QStringLiteral(".backup"),
                                  fileName(record.id, "txt") + QStringLiteral(".before"),
                                  own + QStringLiteral(".a1B2c3"),
                                  own + tag + QStringLiteral("a1B2"),
                                  own + tag + QStringLiteral("a1B2c3.bak"),
                                  QStringLiteral("notes.json") + tag + QStringLiteral("a1B2c3"),
                                  own.toLower() + tag + QStringLiteral("a1B2c3")};
        for (const QString& name : foreign)
            writeFile(folder() + QLatin1Char('/') + name, "theirs");

        SessionStore sessions(folder());
        QCOMPARE(loaded(sessions).sessions().size(), 1);
        QStringList expected = foreign + QStringList{own};
        expected.sort();
        QCOMPARE(folderEntries(folder()), expected);

        // Deleting a session takes its temporaries with it (off the calling thread, which a
        // folder of thousands of names would otherwise hold).
        writeFile(folder() + QLatin1Char('/') + own + tag + QStringLiteral("X1y2Z3"), "transcript");
        writeFile(folder() + QLatin1Char('/') + fileName(record.id, "txt") + tag + QStringLiteral("000000"), "draft");
        sessions.deleteSession(sessions.sessions().first());
        QVERIFY(!sessions.lastError());
        expected = foreign;
        expected.sort();
        QTRY_COMPARE(folderEntries(folder()), expected);
    }

    // The checkpoint of a conversation a run never closed: written off the caller's thread,
    // turned into a session once, and gone afterwards with what its writer left.
    void aCheckpointBecomesASessionOnce()
    {
        using Outcome = SessionStore::Recovery::Outcome;
        const SessionRecord record = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000ee");
        QString path;
        {
            SessionCheckpoint checkpoint(folder());
            QVERIFY(checkpoint.path().isEmpty());
            checkpoint.write(record);
            path = checkpoint.path();
            checkpoint.flush();
            QCOMPARE(path, folder() + QLatin1Char('/') + SessionCheckpoint::fileName(record.id));
            QVERIFY(QFile::exists(path));
            QCOMPARE(mode(path), 0600);
        }
        const QString leftover = path + QStringLiteral(".cuewright-partial-a1B2c3");
        writeFile(leftover, "cut short");
        QCOMPARE(SessionCheckpoint::leftBehind(folder()), QStringList{path});
        {
            SessionStore store(folder());
            QCOMPARE(loaded(store).sessions().size(), 0); // the checkpoint is no session by itself
            const auto recovered = store.recoverCheckpoint(path);
            QCOMPARE(recovered.outcome, Outcome::recovered);
            QVERIFY(recovered.record);
            QCOMPARE(recovered.record->id, record.id);
            QCOMPARE(store.sessions().size(), 1);
            QCOMPARE(storedRecords(store)[0].lines, record.lines);
            QVERIFY(!QFile::exists(path));
            QVERIFY(!QFile::exists(leftover));
            QCOMPARE(store.recoverCheckpoint(path).outcome, Outcome::nothing);
        }
        {
            // Saved already (the run ended between the save and the removal): removed alone.
            SessionCheckpoint checkpoint(folder());
            checkpoint.write(record);
            checkpoint.flush();
        }
        SessionStore store(folder());
        const auto again = store.recoverCheckpoint(path);
        QCOMPARE(again.outcome, Outcome::nothing);
        QVERIFY(!again.record);
        QCOMPARE(loaded(store).sessions().size(), 1);
        QVERIFY(!QFile::exists(path));
        {
            // A removal asked after a write wins.
            SessionCheckpoint checkpoint(folder());
            checkpoint.write(record);
            checkpoint.remove();
        }
        QVERIFY(!QFile::exists(path));
        QVERIFY(SessionCheckpoint::leftBehind(folder()).isEmpty());
    }

    // A checkpoint the store cannot take stays where it is, with the reason in lastError, and
    // becomes a session once the store can write it; one that is no session is left alone.
    // The next conversation's checkpoint goes to a file of its own, so neither touches the
    // other, and a checkpointer only ever removes what it wrote itself.
    void aCheckpointThatCannotBeStoredWaitsBesideTheNextOne()
    {
        using Outcome = SessionStore::Recovery::Outcome;
        const SessionRecord first = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000e1");
        SessionRecord second = recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-0000000000e2");
        second.lines[0].content = QStringLiteral("The second conversation.");
        QString firstPath;
        {
            SessionCheckpoint checkpoint(folder());
            checkpoint.write(first);
            firstPath = checkpoint.path();
        }
        // Something the store cannot replace sits where the record's document goes.
        const QString document = folder() + QLatin1Char('/') + fileName(first.id, "json");
        blockWithFolder(document);
        // Earlier builds kept every conversation under one name; theirs is found too, and a
        // damaged one stays as it was.
        const QString shared = folder() + QLatin1Char('/') + SessionCheckpoint::sharedFileName;
        writeFile(shared, "{\"not\": \"a session\"");
        // A first write cut short: its temporary goes, there is no checkpoint of it.
        const QString orphan = folder() + QLatin1Char('/') + SessionCheckpoint::fileName(second.id)
                               + QStringLiteral(".cuewright-partial-Zz9Yy8");
        writeFile(orphan, "cut short");
        QCOMPARE(SessionCheckpoint::leftBehind(folder()), (QStringList{firstPath, shared}));
        QVERIFY(QFile::exists(orphan));
        SessionCheckpoint(folder()).flush();
        QVERIFY(!QFile::exists(orphan));

        SessionStore store(folder());
        const auto kept = store.recoverCheckpoint(firstPath);
        QCOMPARE(kept.outcome, Outcome::kept);
        QVERIFY(!kept.record);
        QVERIFY(store.lastError());
        QVERIFY(store.sessions().isEmpty());
        QVERIFY(QFile::exists(firstPath));
        QVERIFY(debugLogText().contains(QStringLiteral("SessionStore: checkpoint could not be stored, kept")));
        QCOMPARE(store.recoverCheckpoint(shared).outcome, Outcome::unreadable);
        QCOMPARE(readFile(shared), QByteArray("{\"not\": \"a session\""));

        QString secondPath;
        {
            SessionCheckpoint checkpoint(folder());
            checkpoint.write(second);
            secondPath = checkpoint.path();
            checkpoint.flush();
            QVERIFY(secondPath != firstPath);
            QCOMPARE(readFile(firstPath), json::pretty(first.toJson(), true));
            // Its own next session replaces its file; the one it never wrote stays.
            SessionRecord third = recordStartingAt(utc(10, 0, 0), "00000000-0000-0000-0000-0000000000e3");
            checkpoint.write(third);
            checkpoint.flush();
            QVERIFY(!QFile::exists(secondPath));
            QVERIFY(QFile::exists(checkpoint.path()));
            checkpoint.remove();
            checkpoint.flush();
            QVERIFY(!QFile::exists(checkpoint.path()));
        }
        QCOMPARE(readFile(firstPath), json::pretty(first.toJson(), true));

        QVERIFY(QDir(document).removeRecursively());
        const auto recovered = store.recoverCheckpoint(firstPath);
        QCOMPARE(recovered.outcome, Outcome::recovered);
        QVERIFY(!store.lastError());
        QCOMPARE(store.sessions().size(), 1);
        QCOMPARE(storedRecords(store)[0].lines, first.lines);
        QVERIFY(!QFile::exists(firstPath));
        QCOMPARE(SessionCheckpoint::leftBehind(folder()), QStringList{shared});
    }

    void aSavedSessionIsDurable()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        {
            std::lock_guard lock(watch::mutex);
            watch::syncedPaths.clear();
        }
        const auto saved = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        QVERIFY(saved);
        QStringList synced;
        {
            std::lock_guard lock(watch::mutex);
            synced = watch::syncedPaths;
        }
        // Each file's bytes, then the folder holding its new name.
        const QString canonicalFolder = QFileInfo(folder()).canonicalFilePath();
        QCOMPARE(synced.size(), 4);
        QVERIFY2(synced[0].startsWith(canonicalFolder + QLatin1Char('/') + fileName(saved->id, "json") + QLatin1Char('.')),
                 qPrintable(synced.join(QLatin1Char(' '))));
        QCOMPARE(synced[1], canonicalFolder);
        QVERIFY(synced[2].startsWith(canonicalFolder + QLatin1Char('/') + fileName(saved->id, "txt") + QLatin1Char('.')));
        QCOMPARE(synced[3], canonicalFolder);
    }

    void aRefusedModeChangeIsNoFailedSave()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        watch::refuseChmod = true;
        const auto saved = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        const bool renamed = saved && store.rename(saved->id, QStringLiteral("Title"));
        watch::refuseChmod = false;
        QVERIFY(saved);
        QVERIFY(renamed);
        QVERIFY(!store.lastError());
        // Private from the first byte all the same.
        QCOMPARE(mode(folder() + QLatin1Char('/') + fileName(saved->id, "json")), 0600);
        QCOMPARE(mode(folder() + QLatin1Char('/') + fileName(saved->id, "txt")), 0600);
        QCOMPARE(storedRecords(SessionStore(folder())).first().generatedTitle, std::optional(QStringLiteral("Title")));
    }

    // A background save hands its write to another thread and reports back on the store's:
    // nothing is listed, written or reported before the write ends, then the list, lastError
    // and the callback follow, whether the event loop or finishSaving delivers the outcome.
    void aBackgroundSaveReportsWhenItsWriteEnds_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("byEventLoop");
        QTest::newRow("stored, delivered by the event loop") << true << true;
        QTest::newRow("stored, delivered by finishSaving") << true << false;
        QTest::newRow("failed, delivered by the event loop") << false << true;
        QTest::newRow("failed, delivered by finishSaving") << false << false;
    }

    void aBackgroundSaveReportsWhenItsWriteEnds()
    {
        QFETCH(bool, writable);
        QFETCH(bool, byEventLoop);
        const QString root = writable ? folder() : dir->path() + QStringLiteral("/file/sessions");
        if (!writable)
            writeFile(dir->path() + QStringLiteral("/file"), "not a folder");
        SessionStore store(root);
        loaded(store);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        store.setBackgroundWriteGate([released] { released.wait(); });
        QSignalSpy listed(&store, &SessionStore::sessionsChanged);
        QSignalSpy errors(&store, &SessionStore::lastErrorChanged);
        QList<std::optional<SessionRecord>> outcomes;

        SessionRecord record = sampleRecord();
        record.fragments = QList<TranscriptFragment>{};
        store.saveInBackground(record, [&](std::optional<SessionRecord> saved) {
            // The list is up to date before the caller hears of it.
            QCOMPARE(store.sessions().contains(SessionSummary::of(record)), saved.has_value());
            outcomes.append(saved);
        });
        QVERIFY(store.isSaving());
        QCoreApplication::processEvents();
        QVERIFY(store.isSaving());
        QVERIFY(outcomes.isEmpty() && listed.isEmpty() && errors.isEmpty());
        QVERIFY(store.sessions().isEmpty());
        QVERIFY(!QFile::exists(root + QLatin1Char('/') + fileName(record.id, "json")));

        release.set_value();
        if (byEventLoop)
            QTRY_VERIFY(!store.isSaving());
        else
            store.finishSaving();
        QVERIFY(!store.isSaving());
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(errors.size(), 1);
        if (writable) {
            QCOMPARE(outcomes[0], std::optional(record));
            QCOMPARE(storedRecords(store), QList<SessionRecord>{record});
            QCOMPARE(listed.size(), 1);
            QVERIFY(!store.lastError());
            // The same files as a save on the calling thread writes.
            QCOMPARE(readFile(root + QLatin1Char('/') + fileName(record.id, "json")),
                     json::pretty(record.toJson(), true));
            QCOMPARE(QString::fromUtf8(readFile(root + QLatin1Char('/') + fileName(record.id, "txt"))),
                     record.exportText(false));
            QCOMPARE(storedRecords(SessionStore(root)), QList<SessionRecord>{record});
        } else {
            QVERIFY(!outcomes[0]);
            QVERIFY(store.sessions().isEmpty());
            QVERIFY(listed.isEmpty());
            QCOMPARE(store.lastError(), std::optional(QStringLiteral("Cannot access local session storage.")));
        }
        // The thread's own notice, still queued after finishSaving, delivers nothing twice.
        QCoreApplication::processEvents();
        QCOMPARE(outcomes.size(), 1);
    }

    // A second save waits for the first; a store taken down during a write lets it end, and
    // the next start lists what it wrote.
    void backgroundSavesEndInOrderAndAreNotCutShort()
    {
        const SessionRecord first = recordStartingAt(utc(8, 0, 0), "11111111-0000-0000-0000-000000000001");
        const SessionRecord second = recordStartingAt(utc(9, 0, 0), "11111111-0000-0000-0000-000000000002");
        const SessionRecord third = recordStartingAt(utc(10, 0, 0), "11111111-0000-0000-0000-000000000003");
        QList<QUuid> heard;
        const auto hear = [&](std::optional<SessionRecord> saved) { heard.append(saved ? saved->id : QUuid()); };
        {
            SessionStore store(folder());
            store.saveInBackground(first, hear);
            store.saveInBackground(second, hear);
            QCOMPARE(heard, QList<QUuid>{first.id});
            store.finishSaving();
            QCOMPARE(heard, (QList<QUuid>{first.id, second.id}));
            QCOMPARE(storedRecords(store), (QList<SessionRecord>{second, first}));

            // Taken down with the write under way: the thread is inside the gate when it
            // is let go, right before the store goes.
            std::promise<void> entered;
            std::promise<void> release;
            std::shared_future<void> released = release.get_future().share();
            store.setBackgroundWriteGate([&entered, released] {
                entered.set_value();
                released.wait();
            });
            store.saveInBackground(third, hear);
            entered.get_future().wait();
            release.set_value();
        }
        QCOMPARE(heard.size(), 2);
        QCOMPARE(storedRecords(SessionStore(folder())), (QList<SessionRecord>{third, second, first}));
    }

    // A background update shows once written; a change of the store meanwhile (a rename, a
    // delete) waits for it and applies on top, so nothing written later is lost or revived.
    void aBackgroundUpdateLandsBeforeLaterChanges_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("rename") << QStringLiteral("rename");
        QTest::newRow("delete") << QStringLiteral("delete");
        QTest::newRow("nothing") << QStringLiteral("nothing");
    }

    void aBackgroundUpdateLandsBeforeLaterChanges()
    {
        QFETCH(QString, then);
        SessionStore store(folder());
        loaded(store);
        const auto saved = store.saveSnapshot(sampleRecord().lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        QVERIFY(saved);
        const QString json = folder() + QLatin1Char('/') + fileName(saved->id, "json");
        const QByteArray before = readFile(json);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        store.setBackgroundWriteGate([released] { released.wait(); });
        QSignalSpy listed(&store, &SessionStore::sessionsChanged);

        QVERIFY(!store.updateInBackground(QUuid::createUuid(), [](SessionRecord&) {}));
        QVERIFY(store.updateInBackground(saved->id, [](SessionRecord& record) {
            record.generatedTitle = QStringLiteral("Generated");
            record.namingState = SessionRecord::namingNamed();
        }));
        QVERIFY(store.isSaving());
        QCoreApplication::processEvents();
        QCOMPARE(store.sessions(), QList<SessionSummary>{SessionSummary::of(*saved)});
        QCOMPARE(readFile(json), before);
        QVERIFY(listed.isEmpty());
        release.set_value();

        if (then == QLatin1String("rename")) {
            QVERIFY(store.rename(saved->id, QStringLiteral("Mine")));
            QCOMPARE(store.sessions().first().generatedTitle, std::optional(QStringLiteral("Mine")));
            QCOMPARE(store.sessions().first().namingState, std::optional(SessionRecord::namingManual()));
            QCOMPARE(listed.size(), 2);
        } else if (then == QLatin1String("delete")) {
            store.deleteSession(store.sessions().first());
            QVERIFY(store.sessions().isEmpty());
            QVERIFY(!QFile::exists(json));
        } else {
            QTRY_VERIFY(!store.isSaving());
            QCOMPARE(store.sessions().first().generatedTitle, std::optional(QStringLiteral("Generated")));
            QCOMPARE(listed.size(), 1);
            QVERIFY(!store.lastError());
        }
        QCoreApplication::processEvents();
        QVERIFY(!store.isSaving());
        QCOMPARE(storedRecords(SessionStore(folder())), storedRecords(store));
    }

    void slotsMayChangeTheStoreWhileItWrites()
    {
        SessionStore store(folder());
        const SessionRecord sample = sampleRecord();
        const auto older = store.saveSnapshot(sample.lines, utc(8, 0, 0), utc(8, 5, 0), {}, {});
        const auto newer = store.saveSnapshot(sample.lines, utc(9, 0, 0), utc(9, 5, 0), {}, {});
        QVERIFY(older && newer);

        // A listener that deletes the session being renamed as soon as it hears of the write,
        // and stores another one.
        int reactions = 0;
        const auto connection = connect(&store, &SessionStore::lastErrorChanged, &store, [&] {
            if (reactions++ > 0)
                return;
            for (const SessionSummary& listed : store.sessions())
                if (listed.id == newer->id)
                    store.deleteSession(listed);
            for (int i = 0; i < 40; ++i)
                store.saveSnapshot(sample.lines, utc(7, 0, 0).addSecs(-i), utc(7, 5, 0), {}, {});
        });
        store.rename(newer->id, QStringLiteral("Renamed"));
        disconnect(connection);

        QCOMPARE(store.sessions().size(), 41);
        QCOMPARE(storedRecords(store).first(), *older);
        for (const SessionSummary& listed : store.sessions())
            QVERIFY(listed.id != newer->id);
        QVERIFY(!QFile::exists(folder() + QLatin1Char('/') + fileName(newer->id, "json")));
        QVERIFY(!QFile::exists(folder() + QLatin1Char('/') + fileName(newer->id, "txt")));
        QCOMPARE(storedRecords(SessionStore(folder())), storedRecords(store));
    }

    // The folder is read off the calling thread: the list fills in afterwards, and what this
    // run stored or deleted meanwhile outranks what the reading found.
    void theFolderIsReadOffTheCallingThread()
    {
        QVERIFY(QDir().mkpath(folder()));
        SessionRecord pending = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000f1");
        pending.namingState = SessionRecord::namingPending();
        store(folder(), pending);
        const SessionRecord doomed = recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-0000000000f2");
        store(folder(), doomed);
        const SessionRecord older = recordStartingAt(utc(7, 0, 0), "00000000-0000-0000-0000-0000000000f3");
        store(folder(), older);

        SessionStore sessions(folder());
        QSignalSpy listed(&sessions, &SessionStore::sessionsChanged);
        QVERIFY(sessions.isLoading());
        QVERIFY(sessions.sessions().isEmpty());
        const auto saved = sessions.saveSnapshot(sampleRecord().lines, utc(8, 30, 0), utc(8, 35, 0), {}, {});
        QVERIFY(saved);
        sessions.deleteSession(doomed.id);
        QCOMPARE(sessions.sessions().size(), 1);
        QTRY_VERIFY(!sessions.isLoading());
        QCOMPARE(listed.size(), 3); // the save, the delete, the folder's sessions

        QList<QUuid> ids;
        for (const SessionSummary& summary : sessions.sessions())
            ids.append(summary.id);
        QCOMPARE(ids, (QList<QUuid>{saved->id, pending.id, older.id}));
        QCOMPARE(sessions.sessions()[1].namingState, std::optional(SessionRecord::namingFailed()));
        QCOMPARE(sessions.sessions()[0], SessionSummary::of(*saved));
        QVERIFY(!QFile::exists(folder() + QLatin1Char('/') + fileName(doomed.id, "json")));

        // A delete alone, while nothing else was stored, outranks the reading as well.
        SessionStore again(folder());
        QVERIFY(again.isLoading());
        again.deleteSession(older.id);
        QTRY_VERIFY(!again.isLoading());
        ids.clear();
        for (const SessionSummary& summary : again.sessions())
            ids.append(summary.id);
        QCOMPARE(ids, (QList<QUuid>{saved->id, pending.id}));
    }

    // A long history is taken over by the list a part at a time once read: the listing is the
    // same as when it is waited for, and what this run stores while it is taken over keeps
    // its place.
    void aLongHistoryIsListedAPartAtATime()
    {
        QVERIFY(QDir().mkpath(folder()));
        QList<QUuid> written;
        for (int i = 0; i < 450; ++i) {
            const QByteArray id =
                QStringLiteral("00000000-0000-0000-0000-%1").arg(i + 1, 12, 10, QLatin1Char('0')).toLatin1();
            const SessionRecord record = recordStartingAt(utc(6, 0, 0).addSecs(-60 * i), id.constData());
            store(folder(), record);
            written.append(record.id);
        }
        SessionStore waited(folder());
        loaded(waited);
        QCOMPARE(waited.sessions().size(), 450);

        SessionStore sessions(folder());
        QSignalSpy listed(&sessions, &SessionStore::sessionsChanged);
        std::optional<SessionRecord> saved;
        // Each turn of the loop until the folder's sessions are listed: the first turn that
        // finds none listed yet stores a session.
        QElapsedTimer clock;
        clock.start();
        while (sessions.isLoading() && clock.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!saved && listed.isEmpty())
                saved = sessions.saveSnapshot(sampleRecord().lines, utc(12, 0, 0), utc(12, 5, 0), {}, {});
        }
        QVERIFY(saved);
        QVERIFY(!sessions.isLoading());
        QCOMPARE(sessions.sessions().size(), 451);
        QCOMPARE(sessions.sessions().first(), SessionSummary::of(*saved));
        QCOMPARE(sessions.sessions().mid(1), waited.sessions());
        QCOMPARE(sessions.sessions().last().id, written.last());
    }

    // A listed record is read from its file when it is opened, off the calling thread; one
    // whose file went or broke since it was listed reads as nothing, and nothing is changed.
    void aRecordIsReadWhenOpened()
    {
        QVERIFY(QDir().mkpath(folder()));
        SessionRecord pending = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000a1");
        pending.namingState = SessionRecord::namingPending();
        store(folder(), pending);
        const SessionRecord removed = recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-0000000000a2");
        store(folder(), removed);
        const SessionRecord damaged = recordStartingAt(utc(10, 0, 0), "00000000-0000-0000-0000-0000000000a3");
        store(folder(), damaged);
        SessionStore sessions(folder());
        loaded(sessions);
        QCOMPARE(sessions.sessions().size(), 3);

        // As listed: the title request the last run left pending has ended.
        SessionRecord expected = pending;
        expected.namingState = SessionRecord::namingFailed();
        QCOMPARE(storedRecord(sessions, pending.id), std::optional(expected));

        QVERIFY(QFile::remove(folder() + QLatin1Char('/') + fileName(removed.id, "json")));
        writeFile(folder() + QLatin1Char('/') + fileName(damaged.id, "json"), "{ cut short");
        for (const QUuid& id : {removed.id, damaged.id}) {
            QVERIFY(!storedRecord(sessions, id));
            QVERIFY(!sessions.lastError());
        }
        QCOMPARE(sessions.sessions().size(), 3);
        // Changing it cannot read it either: the store says so and writes nothing.
        QVERIFY(!sessions.update(damaged.id, [](SessionRecord& record) { record.generatedTitle = QStringLiteral("X"); }));
        QCOMPARE(sessions.lastError(), std::optional(SessionStore::unreadableMessage()));
        QCOMPARE(readFile(folder() + QLatin1Char('/') + fileName(damaged.id, "json")), QByteArray("{ cut short"));
        bool heard = false;
        bool stored = true;
        QVERIFY(sessions.updateInBackground(removed.id, [](SessionRecord&) {}, [&](bool ok) {
            heard = true;
            stored = ok;
        }));
        sessions.finishSaving();
        QVERIFY(heard && !stored);
        QVERIFY(!QFile::exists(folder() + QLatin1Char('/') + fileName(removed.id, "json")));
        QCOMPARE(sessions.sessions().size(), 3);

        // Whoever asked and went meanwhile hears nothing.
        bool called = false;
        {
            QObject gone;
            sessions.load(pending.id, &gone, [&](std::optional<SessionRecord>) { called = true; });
        }
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // A session's file that now holds another session's record (a copy put in its place, a
    // sync tool) is no longer that session: it reads as unreadable rather than showing the
    // other conversation, nothing writes it under the first one's id, and the next start
    // lists the conversation once, leaving the file as it found it.
    void aFileHoldingAnotherSessionIsNotThatSession()
    {
        QVERIFY(QDir().mkpath(folder()));
        const SessionRecord first = recordStartingAt(utc(8, 0, 0), "00000000-0000-0000-0000-0000000000b1");
        SessionRecord second = recordStartingAt(utc(9, 0, 0), "00000000-0000-0000-0000-0000000000b2");
        second.lines[0].content = QStringLiteral("The second conversation.");
        store(folder(), first);
        store(folder(), second);
        SessionStore sessions(folder());
        QCOMPARE(loaded(sessions).sessions().size(), 2);

        const QString firstPath = folder() + QLatin1Char('/') + fileName(first.id, "json");
        QVERIFY(QFile::remove(firstPath));
        QVERIFY(QFile::copy(folder() + QLatin1Char('/') + fileName(second.id, "json"), firstPath));
        const QByteArray replaced = readFile(firstPath);

        QVERIFY(!storedRecord(sessions, first.id));
        QCOMPARE(storedRecord(sessions, second.id), std::optional(second));
        QVERIFY(!sessions.rename(first.id, QStringLiteral("Renamed")));
        QCOMPARE(sessions.lastError(), std::optional(SessionStore::unreadableMessage()));
        bool heard = false;
        bool stored = true;
        QVERIFY(sessions.updateInBackground(first.id, [](SessionRecord& record) { record.generatedTitle = QStringLiteral("X"); },
                                            [&](bool ok) {
                                                heard = true;
                                                stored = ok;
                                            }));
        sessions.finishSaving();
        QVERIFY(heard && !stored);
        QCOMPARE(readFile(firstPath), replaced);
        QCOMPARE(sessions.sessions().size(), 2);

        SessionStore reloaded(folder());
        QCOMPARE(storedRecords(reloaded), QList<SessionRecord>{second});
        QCOMPARE(readFile(firstPath), replaced);
    }

    // The store's search finds what SessionRecord::matches finds, off the calling thread; an
    // abandoned search reports nothing.
    void searchFindsWhatTheRecordsMatch()
    {
        SessionStore sessions(folder());
        loaded(sessions);
        QList<SessionRecord> records;
        for (int i = 0; i < 6; ++i) {
            SessionRecord record = sampleRecord();
            record.lines[0].content = QStringLiteral("Line %1 about %2").arg(i).arg(i % 2 ? QStringLiteral("Tárgy") : QStringLiteral("budget"));
            if (i == 3)
                record.generatedTitle = QStringLiteral("Quarterly planning");
            const auto saved = sessions.saveSnapshot(record.lines, utc(8, i, 0), utc(9, i, 0), {}, *record.answers);
            QVERIFY(saved);
            records.append(*saved);
        }
        QVERIFY(sessions.rename(records[3].id, QStringLiteral("Quarterly planning")));
        records[3] = *storedRecord(sessions, records[3].id);
        for (const QString& query : {QStringLiteral("targy"), QStringLiteral("BUDGET working"), QStringLiteral("quarterly 3"),
                                     QStringLiteral("nothing-here"), QStringLiteral("  ")}) {
            QSet<QUuid> expected;
            for (const SessionRecord& record : records)
                if (record.matches(query))
                    expected.insert(record.id);
            std::optional<QSet<QUuid>> found;
            sessions.search(query, &sessions, [&](QSet<QUuid> ids) { found = ids; });
            QTRY_VERIFY(found.has_value());
            QVERIFY2(*found == expected, qPrintable(query));
        }
        bool called = false;
        SessionStore::Search abandoned = sessions.search(QStringLiteral("budget"), &sessions, [&](QSet<QUuid>) { called = true; });
        abandoned.abandon();
        QTest::qWait(50);
        QVERIFY(!called);
    }

    // An export replaces the user's file through a temporary beside it: a failed write takes
    // its temporary along, and what an export killed mid-write left goes with the next export
    // into that folder: at once for the file being exported, after an hour for another file.
    // Only temporaries this program made go: a user's files named like them stay, whatever
    // their age.
    void anExportLeavesNoTemporaryBehind()
    {
        SessionStore store(folder());
        const SessionRecord record = sampleRecord();
        const QString exports = dir->path() + QStringLiteral("/exports");
        QVERIFY(QDir().mkpath(exports));
        const QString target = exports + QStringLiteral("/notes.md");
        const auto age = [](const QString& path, qint64 seconds) {
            QFile file(path);
            return file.open(QIODevice::ReadWrite)
                   && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
        };

        watch::refuseSync = true;
        bool threw = false;
        try {
            store.exportSession(record, target);
        } catch (const SidekinError&) {
            threw = true;
        }
        watch::refuseSync = false;
        QVERIFY(threw);
        QCOMPARE(folderEntries(exports), QStringList());
        // Nothing pending is kept in the store's folder either.
        QCOMPARE(folderEntries(folder()), QStringList());

        // An export of `file` killed mid-write, in a child process: the temporary it leaves.
        const auto cutShort = [&](const QString& file) {
            const QStringList before = folderEntries(exports);
            const pid_t child = ::fork();
            if (child == 0) {
                watch::endInExport = true;
                try {
                    store.exportSession(record, file);
                } catch (...) {
                }
                ::_exit(1);
            }
            int status = 0;
            if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return QString();
            QStringList made = folderEntries(exports);
            for (const QString& name : before)
                made.removeOne(name);
            return made.size() == 1 ? exports + QLatin1Char('/') + made.first() : QString();
        };
        const QString ownOfTarget = cutShort(target);
        QVERIFY(ownOfTarget.startsWith(target + QStringLiteral(".cuewright-export-")));
        const QString ownAbandoned = cutShort(exports + QStringLiteral("/older.txt"));
        QVERIFY(!ownAbandoned.isEmpty());
        QVERIFY(age(ownAbandoned, 2 * 3600));
        const QString ownRecent = cutShort(exports + QStringLiteral("/other.md"));
        QVERIFY(!ownRecent.isEmpty());

        // The user's files, some named as the program's temporaries are, and old.
        const QString tag = QStringLiteral(".cuewright-export-");
        const QStringList users{QStringLiteral("notes.md.backup"), QStringLiteral("notes.md.a1B2c3"),
                                QStringLiteral("notes.md") + tag + QStringLiteral("a1B2"),
                                QStringLiteral("notes.md") + tag + QStringLiteral("Qq1Ww2"),
                                QStringLiteral("older.txt") + tag + QStringLiteral("Zz9Yy8"),
                                QStringLiteral("Photos") + tag + QStringLiteral("2024ab")};
        for (const QString& name : users) {
            writeFile(exports + QLatin1Char('/') + name, "theirs");
            QVERIFY(age(exports + QLatin1Char('/') + name, 30 * 24 * 3600));
        }

        store.exportSession(record, target);
        QCOMPARE(QString::fromUtf8(readFile(target)), record.exportText(true));
        QStringList expected = users + QStringList{QStringLiteral("notes.md"), QFileInfo(ownRecent).fileName()};
        expected.sort();
        QCOMPARE(folderEntries(exports), expected);
        for (const QString& name : users)
            QCOMPARE(readFile(exports + QLatin1Char('/') + name), QByteArray("theirs"));

        // Its own recent one goes once it too is abandoned; then nothing is pending any more.
        QVERIFY(age(ownRecent, 2 * 3600));
        store.exportSession(record, target);
        expected.removeOne(QFileInfo(ownRecent).fileName());
        QCOMPARE(folderEntries(exports), expected);
        QCOMPARE(folderEntries(folder()), QStringList());
    }

    // An export killed at any moment (in a child process): as it lists itself, as it lists
    // its temporary, as it writes the file, once the file is in place. The next start of a
    // store of that folder removes what it left, in the store's folder and beside the user's
    // file; the user's files named like the program's temporaries stay, and so does an empty
    // one older than the export, which the export cannot have made.
    void anExportCutShortIsClearedAtTheNextStart_data()
    {
        // Ended at the n-th flush of the list of exports, else as the file is flushed or once
        // it is in place.
        QTest::addColumn<int>("listing");
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("listing the export") << 1 << false;
        QTest::newRow("listing its temporary") << 2 << false;
        QTest::newRow("writing the file") << 0 << false;
        QTest::newRow("after the file is in place") << 0 << true;
    }
    void anExportCutShortIsClearedAtTheNextStart()
    {
        QFETCH(int, listing);
        QFETCH(bool, inPlace);
        QVERIFY(QDir().mkpath(folder()));
        const SessionRecord record = sampleRecord();
        store(folder(), record);
        SessionStore sessions(folder());
        QCOMPARE(loaded(sessions).sessions().size(), 1);
        const QString exports = dir->path() + QStringLiteral("/exports");
        QVERIFY(QDir().mkpath(exports));
        const QString target = exports + QStringLiteral("/notes.md");
        const QString tag = QStringLiteral(".cuewright-export-");
        const QStringList users{QStringLiteral("notes.md") + tag + QStringLiteral("Qq1Ww2"),
                                QStringLiteral("notes.md") + tag + QStringLiteral("Empty1"),
                                QStringLiteral("other.md") + tag + QStringLiteral("Empty2")};
        for (const QString& name : users) {
            writeFile(exports + QLatin1Char('/') + name, name.endsWith(QLatin1String("Qq1Ww2")) ? "theirs" : "");
            QFile file(exports + QLatin1Char('/') + name);
            QVERIFY(name.endsWith(QLatin1String("Empty2"))
                    || (file.open(QIODevice::ReadWrite)
                        && file.setFileTime(QDateTime::currentDateTime().addDays(-30), QFileDevice::FileModificationTime)));
        }
        const QStringList sessionFiles = folderEntries(folder());
        const QStringList exportFiles = folderEntries(exports);

        const pid_t child = ::fork();
        if (child == 0) {
            watch::endInExport = listing == 0 && !inPlace;
            watch::endAfterExportRename = inPlace;
            watch::endAtExportListing = listing;
            try {
                sessions.exportSession(record, target);
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0); // ended where it was meant to
        // It left something behind: a temporary, a list of exports, or both.
        QVERIFY(folderEntries(exports) != exportFiles || folderEntries(folder()) != sessionFiles);

        SessionStore next(folder());
        QCOMPARE(loaded(next).sessions().size(), 1);
        QStringList expected = users;
        if (inPlace)
            expected.append(QStringLiteral("notes.md"));
        expected.sort();
        QCOMPARE(folderEntries(exports), expected);
        QCOMPARE(readFile(exports + QLatin1Char('/') + users.first()), QByteArray("theirs"));
        QCOMPARE(folderEntries(folder()), sessionFiles);
    }

    void exportChoosesTheFormatByExtension()
    {
        SessionStore store(folder());
        const SessionRecord record = sampleRecord();
        const QString markdown = dir->path() + QStringLiteral("/report.MD");
        const QString plain = dir->path() + QStringLiteral("/report.txt");
        store.exportSession(record, markdown);
        store.exportSession(record, plain);
        QCOMPARE(QString::fromUtf8(readFile(markdown)), record.exportText(true));
        QCOMPARE(QString::fromUtf8(readFile(plain)), record.exportText(false));
        QCOMPARE(mode(markdown), 0600);
        QCOMPARE(mode(plain), 0600);

        // An existing file of wider mode is replaced by a private one.
        writeFile(plain, "old");
        QVERIFY(QFile::setPermissions(plain, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        store.exportSession(record, plain);
        QCOMPARE(mode(plain), 0600);

        // A failed export says why in the program's words, which read in Chinese too.
        QString failure;
        try {
            store.exportSession(record, dir->path() + QStringLiteral("/missing/report.txt"));
        } catch (const SidekinError& error) {
            failure = error.message();
        }
        QCOMPARE(failure, QStringLiteral("The file “report.txt” could not be saved (not found)."));
        QCOMPARE(L10n::text(failure, AppLanguage::simplifiedChinese), QStringLiteral("无法保存文件“report.txt”（未找到）。"));
        QVERIFY(!store.lastError());
    }
};

QTEST_GUILESS_MAIN(SessionStoreTest)
#include "tst_sessionstore.moc"
