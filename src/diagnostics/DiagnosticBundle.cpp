/*
 * Finds crash records and packs the support archive. scan() lists each root with lstat and keeps
 * regular files with a known prefix and the ".crash.json" suffix. It sorts them newest first,
 * reads at most candidatesOpened, and keeps up to crashesHeld whose parsed record names an
 * application process, or an interpreter running from under the worker folder. write() puts the
 * summary, journal, trimmed notes, readme and crash records into a map ordered by name, adds a
 * SHA-256 digest of each, and builds the ZIP in a private temporary folder. It then reads the ZIP
 * back and writes those bytes to the destination; the temporary folder is removed once it has been
 * made.
 */
#include "diagnostics/DiagnosticBundle.h"

#include "core/AppPaths.h"
#include "support/CrashRecorder.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"
#include "support/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <map>

#include <dirent.h>
#include <sys/stat.h>
#include <zip.h>

namespace cw {

const QString DiagnosticBundle::topFolder = QStringLiteral("Cuewright-support");

const QString DiagnosticBundle::readme = QStringLiteral(
    "Private diagnostic bundle. Raw crash records can contain usernames, paths and process information. Review "
    "before sharing privately. No audio, transcript, documents, credentials or general debug log were "
    "deliberately collected. A missing clean-exit marker is not proof of a crash. Match crash image build-ids "
    "against the exact build's debug symbols before symbolication. Worker exits may be intentional "
    "cancellation; correlate PID, stage and time.\n");

namespace {

// A name is a candidate only when it starts with one of these; startsWith is case-sensitive, so
// both spellings of the interpreter prefix are listed.
const QStringList kFilePrefixes{QStringLiteral("Cuewright"), QStringLiteral("cuewright-inference"),
                                QStringLiteral("Python"), QStringLiteral("python")};
// A record whose procName is one of these belongs to the application wherever its executable lies.
const QStringList kAppProcesses{QStringLiteral("Cuewright"), QStringLiteral("Cuewright Dev"),
                                QStringLiteral("cuewright-inference")};
// Interpreter names, which count only when the record's procPath lies under the worker folder; see
// belongsToApp().
const QStringList kWorkerProcesses{QStringLiteral("Python"), QStringLiteral("python"), QStringLiteral("python3")};

// Given to files whose modification time is zero or before the epoch, so they sort after every
// dated record in the newest-first order.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

struct Candidate {
    QString path;
    QDateTime date;
};

// Something must precede the suffix: ".crash.json" alone fails the size check, while
// "python-1.crash.json" passes through its prefix.
bool isCandidateName(const QString& name)
{
    static const QString suffix = QStringLiteral(".crash.json");
    if (!name.endsWith(suffix) || name.size() <= suffix.size())
        return false;
    return std::any_of(kFilePrefixes.begin(), kFilePrefixes.end(),
                       [&](const QString& prefix) { return name.startsWith(prefix); });
}

// Lists one folder without following anything; false when it cannot be listed.
bool listFolder(const QString& folder, QList<Candidate>& candidates, int& skipped)
{
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return false;
    // readdir returns entries in no set order; scan() sorts them afterwards.
    while (dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!isCandidateName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        struct stat info{};
        // lstat rather than stat, so a symbolic link is counted as skipped and never followed;
        // directories, devices and files above maximumRecordBytes are skipped too.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISLNK(info.st_mode)
            || !S_ISREG(info.st_mode) || info.st_size > DiagnosticBundle::maximumRecordBytes) {
            ++skipped;
            continue;
        }
        // Milliseconds since the epoch, for example tv_sec 2 and tv_nsec 250000000 give 2250; zero
        // or negative falls back to distantPast().
        const qint64 ms = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        candidates.append({path, ms > 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : distantPast()});
    }
    ::closedir(dir);
    return true;
}

QString hexDigest(const QByteArray& bytes)
{
    // Lower-case hex of the SHA-256, 64 characters, as stored in SHA256.json.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString zipError(zip_t* archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// Builds the archive at `path` from memory: one folder entry and the files inside it.
void writeZip(const QString& path, const std::map<QString, QByteArray>& files)
{
    int code = 0;
    // ZIP_EXCL makes the open fail when a file already exists at the path; with no archive to ask,
    // the error code itself is turned into text.
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw SystemError(text);
    }
    // Once the archive is open, each failure discards it so nothing partial is written, then
    // throws.
    auto fail = [&](const QString& text) {
        zip_discard(archive);
        throw SystemError(text);
    };
    const QByteArray folder = (DiagnosticBundle::topFolder + QLatin1Char('/')).toUtf8();
    const zip_int64_t folderIndex = zip_dir_add(archive, folder.constData(), ZIP_FL_ENC_UTF_8);
    if (folderIndex < 0)
        fail(zipError(archive));
    // The Unix mode goes in the upper 16 bits of the external attributes; octal 040700 is a
    // directory open only to its owner.
    zip_file_set_external_attributes(archive, zip_uint64_t(folderIndex), 0, ZIP_OPSYS_UNIX, (040700u) << 16);
    for (const auto& [name, bytes] : files) {
        // The buffers live in `files` until zip_close() below has read them.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source)
            fail(zipError(archive));
        const QByteArray entry = folder + name.toUtf8();
        const zip_int64_t index = zip_file_add(archive, entry.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add() rejected still belongs to the caller and must be freed
            // here.
            zip_source_free(source);
            fail(zipError(archive));
        }
        // Octal 0100600 is a regular file readable and writable only by its owner.
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0100600u) << 16);
    }
    // zip_close() does the actual writing; when it fails the archive stays open, so fail() can
    // still discard it.
    if (zip_close(archive) != 0)
        fail(zipError(archive));
}

} // namespace

