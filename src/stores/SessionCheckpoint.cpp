#include "stores/SessionCheckpoint.h"

#include "core/DebugLog.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace cw {

SessionCheckpoint::SessionCheckpoint(QString folder) : m_folder(std::move(folder)), m_thread([this] { run(); }) {}

SessionCheckpoint::~SessionCheckpoint()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void SessionCheckpoint::write(SessionRecord record)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = Request{std::move(record)};
        ++m_asked;
    }
    m_changed.notify_all();
}

void SessionCheckpoint::remove()
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = Request{std::nullopt};
        ++m_asked;
    }
    m_changed.notify_all();
}

void SessionCheckpoint::flush()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_done == m_asked; });
}

void SessionCheckpoint::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_pending || m_stopping; });
        if (!m_pending && m_stopping)
            return;
        const Request request = std::move(*m_pending);
        m_pending.reset();
        const std::uint64_t asked = m_asked;
        lock.unlock();

        const QString file = path();
        if (request.record) {
            // The folder may be missing on a first run; the store makes it private too.
            files::makePrivateFolder(m_folder);
            const QByteArray document = json::pretty(request.record->toJson(), /*escapeSlashes=*/true);
            bool modeRefused = false;
            if (!files::writePrivateAtomically(file, document, &modeRefused, temporaryTag))
                DebugLog::log(QStringLiteral("session.checkpoint write_failed: ") + qt_error_string(errno));
        } else if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT) {
            DebugLog::log(QStringLiteral("session.checkpoint remove_failed: ") + qt_error_string(errno));
        }

        lock.lock();
        m_done = asked;
        m_changed.notify_all();
    }
}

} // namespace cw
