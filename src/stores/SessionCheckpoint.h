#pragma once

#include "stores/SessionRecord.h"

#include <QString>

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
// Calls come from one thread (the GUI thread); the destructor finishes what was asked.
class SessionCheckpoint {
public:
    // The file's name in the sessions folder, and the tag of its temporaries.
    static inline const QString fileName = QStringLiteral("open-session.cuewright-recovery");
    static inline const QString temporaryTag = QStringLiteral("cuewright-partial");

    explicit SessionCheckpoint(QString folder);
    ~SessionCheckpoint();
    SessionCheckpoint(const SessionCheckpoint&) = delete;
    SessionCheckpoint& operator=(const SessionCheckpoint&) = delete;

    // Replaces the file with `record`; it is encoded and written off the calling thread.
    void write(SessionRecord record);
    // Removes the file (after any write asked for earlier).
    void remove();
    // Returns once everything asked for so far is on disk.
    void flush();

    QString path() const { return m_folder + QLatin1Char('/') + fileName; }

private:
    void run();

    struct Request {
        std::optional<SessionRecord> record; // nothing: remove
    };

    const QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<Request> m_pending;
    std::uint64_t m_asked = 0;
    std::uint64_t m_done = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace cw
