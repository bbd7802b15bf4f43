#include "stores/SessionStore.h"

#include "core/AppPaths.h"
#include "core/DebugLog.h"
#include "core/FileError.h"
#include "core/SidekinError.h"
#include "stores/SessionNaming.h"
#include "support/LocalZoneCache.h"
#include "support/JsonText.h"
#include "support/MemoryRelease.h"
#include "support/PrivateFiles.h"
#include "support/Uuid.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
// About 3 ms of copying texts at a time when the folder's reading ends.
constexpr qsizetype kDetachedPerTurn = 200;
const QString kUnreadable = QStringLiteral("This session could not be read. Its file may have been moved or damaged.");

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

// What an export's temporary carries in its name, beside the user's own files.
const QString kExportTag = QStringLiteral("cuewright-export");
// An export takes milliseconds: a temporary this old was left by one that never ended.
constexpr qint64 kAbandonedExportSeconds = 3600;
// The exports under way and the temporaries they made, kept in the store's own folder until
// each is renamed into place or removed. A name of the temporaries' form says nothing about
// who made it (anyone may call a file "Photos.cuewright-export-2024ab"): only a file listed
// here, and still the very file that was made, is ever taken for a leftover and removed.
const QString kExportLedger = QStringLiteral("exports-in-progress");

// One export under way: first only the file it is for and when it began (listed before its
// temporary exists), then the temporary it made.
struct ExportTemporary {
    QString path; // the temporary, once made
    qulonglong device = 0;
    qulonglong inode = 0;
    QString target;   // before it is made: the user's file the export replaces
    qint64 since = 0; // and when the export began, in seconds since 1970
};

// Exports and the sweep at the store's start read and rewrite the list in turn.
std::mutex& exportLedgerLock()
{
    static std::mutex lock;
    return lock;
}

QList<ExportTemporary> readExportLedger(const QString& ledger)
{
    QList<ExportTemporary> listed;
    const auto bytes = files::readRegularFile(ledger, 1024 * 1024);
    if (!bytes)
        return listed;
    const QJsonArray entries = QJsonDocument::fromJson(*bytes).array();
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        ExportTemporary made{entry.value(QLatin1String("path")).toString(),
                             entry.value(QLatin1String("device")).toString().toULongLong(),
                             entry.value(QLatin1String("inode")).toString().toULongLong(),
                             entry.value(QLatin1String("target")).toString(),
                             entry.value(QLatin1String("since")).toString().toLongLong()};
        if (made.path.startsWith(QLatin1Char('/')) || (made.path.isEmpty() && made.target.startsWith(QLatin1Char('/'))))
            listed.append(std::move(made));
    }
    return listed;
}

void writeExportLedger(const QString& ledger, const QList<ExportTemporary>& listed)
{
    // Nothing pending leaves no file: the folder reads as empty as before the first export.
    if (listed.isEmpty()) {
        removeFile(ledger);
        return;
    }
    QJsonArray entries;
    for (const ExportTemporary& made : listed) {
        if (made.path.isEmpty())
            entries.append(QJsonObject{{QStringLiteral("target"), made.target},
                                       {QStringLiteral("since"), QString::number(made.since)}});
        else
            entries.append(QJsonObject{{QStringLiteral("path"), made.path},
                                       {QStringLiteral("device"), QString::number(made.device)},
                                       {QStringLiteral("inode"), QString::number(made.inode)}});
    }
    if (!writeOwnFile(ledger, QJsonDocument(entries).toJson(QJsonDocument::Compact)))
        DebugLog::log(QStringLiteral("SessionStore: the list of export temporaries could not be written"));
}

// An export cut short after it was listed and before its temporary was: that temporary is
// beside its target, named for it, ours, made since the export began, and still empty (its
// first byte is written only once it is listed), so nothing of anyone's is lost with it.
void removeUnlistedTemporaries(const ExportTemporary& begun)
{
    const QFileInfo target(begun.target);
    const QString targetName = target.fileName();
    for (const QString& name : files::namesIn(target.absolutePath(), targetName + QLatin1Char('.'))) {
        if (!files::isTemporaryFor(name, targetName, kExportTag))
            continue;
        const QByteArray native = QFile::encodeName(target.absolutePath() + QLatin1Char('/') + name);
        struct stat info {};
        // A second's slack: the file system may stamp the file with a coarser clock.
        if (::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0
            && info.st_uid == ::geteuid() && qint64(info.st_mtime) >= begun.since - 1)
            ::unlink(native.constData());
    }
}