QString DiagnosticBundle::Crash::preview() const
{
    // A character cut at the limit becomes U+FFFD like any other invalid sequence.
    return QString::fromUtf8(data.left(previewBytes));
}

QStringList DiagnosticBundle::defaultRoots()
{
    // The one place the crash handler writes to.
    return {QString::fromStdString(crash::defaultFolder())};
}

QString DiagnosticBundle::workerFolder()
{
    // Fixed: it does not follow the mock or development data folders.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Cuewright/Ruvi");
}

DiagnosticBundle::Scan DiagnosticBundle::scan(const QStringList& roots)
{
    return scan(roots, workerFolder());
}

// A folder that cannot be opened counts as unavailable; a file rejected while listing, reading,
// parsing or matching its process counts as skipped.
DiagnosticBundle::Scan DiagnosticBundle::scan(const QStringList& roots, const QString& worker)
{
    int unavailable = 0;
    int skipped = 0;
    QList<Candidate> candidates;
    for (const QString& root : roots) {
        if (!listFolder(root, candidates, skipped))
            ++unavailable;
    }
    // Newest first, so the first crashesHeld matches are the most recent; stable_sort keeps files
    // with equal dates in root and directory order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.date > b.date; });

    Scan result;
    // At most candidatesOpened files are read even when fewer than crashesHeld match; candidates
    // past that limit are neither read nor counted as skipped.
    for (qsizetype i = 0; i < candidates.size() && i < candidatesOpened; ++i) {
        const auto data = files::readRegularFile(candidates[i].path, maximumRecordBytes);
        const auto report = data ? parse(*data) : std::nullopt;
        if (!report || !belongsToApp(*report, worker)) {
            ++skipped;
            continue;
        }
        // The id counts matches, not candidates: if the first candidate is skipped, the second one
        // becomes crash-1.json.
        result.crashes.append({QStringLiteral("crash-%1.json").arg(result.crashes.size() + 1), *data, candidates[i].date});
        // Stops at crashesHeld matches, so older candidates are not read.
        if (result.crashes.size() == crashesHeld)
            break;
    }
    result.status = QStringLiteral("Matched reports: %1; unavailable folders: %2; "
                                   "skipped/unreadable candidates: %3. Most recent 5 matching reports only. Missing "
                                   "reports do not rule out a crash. Raw reports can belong to older builds.")
                        .arg(result.crashes.size())
                        .arg(unavailable)
                        .arg(skipped);
    return result;
}

