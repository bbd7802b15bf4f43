#include "stores/SessionCheckpoint.h"

#include "core/DebugLog.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"
#include "support/Uuid.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace cw {

namespace {

// The shared name of earlier builds, or one of a session's own.
bool isCheckpointName(const QString& name)
{
    if (name == SessionCheckpoint::sharedFileName)
        return true;
    const QString head = SessionCheckpoint::namePrefix + QLatin1Char('-');
    if (!name.startsWith(head) || !name.endsWith(SessionCheckpoint::nameSuffix))
        return false;
    return parseUuid(name.mid(head.size(), name.size() - head.size() - SessionCheckpoint::nameSuffix.size()))
        .has_value();
}

// The checkpoint a temporary was being written for, when `name` is one.
std::optional<QString> temporaryTarget(const QString& name)
{
    // "<target>.<tag>-" and six letters or digits.
    const qsizetype tail = 1 + SessionCheckpoint::temporaryTag.size() + 1 + 6;
    if (name.size() <= tail)
        return std::nullopt;
    const QString target = name.left(name.size() - tail);
    if (!isCheckpointName(target) || !files::isTemporaryFor(name, target, SessionCheckpoint::temporaryTag))
        return std::nullopt;
    return target;
}

bool unlinkFile(const QString& path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT;
}

} // namespace

QString SessionCheckpoint::fileName(const QUuid& id)
{
    return namePrefix + QLatin1Char('-') + uuidText(id) + nameSuffix;
}

QStringList SessionCheckpoint::leftBehind(const QString& folder)
{
    QStringList found;
    // By name only: the folder holds every saved session, and this runs while the program starts.
    QStringList names = files::namesIn(folder, namePrefix);
    names.sort();
    for (const QString& name : std::as_const(names))
        if (isCheckpointName(name))
            found.append(folder + QLatin1Char('/') + name);
    return found;
}

SessionCheckpoint::SessionCheckpoint(QString folder) : m_folder(std::move(folder))
{
    // A first write that a crash cut short leaves a temporary and no checkpoint: nothing
    // else would ever take it away. Those of a checkpoint go with its recovery.
    const QStringList names = files::namesIn(m_folder, namePrefix);
    for (const QString& name : names)
        if (const auto target = temporaryTarget(name); target && !names.contains(*target))
            unlinkFile(m_folder + QLatin1Char('/') + name);
    m_thread = std::thread([this] { run(); });
}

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
    m_path = m_folder + QLatin1Char('/') + fileName(record.id);
    {
        std::lock_guard lock(m_mutex);
        m_pending = Request{std::move(record), m_path};
        ++m_asked;
    }
    m_changed.notify_all();
}

void SessionCheckpoint::remove()
{
    if (m_path.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pending = Request{std::nullopt, m_path};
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

        if (request.record) {
            // The folder may be missing on a first run; the store makes it private too.
            files::makePrivateFolder(m_folder);
            const QByteArray document = json::pretty(request.record->toJson(), /*escapeSlashes=*/true);
            bool modeRefused = false;
            if (files::writePrivateAtomically(request.path, document, &modeRefused, temporaryTag)) {
                // Only a file this thread wrote goes: one that another run left is not ours.
                if (!m_written.isEmpty() && m_written != request.path && !unlinkFile(m_written))
                    DebugLog::log(QStringLiteral("session.checkpoint remove_failed: ") + qt_error_string(errno));
                m_written = request.path;
            } else {
                DebugLog::log(QStringLiteral("session.checkpoint write_failed: ") + qt_error_string(errno));
            }
        } else if (!unlinkFile(request.path)) {
            DebugLog::log(QStringLiteral("session.checkpoint remove_failed: ") + qt_error_string(errno));
        } else if (request.path == m_written) {
            m_written.clear();
        }

        lock.lock();
        m_done = asked;
        m_changed.notify_all();
    }
}

} // namespace cw
