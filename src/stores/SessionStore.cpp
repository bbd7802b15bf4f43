#include "stores/SessionStore.h"

#include "core/AppPaths.h"
#include "core/DebugLog.h"
#include "core/SidekinError.h"
#include "stores/SessionNaming.h"
#include "support/LocalZoneCache.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <thread>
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

// Far above any real session; a larger "document" is not one of ours and is not read.
constexpr qint64 kMaxDocumentBytes = 64 * 1024 * 1024;

// True when the file is gone afterwards, including when it never existed.
bool removeFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

// The names of the two files the store keeps for a record.
QString documentName(const QUuid& id) { return uuidText(id) + QStringLiteral(".json"); }
QString draftName(const QUuid& id) { return uuidText(id) + QStringLiteral(".txt"); }

// What the store's own temporaries carry in their name. The folder is the user's to browse:
// "<ID>.json.backup" or "<ID>.txt.before" is a copy the user made, and only a name nobody
// would choose may be taken for a write that a crash cut short.
const QString kTemporaryTag = QStringLiteral("cuewright-partial");

// Writes one of the store's files; a drive that keeps no modes is no failed save (the
// temporary was created private before its first byte), only worth a note in the log.
bool writeOwnFile(const QString& path, const QByteArray& bytes)
{
    bool modeRefused = false;
    if (!files::writePrivateAtomically(path, bytes, &modeRefused, kTemporaryTag))
        return false;
    if (modeRefused)
        DebugLog::log(QStringLiteral("SessionStore: warning: the drive refused the file mode of ")
                      + QFileInfo(path).fileName());
    return true;
}

// Whether `name` is a temporary left by an interrupted write of `id`'s document or draft.
bool isTemporaryOf(const QString& name, const QUuid& id)
{
    return files::isTemporaryFor(name, documentName(id), kTemporaryTag)
           || files::isTemporaryFor(name, draftName(id), kTemporaryTag);
}

// The record whose files an interrupted write left `name` for, if it is such a temporary.
std::optional<QUuid> temporaryOwner(const QString& name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    const auto id = parseUuid(name.left(dot));
    if (!id || !isTemporaryOf(name, *id))
        return std::nullopt;
    return id;
}

} // namespace

// A write begun by saveInBackground or updateInBackground. The thread fills `written` and
// then asks for the outcome to be delivered; whoever delivers it joins the thread first, so
// `written` is read only after the thread has ended.
struct SessionStore::BackgroundSave {
    std::uint64_t number = 0;
    bool replaces = false; // an update of a listed record, not a new one
    SessionRecord record;
    Saved done;
    Written written;
    std::thread thread;
};

SessionStore::SessionStore(std::optional<QString> root, QObject* parent)
    : QObject(parent),
      m_root(root ? *root : AppPaths::dataDirectory(AppPaths::isMock()) + QStringLiteral("/sessions"))
{
    loadAll();
}

SessionStore::~SessionStore()
{
    // The files are written whole or not at all; a record written here that the list never
    // took is read from its file on the next start.
    if (m_saving)
        m_saving->thread.join();
}

std::optional<QString> SessionStore::directoryAt(const QString& root)
{
    if (!files::makePrivateFolder(root)) {
        DebugLog::log(QStringLiteral("SessionStore: create dir failed: ") + qt_error_string(errno));
        return std::nullopt;
    }
    return root;
}

std::optional<QString> SessionStore::fileURL(const QUuid& id)
{
    const auto folder = directory();
    if (!folder)
        return std::nullopt;
    return *folder + QLatin1Char('/') + documentName(id);
}

void SessionStore::setLastError(std::optional<QString> message)
{
    m_lastError = std::move(message);
    Q_EMIT lastErrorChanged();
}

void SessionStore::sortNewestFirst()
{
    std::stable_sort(m_sessions.begin(), m_sessions.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.startedAt > b.startedAt; });
}

std::optional<qsizetype> SessionStore::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].id == id)
            return i;
    return std::nullopt;
}

