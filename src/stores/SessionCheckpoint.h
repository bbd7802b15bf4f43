#pragma once

#include "stores/SessionRecord.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace cw {

// The open conversation kept on disk while it runs, so that a crash, a kill or a power loss
// does not take it along: one private file in the sessions folder holding the session as it
// would be saved. Writes and the removal run on a thread of their own, in the order asked;
// a write not yet begun is replaced by a newer request, since only the latest state counts.
// The next start hands what it finds to SessionStore::recoverCheckpoint.
//
// Each conversation has a file of its own, named after its session: a checkpoint an earlier
// run left and that could not be stored yet is never overwritten or removed by the next
// conversation's, and waits beside it until the store takes it.
//
// Calls come from one thread (the GUI thread); the destructor finishes what was asked.
class SessionCheckpoint {
public:
    // What the files' names begin and end with, the name earlier builds wrote every
    // conversation under (still recovered), and the tag of their temporaries.
    static inline const QString namePrefix = QStringLiteral("open-session");
    static inline const QString nameSuffix = QStringLiteral(".cuewright-recovery");
    static inline const QString sharedFileName = QStringLiteral("open-session.cuewright-recovery");
    static inline const QString temporaryTag = QStringLiteral("cuewright-partial");

    // The file of the conversation saved under `id`.
    static QString fileName(const QUuid& id);
    // The checkpoints found in `folder`, by name: what earlier runs left for recovery.
    static QStringList leftBehind(const QString& folder);

    // Removes what a first write cut short by a crash left in `folder` (a temporary whose
    // checkpoint does not exist): made before this run writes anything there.
    explicit SessionCheckpoint(QString folder);
    ~SessionCheckpoint();
    SessionCheckpoint(const SessionCheckpoint&) = delete;
    SessionCheckpoint& operator=(const SessionCheckpoint&) = delete;

    // Replaces the file of `record`'s session with it; encoded and written off the calling
    // thread. A file this object wrote for another session is removed once this one is written.
    void write(SessionRecord record);
    // Removes the file of the last write asked for (after that write); nothing when none was.
    void remove();
    // Returns once everything asked for so far is on disk.
    void flush();

    // The file of the last write asked for; empty before the first.
    QString path() const { return m_path; }

private:
    void run();

    struct Request {
        std::optional<SessionRecord> record; // nothing: remove
        QString path;
    };

    const QString m_folder;
    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Request> m_pending;
    std::uint64_t m_asked = 0;
    std::uint64_t m_done = 0;
    bool m_stopping = false;
    // The file the writing thread wrote last and has not removed (that thread's own).
    QString m_written;
    std::thread m_thread;
};

} // namespace cw
