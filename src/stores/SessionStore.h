#pragma once

#include "core/TranscriptFragment.h"
#include "stores/SessionRecord.h"
#include "stores/TranscriptLine.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace cw {

// The finished sessions, on disk and in memory. Each record is "<ID>.json" in the sessions
// folder (pretty JSON, sorted keys) with its plain-text export "<ID>.txt" beside it; both
// are created 0600 before their first byte, in a folder made 0700. Storage failures become
// a message in lastError and a false or empty result; only export() throws, because the
// user asked for it and must see why it failed.
//
// The store only ever creates, replaces or removes those two files of its own records (and
// the temporaries of its own writes). A record found under another name (a copy, a sync
// tool's conflict file) is listed when its own file is missing, but that file is never
// written or removed. Only regular files are read, never through a link.
//
// GUI thread only. File operations are synchronous, except saveInBackground and
// updateInBackground, which encode and write a record on a thread of its own and report
// back on the store's thread.
class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<cw::SessionRecord> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)

public:
    using Change = std::function<void(SessionRecord&)>;

    // Without a folder: "sessions" in the data directory of the current run mode.
    explicit SessionStore(std::optional<QString> root = std::nullopt, QObject* parent = nullptr);
    // Waits for a background write under way; its outcome is not delivered any more.
    ~SessionStore() override;

    // Newest first by startedAt.
    const QList<SessionRecord>& sessions() const { return m_sessions; }
    const std::optional<QString>& lastError() const { return m_lastError; }
    const QString& root() const { return m_root; }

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
    // The same for update: the change applies now to the listed record, which is written
    // off this thread and takes the list's place (sessionsChanged) once stored; a failed
    // write leaves the list as it was and sets lastError. False for an unknown record.
    bool updateInBackground(const QUuid& id, const Change& change);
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

    // Applies `change` to the stored record and rewrites it; true when it was written. The
    // record keeps its id whatever the change does, so it stays in its own file. This and
    // every other change of the store first finishes a background write under way.
    bool update(const QUuid& id, const Change& change);
    // A user-given title (cleaned like a generated one); false when the title is unusable,
    // the record is unknown or the write failed.
    bool rename(const QUuid& id, const QString& title);
    // Removes the record's files and drops it from the list. A record whose document is
    // already gone is simply dropped. A copy under another name is left alone.
    void deleteSession(const SessionRecord& record);
    // Writes the export text to `path`: Markdown for a ".md" file (any letter case), plain
    // text otherwise; created 0600 before its first byte and renamed into place. Throws
    // SidekinError with the system's reason on failure. Returns exportModeWarning() when the
    // file was written but its drive keeps no permissions.
    std::optional<QString> exportSession(const SessionRecord& record, const QString& path);
    static QString exportModeWarning();

    // Where the record's document lives; nullopt when the folder is unavailable.
    std::optional<QString> fileURL(const QUuid& id);

Q_SIGNALS:
    void sessionsChanged();
    void lastErrorChanged();

private:
    // What one write of a record did: whether its document is stored, and the message
    // lastError takes (none after a clean write).
    struct Written {
        bool stored = false;
        std::optional<QString> message;
    };

    struct BackgroundSave;

    void loadAll();
    // Writes the record's document and draft; emits nothing, so a caller can bring the
    // list up to date before any slot runs.
    Written persist(const SessionRecord& record) { return persistIn(m_root, record); }
    // The same for a store at `root`; touches nothing of a store, so any thread may call it.
    static Written persistIn(const QString& root, const SessionRecord& record);
    // Brings lastError and the list up to date after a new record's write...
    std::optional<SessionRecord> added(SessionRecord record, const Written& written);
    // ...or after a listed record's.
    std::optional<SessionRecord> replaced(SessionRecord record, const Written& written);
    void writeInBackground(SessionRecord record, bool replaces, Saved done);
    std::optional<SessionRecord> changedRecord(const QUuid& id, const Change& change);
    // Delivers the outcome of the background write numbered `number`, unless already done.
    void backgroundSaveEnded(std::uint64_t number);
    // The folder, created 0700 when missing; nullopt when it cannot be had.
    std::optional<QString> directory() { return directoryAt(m_root); }
    static std::optional<QString> directoryAt(const QString& root);
    void setLastError(std::optional<QString> message);
    void sortNewestFirst();
    std::optional<qsizetype> indexOf(const QUuid& id) const;

    QString m_root;
    QList<SessionRecord> m_sessions;
    std::optional<QString> m_lastError;
    std::unique_ptr<BackgroundSave> m_saving;
    std::uint64_t m_savesBegun = 0;
    std::function<void()> m_writeGate;
};

} // namespace cw