// Removes what exports cut short left, of the temporaries this program listed: with
// `everything` all of them (the store's start: no export of an earlier run goes on), else
// those of `path` itself (it is about to be replaced) and those of other files once they are
// clearly abandoned. Gives what stays listed.
QList<ExportTemporary> sweepExportLeftovers(const QList<ExportTemporary>& listed, const QString& path,
                                            bool everything = false)
{
    const QString target = QFileInfo(path).absoluteFilePath();
    // "<file>.<tag>-" and mkostemp's six letters or digits.
    const qsizetype tail = 1 + kExportTag.size() + 1 + 6;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<ExportTemporary> kept;
    for (const ExportTemporary& made : listed) {
        if (made.path.isEmpty()) {
            if (everything || made.target == target || now - made.since > kAbandonedExportSeconds)
                removeUnlistedTemporaries(made);
            else
                kept.append(made);
            continue;
        }
        const QByteArray native = QFile::encodeName(made.path);
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0) {
            // Out of reach for now (a folder it cannot enter) rather than gone: asked again later.
            if (errno != ENOENT && errno != ENOTDIR)
                kept.append(made);
            continue;
        }
        // Something else stands there now: not ours to remove.
        if (!S_ISREG(info.st_mode) || qulonglong(info.st_dev) != made.device || qulonglong(info.st_ino) != made.inode)
            continue;
        const QString name = QFileInfo(made.path).fileName();
        if (name.size() <= tail || !files::isTemporaryFor(name, name.left(name.size() - tail), kExportTag))
            continue;
        if (everything || made.path.left(made.path.size() - tail) == target
            || now - qint64(info.st_mtime) > kAbandonedExportSeconds)
            ::unlink(native.constData());
        else
            kept.append(made);
    }
    return kept;
}

// At the store's start: what exports of earlier runs left, and a list of them cut short while
// it was written. Any thread.
void sweepEarlierExports(const QString& folder, const QStringList& ledgerTemporaries)
{
    const std::lock_guard lock(exportLedgerLock());
    for (const QString& name : ledgerTemporaries)
        removeFile(folder + QLatin1Char('/') + name);
    const QString ledger = folder + QLatin1Char('/') + kExportLedger;
    const QList<ExportTemporary> found = readExportLedger(ledger);
    if (!found.isEmpty())
        writeExportLedger(ledger, sweepExportLeftovers(found, QString(), true));
}

// Reads and searches: two at a time, beside whatever else the program runs on its pools.
QThreadPool& readerThreads()
{
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(2);
        threads->setObjectName(QStringLiteral("cw-session-reads"));
        return threads;
    }();
    return *pool;
}

} // namespace

// A write begun by saveInBackground, updateInBackground or renameInBackground. The thread
// fills `record` (an update reads it first), `written` and `summary`, then asks for the
// outcome to be delivered; whoever delivers it joins the thread first, so they are read only
// after the thread has ended.
struct SessionStore::BackgroundSave {
    std::uint64_t number = 0;
    bool replaces = false; // an update of a listed record, not a new one
    std::optional<SessionRecord> record;
    // For an update: where the record is read from, the naming state the list shows for it,
    // and the change.
    QString source;
    std::optional<QString> listedNaming;
    QUuid id;
    Change change;
    Saved done;
    Updated updated;
    Written written;
    SessionSummary summary;
    std::thread thread;
};

// The first reading of the folder, on a thread of its own. The thread fills `found` and then
// asks for it to be listed; `stop` asks it to give up.
struct SessionStore::Loading {
    struct Found {
        SessionSummary summary;
        QString name;
        bool ownName = false;
    };
    QString folder;
    QStringList names;
    std::atomic<bool> stop{false};
    // What writes that never finished left (the record's own file is still whole).
    QStringList temporaries;
    // What each name held, in the names' order; several readers fill it, a name each at a time.
    std::vector<std::optional<Found>> found;
    std::atomic<qsizetype> next{0};
    // Then, one entry per record, newest first: what the list takes, and where each record
    // found under another name than its own was read from.
    QList<SessionSummary> listed;
    QHash<QUuid, QString> otherNames;
    bool started = false;
    qsizetype detached = 0; // how many of `listed` own their texts
    std::thread thread;
    // Records stored, changed or deleted meanwhile: the list knows better than the reading.
    QSet<QUuid> touched;
};

