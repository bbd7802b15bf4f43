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

#include <functional>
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
// GUI thread only; file operations are synchronous.
class SessionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<cw::SessionRecord> sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(std::optional<QString> lastError READ lastError NOTIFY lastErrorChanged)

public:
    using Change = std::function<void(SessionRecord&)>;

    // Without a folder: "sessions" in the data directory of the current run mode.
    explicit SessionStore(std::optional<QString> root = std::nullopt, QObject* parent = nullptr);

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
    // Turns the crash-recovery checkpoint at `path` (see SessionCheckpoint) into a saved
    // session and removes it, with any temporary its writer left. A checkpoint whose session
    // is already stored (the run ended between the save and the removal) or that holds
    // nothing is removed alone; one that cannot be read or stored stays for the next start.
    // Returns the recovered record.
    std::optional<SessionRecord> recoverCheckpoint(const QString& path);
    // The same for live transcript lines and no answers.
    std::optional<SessionRecord> save(const QList<TranscriptLine>& lines, const QDateTime& startedAt,
                                      const QDateTime& endedAt, const QList<TranscriptFragment>& fragments);

    // Applies `change` to the stored record and rewrites it; true when it was written. The
    // record keeps its id whatever the change does, so it stays in its own file.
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

    void loadAll();
    // Writes the record's document and draft; emits nothing, so a caller can bring the
    // list up to date before any slot runs.
    Written persist(const SessionRecord& record);
    // The folder, created 0700 when missing; nullopt when it cannot be had.
    std::optional<QString> directory();
    void setLastError(std::optional<QString> message);
    void sortNewestFirst();
    std::optional<qsizetype> indexOf(const QUuid& id) const;

    QString m_root;
    QList<SessionRecord> m_sessions;
    std::optional<QString> m_lastError;
};

} // namespace cw
