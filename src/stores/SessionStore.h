#pragma once

#include "core/TranscriptFragment.h"
#include "stores/SessionRecord.h"
#include "stores/SessionSummary.h"
#include "stores/TranscriptLine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace cw {

// The finished sessions on disk, and a light summary of each in memory. Each record is
// "<ID>.json" in the sessions folder (pretty JSON, sorted keys) with its plain-text export
// "<ID>.txt" beside it; both are created 0600 before their first byte, in a folder made 0700.
// Storage failures become a message in lastError and a false or empty result; only export()
// throws, because the user asked for it and must see why it failed.
//
// The list holds SessionSummary values, newest first: what the history list, its search and
// the header need, not the lines. The folder is read on a thread of its own when the store is
// made (the list fills in once that is done, see isLoading), and a record's lines are read
// from its file when someone opens it (load), also off the calling thread. So neither the
// start nor the memory of the program grows with the history.
//
// The store only ever creates, replaces or removes those two files of its own records (and
// the temporaries of its own writes). A record found under another name (a copy, a sync
// tool's conflict file) is listed when its own file is missing, but that file is never
// written or removed. Only regular files are read, never through a link.
//
// GUI thread only. Saves, updates, renames and deletes on the calling thread are synchronous;
// saveInBackground, updateInBackground and renameInBackground read, change and write a record
// on a thread of their own and report back on the store's thread.
class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<cw::SessionSummary> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)