// The reads and searches handed to the thread pool, which the store waits for before it goes.
struct SessionStore::Jobs {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    std::atomic<bool> closing{false};
};

SessionStore::SessionStore(std::optional<QString> root, QObject* parent)
    : QObject(parent),
      m_root(root ? *root : AppPaths::dataDirectory(AppPaths::isMock()) + QStringLiteral("/sessions")),
      m_jobs(std::make_shared<Jobs>())
{
    beginLoading();
}

SessionStore::~SessionStore()
{
    // The files are written whole or not at all; a record written here that the list never
    // took is read from its file on the next start.
    if (m_saving)
        m_saving->thread.join();
    if (m_loading && m_loading->thread.joinable()) {
        m_loading->stop = true;
        m_loading->thread.join();
    }
    m_jobs->closing = true;
    std::unique_lock lock(m_jobs->mutex);
    m_jobs->idle.wait(lock, [this] { return m_jobs->running == 0; });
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

QString SessionStore::unreadableMessage() { return kUnreadable; }

void SessionStore::setLastError(std::optional<QString> message)
{
    m_lastError = std::move(message);
    Q_EMIT lastErrorChanged();
}

void SessionStore::list(SessionSummary summary)
{
    // Told from a copy: a slot may change the list under a reference into it.
    const SessionSummary listed = summary;
    const auto newer = [](const SessionSummary& a, const SessionSummary& b) { return a.startedAt > b.startedAt; };
    // After those that started at the same time. A list in order (as it is unless a change
    // moved a start) takes the new session in its place; otherwise the whole list is sorted,
    // other sessions move with it, and the change is the list's rather than one session's.
    const bool inOrder = std::is_sorted(m_sessions.cbegin(), m_sessions.cend(), newer);
    if (inOrder) {
        const auto at = std::upper_bound(m_sessions.cbegin(), m_sessions.cend(), summary, newer);
        m_sessions.insert(at - m_sessions.cbegin(), std::move(summary));
    } else {
        m_sessions.append(std::move(summary));
        std::stable_sort(m_sessions.begin(), m_sessions.end(), newer);
    }
    ++m_revision;
    if (inOrder)
        Q_EMIT sessionAdded(listed);
    Q_EMIT sessionsChanged();
}

void SessionStore::listChanged()
{
    ++m_revision;
    Q_EMIT sessionsChanged();
}

std::optional<qsizetype> SessionStore::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        if (m_sessions[i].id == id)
            return i;
    return std::nullopt;
}

void SessionStore::touched(const QUuid& id)
{
    if (m_loading)
        m_loading->touched.insert(id);
}

QString SessionStore::sourcePath(const QUuid& id) const
{
    return m_root + QLatin1Char('/') + m_otherNames.value(id, documentName(id));
}

std::optional<SessionRecord> SessionStore::readRecord(const QString& path, const std::optional<QUuid>& id,
                                                     const std::optional<QString>& listedNaming)
{
    const auto bytes = files::readRegularFile(path, kMaxDocumentBytes);
    const auto object = bytes ? json::parseObject(*bytes) : std::nullopt;
    auto record = object ? SessionRecord::fromJson(*object) : std::nullopt;
    // The file was replaced by another session's since it was listed (a copy put in its place,
    // a sync tool): showing or changing it as this session would mix up two conversations.
    if (record && id && record->id != *id)
        return std::nullopt;
    // A title request the last run left pending is over; the file says so once written again.
    if (record && record->namingState == SessionRecord::namingPending()
        && listedNaming == SessionRecord::namingFailed())
        record->namingState = listedNaming;
    return record;
}

void SessionStore::beginLoading()
{
    const auto folder = directory();
    if (!folder)
        return;
    m_loading = std::make_unique<Loading>();
    m_loading->folder = *folder;
    // The folder is read once the program has done what it had to (its start: the windows
    // above all) and its event loop is about to wait; someone who needs the list before then
    // asks finishLoading.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &SessionStore::startReading,
                Qt::SingleShotConnection);
        // A loop that never waits reads it all the same.
        QTimer::singleShot(2000, this, &SessionStore::startReading);
    } else {
        startReading();
    }
}