// Takes either a whole JSON object that carries procName, or a first line followed by a JSON
// object body; the body is accepted with or without procName. A whole object lacking procName
// falls through to the second form.
std::optional<QJsonObject> DiagnosticBundle::parse(const QByteArray& data)
{
    const QJsonDocument whole = QJsonDocument::fromJson(data);
    if (whole.isObject() && whole.object().contains(QStringLiteral("procName")))
        return whole.object();
    const qsizetype newline = data.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    const QJsonDocument body = QJsonDocument::fromJson(data.mid(newline + 1));
    if (body.isObject())
        return body.object();
    return std::nullopt;
}

// Cutting at 12000 UTF-16 units can leave a lone high surrogate at the end; dropping it leaves
// 11999 units.
QString DiagnosticBundle::limitNotes(const QString& notes)
{
    if (notes.size() <= notesCharacters)
        return notes;
    QString cut = notes.left(notesCharacters);
    if (cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

// An empty worker folder rejects every interpreter record, and the added slash keeps a sibling
// folder such as "<worker>2" from matching.
bool DiagnosticBundle::belongsToApp(const QJsonObject& report, const QString& worker)
{
    const QJsonValue name = report.value(QStringLiteral("procName"));
    if (!name.isString())
        return false;
    if (kAppProcesses.contains(name.toString()))
        return true;
    if (!kWorkerProcesses.contains(name.toString()))
        return false;
    const QJsonValue path = report.value(QStringLiteral("procPath"));
    return path.isString() && !worker.isEmpty() && path.toString().startsWith(worker + QLatin1Char('/'));
}

void DiagnosticBundle::write(const QString& destination, const QString& report, const QByteArray& journal,
                             const QString& notes, const QList<Crash>& crashes)
{
    // The name is unique per call: an upper-case UUID without braces, appended under the temporary
    // directory.
    const QString working = QDir::tempPath() + QStringLiteral("/Cuewright-support-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!files::makePrivateFolder(working))
        throw SystemError(QStringLiteral("Could not create the working folder."));
    // Set up right after the folder is made, so its destructor removes the folder both on success
    // and on every exception thrown below.
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{working};

    // std::map orders the files by name, which fixes the entry order in the archive and in the
    // digest list.
    std::map<QString, QByteArray> files;
    files[QStringLiteral("summary.txt")] = report.toUtf8();
    files[QStringLiteral("events.json")] = journal;
    files[QStringLiteral("reproduction.txt")] = limitNotes(notes).toUtf8();
    files[QStringLiteral("README.txt")] = readme.toUtf8();
    // Records are renumbered by their position in this list rather than by their id, and at most
    // crashesHeld are included.
    for (qsizetype i = 0; i < crashes.size() && i < crashesHeld; ++i)
        files[QStringLiteral("crash-%1.json").arg(i + 1)] = crashes[i].data;

    QJsonObject digests;
    // Digests cover the files gathered so far; SHA256.json is added after this and is not listed
    // in itself.
    for (const auto& [name, bytes] : files)
        digests.insert(name, hexDigest(bytes));
    files[QStringLiteral("SHA256.json")] = json::pretty(digests);

    const QString zipPath = working + QStringLiteral("/report.zip");
    writeZip(zipPath, files);
    QFile built(zipPath);
    if (!built.open(QIODevice::ReadOnly))
        throw SystemError(built.errorString());
    // The archive is read back whole so that the destination is written from memory in one step; a
    // read error after a successful open is checked on its own.
    const QByteArray bytes = built.readAll();
    if (built.error() != QFileDevice::NoError)
        throw SystemError(built.errorString());
    if (!files::writePrivateAtomically(destination, bytes))
        throw SystemError(QStringLiteral("Could not write the archive."));
}

} // namespace cw