public:
    // Runs on the thread that writes the record: it must own whatever it uses.
    using Change = std::function<void(SessionRecord&)>;

    // Without a folder: "sessions" in the data directory of the current run mode.
    explicit SessionStore(std::optional<QString> root = std::nullopt, QObject* parent = nullptr);
    // Waits for a background write under way (its outcome is not delivered any more), stops
    // reading the folder, and waits for the reads and searches under way.
    ~SessionStore() override;

    // Newest first by startedAt.
    const QList<SessionSummary>& sessions() const { return m_sessions; }
    // Counts the changes of the list. A view that is up to date with one revision and hears
    // sessionAdded or sessionReplaced for the next has missed nothing else: it can take that
    // one session in and leave the rest of a long list alone.
    quint64 revision() const { return m_revision; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const QString& root() const { return m_root; }

    // While the folder is read, the list holds only what this run stored; sessionsChanged
    // tells when the rest joins it.
    bool isLoading() const { return m_loading != nullptr; }
    // Waits for the folder's reading and lists what it found before returning.
    void finishLoading();

    // Reads a listed record from its file off this thread; `done` runs on the store's thread
    // with the record as listed, or with nullopt when its file cannot be read any more or
    // holds another session now (unreadableMessage() says so). Nothing runs when `context` is gone by then.
    using Loaded = std::function<void(std::optional<SessionRecord>)>;
    void load(const QUuid& id, QObject* context, Loaded done);
    static QString unreadableMessage();

    // The listed sessions that SessionRecord::matches(query) would keep, found off this
    // thread in the summaries' search texts; `done` runs on the store's thread with their
    // ids unless the search was abandoned or `context` is gone.
    class Search {
    public:
        void abandon();

    private:
        friend class SessionStore;
        std::shared_ptr<std::atomic<bool>> m_abandoned;
    };
    using Found = std::function<void(QSet<QUuid>)>;
    Search search(const QString& query, QObject* context, Found done);

    // Stores a finished session as a new record (under `id` when given, else a fresh one);
    // nullopt when there is nothing to store (no lines and no answers) or the write failed.
    std::optional<SessionRecord> saveSnapshot(const QList<SessionLine>& lines, const QDateTime& startedAt,
                                              const QDateTime& endedAt, const QList<TranscriptFragment>& fragments,
                                              const QList<SessionAnswer>& answers,
                                              std::optional<QUuid> id = std::nullopt);
    // Stores `record` (a finished session, id and all) as saveSnapshot does, but encodes and
    // writes it off the calling thread, which a long conversation would otherwise hold up.
    // Once the write ended, back on the store's thread, lastError and the list are brought up
    // to date (sessionsChanged as after saveSnapshot) and then `done` runs with the stored
    // record, or nullopt when it could not be written. One write runs at a time: a second
    // call first finishes the one under way. The record's own files are the only ones the
    // write touches, so the store stays usable meanwhile.
    using Saved = std::function<void(std::optional<SessionRecord>)>;
    void saveInBackground(SessionRecord record, Saved done);
    // The same for update: the listed record is read, changed and written off this thread,
    // and its summary takes the list's place (sessionsChanged) once stored; a record that
    // cannot be read or written leaves the list as it was and sets lastError. `done`, when
    // given, hears whether it was stored. False for an unknown record.
    using Updated = std::function<void(bool)>;
    bool updateInBackground(const QUuid& id, Change change, Updated done = {});
    // rename() the same way.
    bool renameInBackground(const QUuid& id, const QString& title);
    bool isSaving() const { return m_saving != nullptr; }
    // Waits for the write under way, if any, and delivers its outcome (list, lastError,
    // `done`) before returning: for a caller that cannot go on without it.
    void finishSaving();
    // Runs on the writing thread before a background write begins; a test holds a write
    // there to see what happens while it runs.
    void setBackgroundWriteGate(std::function<void()> gate) { m_writeGate = std::move(gate); }

    // What became of a crash-recovery checkpoint.
    struct Recovery {
        enum class Outcome {
            recovered,  // stored as a session (`record`), the checkpoint removed
            nothing,    // no checkpoint, or one with nothing new to keep: removed
            kept,       // could not be stored; the checkpoint stays, a later try may succeed
            unreadable, // cannot be read as a session; left where it is
        };
        Outcome outcome = Outcome::nothing;
        std::optional<SessionRecord> record;
    };
    // Turns the crash-recovery checkpoint at `path` (see SessionCheckpoint) into a saved
    // session and removes it, with any temporary its writer left. A checkpoint whose session
    // is already stored (the run ended between the save and the removal) or that holds
    // nothing is removed alone; one that cannot be read or stored stays, with a line in the
    // log, and the store's lastError says why a write failed.
    Recovery recoverCheckpoint(const QString& path);
    // The same for live transcript lines and no answers.
    std::optional<SessionRecord> save(const QList<TranscriptLine>& lines, const QDateTime& startedAt,
                                      const QDateTime& endedAt, const QList<TranscriptFragment>& fragments);

    // Reads the listed record, applies `change` and rewrites it, all on the calling thread;
    // true when it was written. The record keeps its id whatever the change does, so it stays
    // in its own file. This and every other change of the store first finishes a background
    // write under way.
    bool update(const QUuid& id, const Change& change);
    // A user-given title (cleaned like a generated one); false when the title is unusable,
    // the record is unknown or the write failed.
    bool rename(const QUuid& id, const QString& title);
    // Removes the record's files and drops it from the list; false when its document could
    // not be removed (lastError says so), which leaves the list as it was. A record whose
    // document is already gone is simply dropped. A copy under another name is left alone.
    bool deleteSession(const QUuid& id);
    bool deleteSession(const SessionSummary& summary) { return deleteSession(summary.id); }
    // Writes the export text to `path`: Markdown for a ".md" file (any letter case), plain
    // text otherwise; created 0600 before its first byte and renamed into place. Throws
    // SidekinError with the system's reason on failure, leaving no temporary behind; what an
    // export killed mid-write left beside that file is removed by the next export there, or
    // at the latest when a store of this folder starts again.
    // Returns exportModeWarning() when the file was written but its drive keeps no permissions.
    std::optional<QString> exportSession(const SessionRecord& record, const QString& path);
    static QString exportModeWarning();

    // Where the record's document lives; nullopt when the folder is unavailable.
    std::optional<QString> fileURL(const QUuid& id);

Q_SIGNALS:
    void sessionsChanged();
    // Told just before sessionsChanged when the change was one session: one that joined the
    // list (a save, a recovered checkpoint) while the others kept their order, or one written
    // again in its place (a title, a rename, answers), with its summary as listed now.
    void sessionAdded(const cw::SessionSummary& summary);
    void sessionReplaced(const cw::SessionSummary& summary);
    void lastErrorChanged();

private:
    // What one write of a record did: whether its document is stored, and the message
    // lastError takes (none after a clean write).
    struct Written {
        bool stored = false;
        std::optional<QString> message;
    };

    struct BackgroundSave;
    struct Loading;
    struct Jobs;

    void beginLoading();
    void startReading();
    // Turns what the reading threads found into one entry per record, newest first.
    static void listNewestFirst(Loading& loading);
    // Lists what the reading found; `inSlices` spreads the work of taking it over across a
    // few turns of the event loop (the caller waiting for it takes it at once).
    void loadingEnded(bool inSlices = false);
    // Notes a change of the list while the folder is read: the change outranks what the
    // reading found of that record.
    void touched(const QUuid& id);
    // Where a listed record is read from: its own file, or the copy it was found under.
    QString sourcePath(const QUuid& id) const;
    // Reads a record's file as the list shows it (a title request the last run left pending
    // has ended); nullopt when the file holds another record than `id`, when given. Any thread.
    static std::optional<SessionRecord> readRecord(const QString& path, const std::optional<QUuid>& id,
                                                   const std::optional<QString>& listedNaming);
    // Runs `work` on the thread pool; the store waits for it before it goes.
    void runJob(std::function<void()> work);
    // Writes the record's document and draft; emits nothing, so a caller can bring the
    // list up to date before any slot runs.
    Written persist(const SessionRecord& record) { return persistIn(m_root, record); }
    // The same for a store at `root`; touches nothing of a store, so any thread may call it.
    static Written persistIn(const QString& root, const SessionRecord& record);
    // Brings lastError and the list up to date after a new record's write...
    bool added(SessionSummary summary, const Written& written);
    // ...or after a listed record's.
    bool replaced(SessionSummary summary, const Written& written);
    void writeInBackground(std::unique_ptr<BackgroundSave> save);
    std::optional<SessionRecord> changedRecord(const QUuid& id, const Change& change);
    // Delivers the outcome of the background write numbered `number`, unless already done.
    void backgroundSaveEnded(std::uint64_t number);
    // The folder, created 0700 when missing; nullopt when it cannot be had.
    std::optional<QString> directory() { return directoryAt(m_root); }
    static std::optional<QString> directoryAt(const QString& root);
    void setLastError(std::optional<QString> message);
    // Lists a session that joined the store, in its place, and tells of it.
    void list(SessionSummary summary);
    // Tells of a change of the list.
    void listChanged();
    std::optional<qsizetype> indexOf(const QUuid& id) const;

    QString m_root;
    QList<SessionSummary> m_sessions;
    // Records listed from a file under another name than their own.
    QHash<QUuid, QString> m_otherNames;
    std::optional<QString> m_lastError;
    std::unique_ptr<BackgroundSave> m_saving;
    std::uint64_t m_savesBegun = 0;
    std::function<void()> m_writeGate;
    quint64 m_revision = 0;
    std::unique_ptr<Loading> m_loading;
    std::shared_ptr<Jobs> m_jobs;
};

} // namespace cw