void SessionStore::startReading()
{
    if (!m_loading || std::exchange(m_loading->started, true))
        return;
    Loading* const state = m_loading.get();
    // The thread works on its own copy of the folder's name; the list is touched on this
    // thread alone, when what it found is delivered.
    state->thread = std::thread([this, state] {
        QStringList ledgerTemporaries;
        for (const QString& name : files::namesIn(state->folder)) {
            if (name.contains(kTemporaryTag) && temporaryOwner(name))
                state->temporaries.append(name);
            else if (name.contains(kTemporaryTag) && files::isTemporaryFor(name, kExportLedger, kTemporaryTag))
                ledgerTemporaries.append(name);
            else if (name.endsWith(QLatin1String(".json"))) // what has the suffix "json"
                state->names.append(name);
        }
        sweepEarlierExports(state->folder, ledgerTemporaries);
        state->found.resize(size_t(state->names.size()));
        const auto read = [state] {
            // The reading gives way to everything else the program does while it starts (the
            // windows above all): it runs at the lowest priority the system keeps for work
            // that may wait.
            ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 19);
            for (qsizetype at = state->next++; at < state->names.size() && !state->stop; at = state->next++) {
                const QString& name = state->names[at];
                auto record = readRecord(state->folder + QLatin1Char('/') + name, std::nullopt, std::nullopt);
                if (!record)
                    continue;
                // The application ended while a title was requested: that request is over.
                if (record->namingState == SessionRecord::namingPending())
                    record->namingState = SessionRecord::namingFailed();
                state->found[size_t(at)] = Loading::Found{SessionSummary::of(*record), name, name == documentName(record->id)};
            }
        };
        // A long history is read by two threads side by side: more would make the list come
        // sooner but keep more memory for good (each thread's allocator keeps some).
        const int helpers = state->names.size() < 64 || QThread::idealThreadCount() < 4 ? 0 : 1;
        std::vector<std::thread> others;
        for (int i = 0; i < helpers; ++i)
            others.emplace_back(read);
        read();
        for (std::thread& other : others)
            other.join();
        if (state->stop)
            return;
        listNewestFirst(*state);
        // Posted while the store waits for this thread in its destructor at the latest, so
        // the store still exists; a store gone by delivery time drops the call.
        QMetaObject::invokeMethod(this, [this] { loadingEnded(true); }, Qt::QueuedConnection);
    });
}

void SessionStore::listNewestFirst(Loading& loading)
{
    // One entry per record (records that started together in the folder's order): the file
    // named after it when there is one, else the first listed. Files under other names (a
    // copy, a sync tool's conflict file) are the user's: they are read, never written or removed.
    QList<Loading::Found> entries;
    entries.reserve(qsizetype(loading.found.size()));
    for (auto& entry : loading.found)
        if (entry)
            entries.append(std::move(*entry));
    loading.found.clear();
    QHash<QUuid, qsizetype> chosen;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QUuid& id = entries[i].summary.id;
        const auto it = chosen.constFind(id);
        if (it == chosen.constEnd())
            chosen.insert(id, i);
        else if (entries[i].ownName && !entries[*it].ownName)
            chosen[id] = i;
    }
    loading.listed.reserve(chosen.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (chosen.value(entries[i].summary.id) != i)
            continue;
        if (!entries[i].ownName)
            loading.otherNames.insert(entries[i].summary.id, entries[i].name);
        loading.listed.append(std::move(entries[i].summary));
    }
    std::stable_sort(loading.listed.begin(), loading.listed.end(),
                     [](const SessionSummary& a, const SessionSummary& b) { return a.startedAt > b.startedAt; });
    // What the list does not keep goes here, off the interface thread.
    loading.names.clear();
}

void SessionStore::finishLoading()
{
    startReading();
    if (m_loading)
        loadingEnded();
}

