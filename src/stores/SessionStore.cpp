#include "stores/SessionStore.h"

#include "core/AppPaths.h"
#include "core/DebugLog.h"
#include "core/SidekinError.h"
#include "stores/SessionNaming.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace cw {

namespace {

const QString kCannotAccess = QStringLiteral("Cannot access local session storage.");
const QString kCannotSave =
    QStringLiteral("Session history could not be saved. Check available disk space and permissions.");
const QString kDraftNotWritten =
    QStringLiteral("Session saved; transcript draft could not be written. You can export it from History.");
const QString kCannotDelete = QStringLiteral("Could not delete session history. Check disk permissions.");
const QString kDraftNotDeleted = QStringLiteral("Could not delete transcript draft.");

QString draftPath(const QString& documentPath)
{
    QString path = documentPath;
    path.chop(4); // "json"
    return path + QStringLiteral("txt");
}

// True when the file is gone afterwards, including when it never existed.
bool removeFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

} // namespace

SessionStore::SessionStore(std::optional<QString> root, QObject* parent)
    : QObject(parent),
      m_root(root ? *root : AppPaths::dataDirectory(AppPaths::isMock()) + QStringLiteral("/sessions"))
{
    loadAll();
}

std::optional<QString> SessionStore::directory()
{
    if (!files::makePrivateFolder(m_root)) {
        DebugLog::log(QStringLiteral("SessionStore: create dir failed: ") + qt_error_string(errno));
        return std::nullopt;
    }
    return m_root;
}

std::optional<QString> SessionStore::fileURL(const QUuid& id)
{
    const auto folder = directory();
    if (!folder)
        return std::nullopt;
    return *folder + QLatin1Char('/') + uuidText(id) + QStringLiteral(".json");
}

void SessionStore::setLastError(std::optional<QString> message)
{
    m_lastError = std::move(message);
    Q_EMIT lastErrorChanged();
}

void SessionStore::publishSorted()
{
    std::stable_sort(m_sessions.begin(), m_sessions.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.startedAt > b.startedAt; });
    Q_EMIT sessionsChanged();
}

void SessionStore::loadAll()
{
    const auto folder = directory();
    if (!folder)
        return;
    QDir dir(*folder);
    if (!dir.exists())
        return;
    // Regular files only: a pipe or device named like a document would block the read.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);

    struct Loaded {
        SessionRecord record;
        QString path;
        bool ownName;
    };
    QList<Loaded> loaded;
    for (const QString& name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("json"))
            continue;
        const QString path = *folder + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const auto object = json::parseObject(file.readAll());
        auto record = object ? SessionRecord::fromJson(*object) : std::nullopt;
        if (!record)
            continue;
        // The application ended while a title was requested: that request is over.
        if (record->namingState == SessionRecord::namingPending())
            record->namingState = SessionRecord::namingFailed();
        const bool ownName = name == uuidText(record->id) + QStringLiteral(".json");
        loaded.append(Loaded{std::move(*record), path, ownName});
    }

    // One entry per id: the file named after it when there is one, else the first listed.
    QHash<QUuid, qsizetype> chosen;
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        const auto it = chosen.constFind(loaded[i].record.id);
        if (it == chosen.constEnd())
            chosen.insert(loaded[i].record.id, i);
        else if (loaded[i].ownName && !loaded[*it].ownName)
            chosen[loaded[i].record.id] = i;
    }
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        const QUuid& id = loaded[i].record.id;
        if (!loaded[i].ownName)
            m_strayDocuments[id].append(loaded[i].path);
        if (chosen.value(id) == i)
            m_sessions.append(loaded[i].record);
    }
    publishSorted();
}

bool SessionStore::persist(const SessionRecord& record)
{
    const auto path = fileURL(record.id);
    if (!path) {
        setLastError(kCannotAccess);
        return false;
    }
    const QByteArray document = json::pretty(record.toJson(), /*escapeSlashes=*/true);
    if (!files::writePrivateAtomically(*path, document)) {
        setLastError(kCannotSave);
        return false;
    }
    setLastError(std::nullopt);

    // The record now lives under its own name: older copies under other names would list
    // it twice next time.
    if (const auto strays = m_strayDocuments.take(record.id); !strays.isEmpty()) {
        for (const QString& stray : strays) {
            removeFile(stray);
            removeFile(draftPath(stray));
        }
    }

    if (!files::writePrivateAtomically(draftPath(*path), record.exportText(false).toUtf8()))
        setLastError(kDraftNotWritten);
    return true;
}

std::optional<SessionRecord> SessionStore::saveSnapshot(const QList<SessionLine>& lines, const QDateTime& startedAt,
                                                        const QDateTime& endedAt,
                                                        const QList<TranscriptFragment>& fragments,
                                                        const QList<SessionAnswer>& answers)
{
    if (lines.isEmpty() && answers.isEmpty())
        return std::nullopt;
    SessionRecord record(QUuid::createUuid(), startedAt, endedAt, lines);
    record.fragments = fragments;
    record.schemaVersion = SessionRecord::currentSchemaVersion;
    record.answers = answers;
    if (!persist(record))
        return std::nullopt;
    m_sessions.append(record);
    publishSorted();
    return record;
}

std::optional<SessionRecord> SessionStore::save(const QList<TranscriptLine>& lines, const QDateTime& startedAt,
                                                const QDateTime& endedAt, const QList<TranscriptFragment>& fragments)
{
    if (lines.isEmpty())
        return std::nullopt;
    QList<SessionLine> converted;
    converted.reserve(lines.size());
    for (const TranscriptLine& line : lines)
        converted.append(SessionLine::from(line, {}));
    return saveSnapshot(converted, startedAt, endedAt, fragments, {});
}

bool SessionStore::update(const QUuid& id, const Change& change)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [&](const SessionRecord& record) { return record.id == id; });
    if (it == m_sessions.end())
        return false;
    SessionRecord changed = *it;
    change(changed);
    changed.id = id;
    if (!persist(changed))
        return false;
    *it = std::move(changed);
    Q_EMIT sessionsChanged();
    return true;
}

bool SessionStore::rename(const QUuid& id, const QString& title)
{
    const auto cleaned = SessionNaming::clean(title);
    if (!cleaned)
        return false;
    return update(id, [&](SessionRecord& record) {
        record.generatedTitle = *cleaned;
        record.namingState = SessionRecord::namingManual();
    });
}

void SessionStore::deleteSession(const SessionRecord& record)
{
    const auto document = fileURL(record.id);
    if (document) {
        QStringList documents{*document};
        documents += m_strayDocuments.value(record.id);
        for (const QString& path : documents) {
            if (!removeFile(path)) {
                setLastError(kCannotDelete);
                return;
            }
        }
        m_strayDocuments.remove(record.id);
        bool draftsGone = true;
        for (const QString& path : documents) {
            const QString draft = draftPath(path);
            if (!removeFile(draft))
                draftsGone = false;
        }
        if (!draftsGone)
            setLastError(kDraftNotDeleted);
    }
    m_sessions.removeIf([&](const SessionRecord& listed) { return listed.id == record.id; });
    Q_EMIT sessionsChanged();
}

void SessionStore::exportSession(const SessionRecord& record, const QString& path)
{
    const bool markdown = QFileInfo(path).suffix().toLower() == QLatin1String("md");
    if (!files::writePrivateAtomically(path, record.exportText(markdown).toUtf8())) {
        const int error = errno;
        throw SidekinError(qt_error_string(error != 0 ? error : EIO));
    }
}

} // namespace cw