void SessionStore::loadAll()
{
    const auto folder = directory();
    if (!folder)
        return;
    QDir dir(*folder);
    if (!dir.exists())
        return;
    // Every entry: what is not a regular file is refused when read, without following it.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);

    struct Loaded {
        SessionRecord record;
        bool ownName;
    };
    QList<Loaded> loaded;
    for (const QString& name : names) {
        const QString path = *folder + QLatin1Char('/') + name;
        // A write that never finished: the record's own file is still whole.
        if (temporaryOwner(name)) {
            removeFile(path);
            continue;
        }
        if (QFileInfo(name).suffix() != QLatin1String("json"))
            continue;
        const auto bytes = files::readRegularFile(path, kMaxDocumentBytes);
        const auto object = bytes ? json::parseObject(*bytes) : std::nullopt;
        auto record = object ? SessionRecord::fromJson(*object) : std::nullopt;
        if (!record)
            continue;
        // The application ended while a title was requested: that request is over.
        if (record->namingState == SessionRecord::namingPending())
            record->namingState = SessionRecord::namingFailed();
        const bool ownName = name == documentName(record->id);
        loaded.append(Loaded{std::move(*record), ownName});
    }

    // One entry per id: the file named after it when there is one, else the first listed.
    // Files under other names (a copy, a sync tool's conflict file) are the user's: they
    // are read, never written or removed.
    QHash<QUuid, qsizetype> chosen;
    for (qsizetype i = 0; i < loaded.size(); ++i) {
        const auto it = chosen.constFind(loaded[i].record.id);
        if (it == chosen.constEnd())
            chosen.insert(loaded[i].record.id, i);
        else if (loaded[i].ownName && !loaded[*it].ownName)
            chosen[loaded[i].record.id] = i;
    }
    for (qsizetype i = 0; i < loaded.size(); ++i)
        if (chosen.value(loaded[i].record.id) == i)
            m_sessions.append(loaded[i].record);
    sortNewestFirst();
    Q_EMIT sessionsChanged();
}

SessionStore::Written SessionStore::persistIn(const QString& root, const SessionRecord& record)
{
    const auto folder = directoryAt(root);
    if (!folder)
        return {false, kCannotAccess};
    const QString path = *folder + QLatin1Char('/') + documentName(record.id);
    // One look at the system's zone for the document and its text together.
    const dates::LocalZoneCache zone;
    const QByteArray document = json::pretty(record.toJson(), /*escapeSlashes=*/true);
    if (!writeOwnFile(path, document))
        return {false, kCannotSave};
    if (!writeOwnFile(draftPath(path), record.exportText(false).toUtf8()))
        return {true, kDraftNotWritten};
    return {true, std::nullopt};
}

std::optional<SessionRecord> SessionStore::saveSnapshot(const QList<SessionLine>& lines, const QDateTime& startedAt,
                                                        const QDateTime& endedAt,
                                                        const QList<TranscriptFragment>& fragments,
                                                        const QList<SessionAnswer>& answers,
                                                        std::optional<QUuid> id)
{
    if (lines.isEmpty() && answers.isEmpty())
        return std::nullopt;
    finishSaving();
    SessionRecord record(id.value_or(QUuid::createUuid()), startedAt, endedAt, lines);
    record.fragments = fragments;
    record.schemaVersion = SessionRecord::currentSchemaVersion;
    record.answers = answers;
    const Written written = persist(record);
    return added(std::move(record), written);
}

std::optional<SessionRecord> SessionStore::added(SessionRecord record, const Written& written)
{
    setLastError(written.message);
    if (!written.stored)
        return std::nullopt;
    // A slot of lastErrorChanged may have changed the list: nothing of it is held here.
    m_sessions.append(record);
    sortNewestFirst();
    Q_EMIT sessionsChanged();
    return record;
}

void SessionStore::saveInBackground(SessionRecord record, Saved done)
{
    writeInBackground(std::move(record), false, std::move(done));
}

bool SessionStore::updateInBackground(const QUuid& id, const Change& change)
{
    auto changed = changedRecord(id, change);
    if (!changed)
        return false;
    writeInBackground(std::move(*changed), true, {});
    return true;
}

void SessionStore::writeInBackground(SessionRecord record, bool replaces, Saved done)
{
    finishSaving();
    auto save = std::make_unique<BackgroundSave>();
    save->number = ++m_savesBegun;
    save->replaces = replaces;
    save->record = std::move(record);
    save->done = std::move(done);
    BackgroundSave* const state = save.get();
    m_saving = std::move(save);
    // The thread reads only the record and the folder's name, both its own copies; the
    // store's list is touched on this thread alone, when the outcome is delivered.
    state->thread = std::thread([this, state, root = m_root, gate = m_writeGate] {
        if (gate)
            gate();
        state->written = persistIn(root, state->record);
        // Posted while the store waits for this thread in its destructor at the latest, so
        // the store still exists; a store gone by delivery time drops the call.
        QMetaObject::invokeMethod(this, [this, number = state->number] { backgroundSaveEnded(number); },
                                  Qt::QueuedConnection);
    });
}

void SessionStore::finishSaving()
{
    if (m_saving)
        backgroundSaveEnded(m_saving->number);
}