void SessionStore::loadingEnded(bool inSlices)
{
    if (!m_loading)
        return; // already listed by finishLoading (the thread's own call comes after)
    if (m_loading->thread.joinable())
        m_loading->thread.join();
    // The summaries take copies of their texts of their own (see SessionSummary::detach),
    // which with a long history takes tens of milliseconds: a slice per turn, so the window
    // stays responsive meanwhile.
    QList<SessionSummary>& found = m_loading->listed;
    const qsizetype end = inSlices ? std::min(found.size(), m_loading->detached + kDetachedPerTurn) : found.size();
    for (qsizetype& at = m_loading->detached; at < end; ++at)
        found[at].detach();
    if (m_loading->detached < found.size()) {
        QMetaObject::invokeMethod(this, [this] { loadingEnded(true); }, Qt::QueuedConnection);
        return;
    }
    std::unique_ptr<Loading> loading = std::move(m_loading);

    // A write of this run may be under way, whose temporary is not one of the leftovers.
    std::optional<QUuid> writing;
    if (m_saving)
        writing = m_saving->replaces ? m_saving->id : m_saving->record->id;
    for (const QString& name : loading->temporaries)
        if (temporaryOwner(name) != writing)
            removeFile(loading->folder + QLatin1Char('/') + name);

    // The thread listed the folder's records newest first. What this run stored, changed or
    // deleted meanwhile is known better here; it keeps its place in the list (a change does
    // not move a record) and comes after what was there when both started at the same time.
    m_otherNames.insert(loading->otherNames);
    if (m_sessions.isEmpty() && loading->touched.isEmpty()) {
        m_sessions = std::move(loading->listed);
    } else {
        QList<SessionSummary> stored;
        stored.reserve(loading->listed.size());
        for (SessionSummary& summary : loading->listed) {
            if (loading->touched.contains(summary.id))
                m_otherNames.remove(summary.id);
            else
                stored.append(std::move(summary));
        }
        QList<SessionSummary> listed;
        listed.reserve(stored.size() + m_sessions.size());
        std::merge(std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()),
                   std::make_move_iterator(m_sessions.begin()), std::make_move_iterator(m_sessions.end()),
                   std::back_inserter(listed),
                   [](const SessionSummary& a, const SessionSummary& b) { return a.startedAt > b.startedAt; });
        m_sessions = std::move(listed);
    }
    DebugLog::log(QStringLiteral("sessions.loaded %1").arg(m_sessions.size()));
    loading.reset();
    listChanged();
    // What the reading threads parsed the records in is free now.
    memory::releaseFreedMemory();
}

void SessionStore::runJob(std::function<void()> work)
{
    {
        std::lock_guard lock(m_jobs->mutex);
        ++m_jobs->running;
    }
    readerThreads().start([jobs = m_jobs, work = std::move(work)] {
        work();
        std::lock_guard lock(jobs->mutex);
        --jobs->running;
        jobs->idle.notify_all();
    });
}

void SessionStore::load(const QUuid& id, QObject* context, Loaded done)
{
    const auto index = indexOf(id);
    const QString path = sourcePath(id);
    const std::optional<QString> naming = index ? m_sessions[*index].namingState : std::nullopt;
    QPointer<QObject> receiver(context);
    runJob([this, id, path, naming, receiver, done = std::move(done)]() mutable {
        auto record = readRecord(path, id, naming);
        // The store waits for this job before it goes, so it is there to post to.
        QMetaObject::invokeMethod(
            this,
            [receiver, done = std::move(done), record = std::move(record)]() mutable {
                if (receiver)
                    done(std::move(record));
            },
            Qt::QueuedConnection);
    });
}

void SessionStore::Search::abandon()
{
    if (m_abandoned)
        m_abandoned->store(true);
}

SessionStore::Search SessionStore::search(const QString& query, QObject* context, Found done)
{
    Search search;
    search.m_abandoned = std::make_shared<std::atomic<bool>>(false);
    QPointer<QObject> receiver(context);
    // The list is shared with the job, not copied: a change of the store meanwhile leaves the
    // job's list as it was.
    runJob([this, sessions = m_sessions, query, receiver, abandoned = search.m_abandoned, jobs = m_jobs,
            done = std::move(done)]() mutable {
        const QList<QByteArray> terms = SessionSummary::searchTerms(query);
        QSet<QUuid> matching;
        for (const SessionSummary& summary : sessions) {
            if (*abandoned || jobs->closing)
                return;
            if (summary.matches(terms))
                matching.insert(summary.id);
        }
        QMetaObject::invokeMethod(
            this,
            [receiver, abandoned, done = std::move(done), matching = std::move(matching)]() mutable {
                if (receiver && !*abandoned)
                    done(std::move(matching));
            },
            Qt::QueuedConnection);
    });
    return search;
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
    if (!added(written.stored ? SessionSummary::of(record) : SessionSummary{}, written))
        return std::nullopt;
    return record;
}

bool SessionStore::added(SessionSummary summary, const Written& written)
{
    setLastError(written.message);
    if (!written.stored)
        return false;
    // A slot of lastErrorChanged may have changed the list: nothing of it is held here.
    touched(summary.id);
    m_otherNames.remove(summary.id);
    list(std::move(summary));
    return true;
}

void SessionStore::saveInBackground(SessionRecord record, Saved done)
{
    auto save = std::make_unique<BackgroundSave>();
    save->record = std::move(record);
    save->done = std::move(done);
    writeInBackground(std::move(save));
}

bool SessionStore::updateInBackground(const QUuid& id, Change change, Updated done)
{
    // A write under way goes first: the change applies to the record as it will be stored.
    finishSaving();
    const auto index = indexOf(id);
    if (!index)
        return false;
    auto save = std::make_unique<BackgroundSave>();
    save->replaces = true;
    save->id = id;
    save->source = sourcePath(id);
    save->listedNaming = m_sessions[*index].namingState;
    save->change = std::move(change);
    save->updated = std::move(done);
    writeInBackground(std::move(save));
    return true;
}

void SessionStore::writeInBackground(std::unique_ptr<BackgroundSave> save)
{
    finishSaving();
    save->number = ++m_savesBegun;
    BackgroundSave* const state = save.get();
    m_saving = std::move(save);
    // The thread works on its own copies (the record or the change, the folder's name); the
    // store's list is touched on this thread alone, when the outcome is delivered.
    state->thread = std::thread([this, state, root = m_root, gate = m_writeGate] {
        if (gate)
            gate();
        if (state->replaces) {
            state->record = readRecord(state->source, state->id, state->listedNaming);
            if (state->record) {
                state->change(*state->record);
                state->record->id = state->id;
            }
        }
        if (state->record) {
            state->written = persistIn(root, *state->record);
            if (state->written.stored)
                state->summary = SessionSummary::of(*state->record);
        } else {
            state->written = {false, kUnreadable};
        }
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
    // The writing thread encoded the whole record (a long call is megabytes of text), and the
    // caller is about to let go of what it kept of it; once this turn is over that is free.
    memory::releaseFreedMemory();
    if (save->replaces) {
        const bool stored = replaced(std::move(save->summary), save->written);
        if (save->updated)
            save->updated(stored);
        return;
    }
    const bool stored = added(std::move(save->summary), save->written);
    if (save->done)
        save->done(stored ? save->record : std::nullopt);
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
    for (const QString& entry : files::namesIn(folder, name))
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
    // The folder may still be being read: the record's own file tells whether it is stored
    // (something else in its place, such as a folder, is no stored record).
    const bool stored = indexOf(record->id) || QFileInfo(m_root + QLatin1Char('/') + documentName(record->id)).isFile();
    if (stored || empty) {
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
    touched(record->id);
    list(SessionSummary::of(*record));
    return {Outcome::recovered, std::move(record)};
}

std::optional<SessionRecord> SessionStore::changedRecord(const QUuid& id, const Change& change)
{
    // A write under way goes first: the change applies to the record as it will be stored.
    finishSaving();
    const auto found = indexOf(id);
    if (!found)
        return std::nullopt;
    auto changed = readRecord(sourcePath(id), id, m_sessions[*found].namingState);
    if (!changed) {
        setLastError(kUnreadable);
        return std::nullopt;
    }
    change(*changed);
    changed->id = id;
    return changed;
}

bool SessionStore::update(const QUuid& id, const Change& change)
{
    auto changed = changedRecord(id, change);
    if (!changed)
        return false;
    const Written written = persist(*changed);
    return replaced(written.stored ? SessionSummary::of(*changed) : SessionSummary{}, written);
}

bool SessionStore::replaced(SessionSummary summary, const Written& written)
{
    if (!written.stored) {
        setLastError(written.message);
        return false;
    }
    // The change ran user code: find the record again rather than trust the old position.
    // The list is updated before any signal, so a slot sees it as it is on disk.
    const auto index = indexOf(summary.id);
    if (!index)
        return false;
    touched(summary.id);
    // Written under its own name now, which is where it is read from from now on.
    m_otherNames.remove(summary.id);
    m_sessions[*index] = summary;
    ++m_revision;
    setLastError(written.message);
    Q_EMIT sessionReplaced(summary);
    Q_EMIT sessionsChanged();
    return true;
}

namespace {

// The change a rename makes; nullopt when the title is unusable.
std::optional<SessionStore::Change> renaming(const QString& title)
{
    const auto cleaned = SessionNaming::clean(title);
    if (!cleaned)
        return std::nullopt;
    return [title = *cleaned](SessionRecord& record) {
        record.generatedTitle = title;
        record.namingState = SessionRecord::namingManual();
    };
}

} // namespace

bool SessionStore::rename(const QUuid& id, const QString& title)
{
    const auto change = renaming(title);
    return change && update(id, *change);
}

bool SessionStore::renameInBackground(const QUuid& id, const QString& title)
{
    const auto change = renaming(title);
    return change && updateInBackground(id, *change);
}

bool SessionStore::deleteSession(const QUuid& id)
{
    // A write under way must not bring back the files removed here.
    finishSaving();
    bool draftGone = true;
    if (const auto folder = directory()) {
        const QString document = documentName(id);
        const QString draft = draftName(id);
        if (!removeFile(*folder + QLatin1Char('/') + document)) {
            setLastError(kCannotDelete);
            return false;
        }
        draftGone = removeFile(*folder + QLatin1Char('/') + draft);
        // What an interrupted write of the record left is found only by reading the whole
        // folder, thousands of names with a long history: that is done off this thread, which
        // a delete confirmed in the window would otherwise hold. The record's own files are
        // gone already, and nothing writes its names any more.
        runJob([folder = *folder, id, document, draft] {
            for (const QString& name : files::namesIn(folder, uuidText(id)))
                if (files::isTemporaryFor(name, document, kTemporaryTag)
                    || files::isTemporaryFor(name, draft, kTemporaryTag))
                    removeFile(folder + QLatin1Char('/') + name);
        });
    }
    touched(id);
    m_otherNames.remove(id);
    m_sessions.removeIf([&](const SessionSummary& listed) { return listed.id == id; });
    if (!draftGone)
        setLastError(kDraftNotDeleted);
    listChanged();
    return true;
}

std::optional<QString> SessionStore::exportSession(const SessionRecord& record, const QString& path)
{
    const bool markdown = QFileInfo(path).suffix().toLower() == QLatin1String("md");
    const auto folder = directory();
    const QString ledger = folder ? *folder + QLatin1Char('/') + kExportLedger : QString();
    const std::lock_guard lock(exportLedgerLock());
    const QList<ExportTemporary> found = ledger.isEmpty() ? QList<ExportTemporary>() : readExportLedger(ledger);
    const QList<ExportTemporary> listed = sweepExportLeftovers(found, path);
    // Listed before its temporary exists, and again with the temporary before its first byte:
    // whenever a crash cuts the export short, what it left is known as ours.
    if (!ledger.isEmpty())
        writeExportLedger(ledger, listed + QList<ExportTemporary>{{QString(), 0, 0, QFileInfo(path).absoluteFilePath(),
                                                                     QDateTime::currentSecsSinceEpoch()}});
    const auto note = [&](const QString& temporary) {
        struct stat info {};
        if (ledger.isEmpty() || ::lstat(QFile::encodeName(temporary).constData(), &info) != 0)
            return;
        writeExportLedger(ledger, listed + QList<ExportTemporary>{{QFileInfo(temporary).absoluteFilePath(),
                                                                     qulonglong(info.st_dev), qulonglong(info.st_ino),
                                                                     QString(), 0}});
    };
    bool modeRefused = false;
    errno = 0;
    const bool written =
        files::writePrivateAtomically(path, record.exportText(markdown).toUtf8(), &modeRefused, kExportTag, note);
    const int error = errno;
    // Renamed into place or removed by the failed write: no longer pending.
    if (!ledger.isEmpty())
        writeExportLedger(ledger, listed);
    if (!written)
        throw fileError(path, FileAction::saved, error != 0 ? error : EIO);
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