void SessionStore::backgroundSaveEnded(std::uint64_t number)
{
    // Already delivered by finishSaving (the thread's own call comes after).
    if (!m_saving || m_saving->number != number)
        return;
    const std::unique_ptr<BackgroundSave> save = std::move(m_saving);
    save->thread.join();
    const auto stored = save->replaces ? replaced(std::move(save->record), save->written)
                                       : added(std::move(save->record), save->written);
    if (save->done)
        save->done(stored);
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

SessionStore::Recovery SessionStore::recoverCheckpoint(const QString& path)
{
    using Outcome = Recovery::Outcome;
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    // A write cut short leaves its temporary; the checkpoint itself is whole or absent.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& entry : names)
        if (files::isTemporaryFor(entry, name, kTemporaryTag))
            removeFile(folder + QLatin1Char('/') + entry);

    if (!info.exists() && !info.isSymLink())
        return {Outcome::nothing, std::nullopt};
    const auto bytes = files::readRegularFile(path, kMaxDocumentBytes);
    const auto object = bytes ? json::parseObject(*bytes) : std::nullopt;
    auto record = object ? SessionRecord::fromJson(*object) : std::nullopt;
    if (!record) {
        DebugLog::log(QStringLiteral("SessionStore: checkpoint unreadable, kept"));
        return {Outcome::unreadable, std::nullopt};
    }
    const bool empty = record->lines.isEmpty() && record->answers.value_or(QList<SessionAnswer>()).isEmpty();
    if (indexOf(record->id) || empty) {
        removeFile(path);
        return {Outcome::nothing, std::nullopt};
    }
    if (record->namingState == SessionRecord::namingPending())
        record->namingState = SessionRecord::namingFailed();
    const Written written = persist(*record);
    setLastError(written.message);
    if (!written.stored) {
        DebugLog::log(QStringLiteral("SessionStore: checkpoint could not be stored, kept"));
        return {Outcome::kept, std::nullopt};
    }
    removeFile(path);
    DebugLog::log(QStringLiteral("SessionStore: recovered an unfinished session"));
    m_sessions.append(*record);
    sortNewestFirst();
    Q_EMIT sessionsChanged();
    return {Outcome::recovered, std::move(record)};
}

std::optional<SessionRecord> SessionStore::changedRecord(const QUuid& id, const Change& change)
{
    // A write under way goes first: the change applies to the record as it will be stored.
    finishSaving();
    const auto found = indexOf(id);
    if (!found)
        return std::nullopt;
    SessionRecord changed = m_sessions[*found];
    change(changed);
    changed.id = id;
    return changed;
}

bool SessionStore::update(const QUuid& id, const Change& change)
{
    auto changed = changedRecord(id, change);
    if (!changed)
        return false;
    const Written written = persist(*changed);
    return replaced(std::move(*changed), written).has_value();
}

std::optional<SessionRecord> SessionStore::replaced(SessionRecord record, const Written& written)
{
    if (!written.stored) {
        setLastError(written.message);
        return std::nullopt;
    }
    // The change ran user code: find the record again rather than trust the old position.
    // The list is updated before any signal, so a slot sees it as it is on disk.
    const auto index = indexOf(record.id);
    if (!index)
        return std::nullopt;
    m_sessions[*index] = record;
    setLastError(written.message);
    Q_EMIT sessionsChanged();
    return record;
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
    // `record` may be an element of the list this changes.
    const QUuid id = record.id;
    // A write under way must not bring back the files removed here.
    finishSaving();
    bool draftGone = true;
    if (const auto folder = directory()) {
        if (!removeFile(*folder + QLatin1Char('/') + documentName(id))) {
            setLastError(kCannotDelete);
            return;
        }
        draftGone = removeFile(*folder + QLatin1Char('/') + draftName(id));
        const QStringList names = QDir(*folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                                              | QDir::NoDotAndDotDot,
                                                          QDir::Unsorted);
        for (const QString& name : names)
            if (isTemporaryOf(name, id))
                removeFile(*folder + QLatin1Char('/') + name);
    }
    m_sessions.removeIf([&](const SessionRecord& listed) { return listed.id == id; });
    if (!draftGone)
        setLastError(kDraftNotDeleted);
    Q_EMIT sessionsChanged();
}

std::optional<QString> SessionStore::exportSession(const SessionRecord& record, const QString& path)
{
    const bool markdown = QFileInfo(path).suffix().toLower() == QLatin1String("md");
    bool modeRefused = false;
    errno = 0;
    if (!files::writePrivateAtomically(path, record.exportText(markdown).toUtf8(), &modeRefused)) {
        const int error = errno;
        throw SidekinError(qt_error_string(error != 0 ? error : EIO));
    }
    // The user chose a drive without file modes (a USB stick, a share): the text is there,
    // only its privacy could not be set, which the user should know rather than lose the file.
    if (modeRefused)
        return exportModeWarning();
    return std::nullopt;
}

QString SessionStore::exportModeWarning()
{
    return QStringLiteral("Exported, but this drive does not keep file permissions: other users of this computer may be able to read the file.");
}

} // namespace cw
