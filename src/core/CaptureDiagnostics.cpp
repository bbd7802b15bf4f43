/*
 * Converts capture lifecycle events to and from JSON and keeps them in a size-capped journal file
 * shared by the whole process. Decoding goes through Field results: an absent or null key leaves a
 * field empty, while a wrong type, an out-of-range number or an unknown raw value rejects the
 * object. A single rejected event empties a whole read. record() sends events either to a recorder
 * installed with setRecorder() or to one journal built on first use, and the static helpers read,
 * trim, encode and summarize event lists.
 */
#include "core/CaptureDiagnostics.h"

#include "core/BuildConfig.h"
#include "core/CaptureJournal.h"
#include "support/DateText.h"
#include "support/JsonText.h"
#include "support/PrivateFiles.h"
#include "support/Uuid.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace cw {

namespace {

// Field decoding: an absent key (or null) is an absent field; a present value of the
// wrong type fails the whole journal, as a strict decoder would.
template <typename T>
struct Field {
    // Three outcomes: ok with a value (present and valid), ok without a value (absent or null), or
    // not ok (present but wrong).
    bool ok = true;
    std::optional<T> value;
};

// A missing key, null and undefined all count as absent, so a written null decodes the same as an
// omitted key.
bool absent(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() || it->isNull() || it->isUndefined();
}

template <typename Int>
Field<Int> integer(const QJsonObject& object, const QString& key)
{
    // Absent is not an error, so a default Field comes back with ok true and no value.
    if (absent(object, key))
        return {};
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return {false, std::nullopt};
    const double d = value.toDouble();
    // Outside the 64-bit range no field can hold it (toInteger() would give 0).
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return {false, std::nullopt};
    // Whole numbers beyond 2^53 come back exact through toInteger().
    const qint64 whole = std::fabs(d) < 9007199254740992.0 ? qint64(d) : value.toInteger();
    // Checks the target type's own range. For quint32 channels, -1 and 4294967296 both fail, while
    // 4294967295 passes.
    if (whole < qint64(std::numeric_limits<Int>::min()) || double(whole) > double(std::numeric_limits<Int>::max()))
        return {false, std::nullopt};
    return {true, Int(whole)};
}

Field<double> number(const QJsonObject& object, const QString& key)
{
    if (absent(object, key))
        return {};
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return {false, std::nullopt};
    return {true, value.toDouble()};
}

Field<bool> boolean(const QJsonObject& object, const QString& key)
{
    if (absent(object, key))
        return {};
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return {false, std::nullopt};
    return {true, value.toBool()};
}

Field<QString> textField(const QJsonObject& object, const QString& key)
{
    if (absent(object, key))
        return {};
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return {false, std::nullopt};
    return {true, value.toString()};
}

// An absent UUID is fine, but text that does not parse as a UUID fails the object.
Field<QUuid> uuid(const QJsonObject& object, const QString& key)
{
    const Field<QString> raw = textField(object, key);
    if (!raw.ok || !raw.value)
        return {raw.ok, std::nullopt};
    const auto parsed = parseUuid(*raw.value);
    if (!parsed)
        return {false, std::nullopt};
    return {true, *parsed};
}

template <typename E>
Field<E> enumeration(const QJsonObject& object, const QString& key)
{
    // Reuses the text rules, so a non-string fails. A string outside the raw-value table of E also
    // fails.
    const Field<QString> raw = textField(object, key);
    if (!raw.ok || !raw.value)
        return {raw.ok, std::nullopt};
    const auto parsed = fromRawValue<E>(QStringView(*raw.value));
    if (!parsed)
        return {false, std::nullopt};
    return {true, *parsed};
}

template <typename T, typename J>
void put(QJsonObject& object, const QString& key, const std::optional<T>& value, J convert)
{
    // Absent optionals write no key, so encoding and then decoding keeps them absent rather than
    // null.
    if (value)
        object.insert(key, convert(*value));
}

QStringList processArguments()
{
    if (QCoreApplication::instance())
        return QCoreApplication::arguments();
    // Before the application object exists, the kernel's copy of our command line.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    QStringList arguments;
    // The arguments are NUL-separated and the list ends with a NUL, so empty parts are skipped.
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& part : file.readAll().split('\0'))
            if (!part.isEmpty())
                arguments << QString::fromLocal8Bit(part);
    return arguments;
}

CaptureJournal& sharedJournal()
{
    // A function-local static, built once on first use even when several threads race. Its path
    // and whether it may record are fixed for the rest of the process.
    static CaptureJournal journal = [] {
        AppPaths::Inputs inputs = AppPaths::Inputs::current();
        // Taken from processArguments(), so a "--mock" run is recognized even before the
        // application object exists.
        inputs.arguments = processArguments();
        return CaptureJournal(CaptureDiagnostics::filePath(inputs), CaptureDiagnostics::recordingAllowed(inputs));
    }();
    return journal;
}

} // namespace

QJsonObject CaptureDiagnostics::Details::toJson() const
{
    QJsonObject o;
    const auto same = [](const auto& v) { return QJsonValue(v); };
    put(o, QStringLiteral("sampleRate"), sampleRate, same);
    // Widened to qint64 so the whole unsigned range is kept as a JSON number.
    put(o, QStringLiteral("channels"), channels, [](quint32 v) { return QJsonValue(qint64(v)); });
    put(o, QStringLiteral("echoCancellation"), echoCancellation, same);
    put(o, QStringLiteral("permissionGranted"), permissionGranted, same);
    put(o, QStringLiteral("errorDomain"), errorDomain, same);
    put(o, QStringLiteral("listeningService"), listeningService, same);
    put(o, QStringLiteral("captureMode"), captureMode, same);
    put(o, QStringLiteral("automatic"), automatic, same);
    put(o, QStringLiteral("speaker"), speaker, same);
    put(o, QStringLiteral("workerMode"), workerMode, same);
    put(o, QStringLiteral("workerPID"), workerPID, [](qint32 v) { return QJsonValue(qint64(v)); });
    put(o, QStringLiteral("terminationReason"), terminationReason, same);
    put(o, QStringLiteral("failure"), failure, [](Failure f) { return cw::toJson(f); });
    return o;
}

std::optional<CaptureDiagnostics::Details> CaptureDiagnostics::Details::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Details d;
    bool ok = true;
    // Every field is still decoded and assigned after a failure, but ok stays false and the partly
    // filled Details is discarded.
    const auto take = [&ok](auto field, auto& target) {
        ok = ok && field.ok;
        target = field.value;
    };
    take(number(o, QStringLiteral("sampleRate")), d.sampleRate);
    take(integer<quint32>(o, QStringLiteral("channels")), d.channels);
    take(boolean(o, QStringLiteral("echoCancellation")), d.echoCancellation);
    take(boolean(o, QStringLiteral("permissionGranted")), d.permissionGranted);
    take(textField(o, QStringLiteral("errorDomain")), d.errorDomain);
    take(textField(o, QStringLiteral("listeningService")), d.listeningService);
    take(textField(o, QStringLiteral("captureMode")), d.captureMode);
    take(boolean(o, QStringLiteral("automatic")), d.automatic);
    take(textField(o, QStringLiteral("speaker")), d.speaker);
    take(textField(o, QStringLiteral("workerMode")), d.workerMode);
    take(integer<qint32>(o, QStringLiteral("workerPID")), d.workerPID);
    take(integer<qint64>(o, QStringLiteral("terminationReason")), d.terminationReason);
    take(enumeration<Failure>(o, QStringLiteral("failure")), d.failure);
    if (!ok)
        return std::nullopt;
    return d;
}

QJsonObject CaptureDiagnostics::Event::toJson() const
{
    QJsonObject o;
    const auto same = [](const auto& v) { return QJsonValue(v); };
    // Time and stage are always written, because fromJson refuses an event without them.
    o.insert(QStringLiteral("time"), time);
    o.insert(QStringLiteral("stage"), cw::toJson(stage));
    put(o, QStringLiteral("code"), code, same);
    put(o, QStringLiteral("schema"), schema, same);
    put(o, QStringLiteral("launchID"), launchID, [](const QUuid& u) { return QJsonValue(uuidText(u)); });
    put(o, QStringLiteral("captureID"), captureID, [](const QUuid& u) { return QJsonValue(uuidText(u)); });
    put(o, QStringLiteral("build"), build, same);
    put(o, QStringLiteral("pid"), pid, [](qint32 v) { return QJsonValue(qint64(v)); });
    put(o, QStringLiteral("uptime"), uptime, same);
    put(o, QStringLiteral("details"), details, [](const Details& d) { return QJsonValue(d.toJson()); });
    return o;
}

std::optional<CaptureDiagnostics::Event> CaptureDiagnostics::Event::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    Event e;
    const Field<double> time = number(o, QStringLiteral("time"));
    const Field<Stage> stage = enumeration<Stage>(o, QStringLiteral("stage"));
    // A missing value and a wrong type both leave the value empty, so either one rejects the
    // event.
    if (!time.value || !stage.value)
        return std::nullopt;
    e.time = *time.value;
    e.stage = *stage.value;
    bool ok = true;
    const auto take = [&ok](auto field, auto& target) {
        ok = ok && field.ok;
        target = field.value;
    };
    take(integer<qint64>(o, QStringLiteral("code")), e.code);
    take(integer<int>(o, QStringLiteral("schema")), e.schema);
    take(uuid(o, QStringLiteral("launchID")), e.launchID);
    take(uuid(o, QStringLiteral("captureID")), e.captureID);
    take(textField(o, QStringLiteral("build")), e.build);
    take(integer<qint32>(o, QStringLiteral("pid")), e.pid);
    take(number(o, QStringLiteral("uptime")), e.uptime);
    // Null details count as absent. Present details that are not a valid object reject the event.
    if (!absent(o, QStringLiteral("details"))) {
        e.details = Details::fromJson(o.value(QStringLiteral("details")));
        ok = ok && e.details.has_value();
    }
    if (!ok)
        return std::nullopt;
    return e;
}

namespace {
std::mutex recorderMutex;
// Held as a pointer to const so record() can keep its own copy alive while setRecorder() swaps in
// another.
std::shared_ptr<const CaptureDiagnostics::Recorder> installedRecorder;
} // namespace

void CaptureDiagnostics::record(Stage stage, std::optional<qint64> code, std::optional<Details> details)
{
    std::shared_ptr<const Recorder> recorder;
    {
        std::lock_guard lock(recorderMutex);
        recorder = installedRecorder;
    }
    // Called outside the lock, so a slow recorder never holds up a swap.
    if (recorder && *recorder)
        (*recorder)(stage, code, std::move(details));
    else
        sharedJournal().record(stage, code, std::move(details));
}

void CaptureDiagnostics::setRecorder(Recorder recorder)
{
    // An empty function is stored as null, which hands recording back to the journal.
    auto next = recorder ? std::make_shared<const Recorder>(std::move(recorder)) : nullptr;
    std::lock_guard lock(recorderMutex);
    installedRecorder = std::move(next);
}

CaptureDiagnostics::Details CaptureDiagnostics::errorDetails(QStringView domain)
{
    Details details;
    // Only an exact match keeps the domain. Anything else, including an empty string, becomes
    // otherDomain.
    for (const QString* known : {&pulseDomain, &posixDomain, &networkDomain, &x11Domain})
        if (domain == *known) {
            details.errorDomain = *known;
            return details;
        }
    details.errorDomain = otherDomain;
    return details;
}

QUuid CaptureDiagnostics::launchID()
{
    // Created on the first call and then the same for every event of this process.
    static const QUuid id = QUuid::createUuid();
    return id;
}

QByteArray CaptureDiagnostics::journal() { return sharedJournal().journal(); }

QString CaptureDiagnostics::snapshot() { return sharedJournal().snapshot(); }

QString CaptureDiagnostics::previousExitSummary() { return sharedJournal().previousExitSummary(); }

void CaptureDiagnostics::flush() { sharedJournal().flush(); }

bool CaptureDiagnostics::isReleaseBuild(const AppPaths::Inputs& inputs)
{
    // The onboarding-preview build is a build of its own, like the development one.
    return inputs.bundleIdentifier == QLatin1String("com.cuewright.app") && !inputs.previewBundle;
}

QString CaptureDiagnostics::filePath(const AppPaths::Inputs& inputs)
{
    // Mock and preview runs do not move the journal: only the build flavour does.
    QString folder = inputs.applicationSupport + QStringLiteral("/Cuewright");
    // For example, a non-release build with data folder "/d" uses
    // "/d/Cuewright/Development/capture-diagnostics.json".
    if (!isReleaseBuild(inputs))
        folder += QStringLiteral("/Development");
    return folder + QStringLiteral("/capture-diagnostics.json");
}

bool CaptureDiagnostics::recordingAllowed(const AppPaths::Inputs& inputs)
{
    // All three must hold: a release build, no test-host variable and no "--mock" argument.
    return isReleaseBuild(inputs) && !inputs.environment.contains(QStringLiteral("CUEWRIGHT_TEST_HOST"))
           && !inputs.arguments.contains(QStringLiteral("--mock"));
}

QString CaptureDiagnostics::previousExitSummary(const QList<Event>& events, const QUuid& currentLaunch)
{
    const Event* previous = nullptr;
    // Scans from the newest event for the latest launch that is not the current one. For [launch
    // A, cleanExit A, launch B] with B current, A is found and reported as clean.
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        if (it->stage == Stage::appLaunch && it->launchID != currentLaunch) {
            previous = &*it;
            break;
        }
    // A chosen launch without an ID cannot be matched to an exit, so it reads as unavailable. This
    // is also the result when the retention limit has dropped every earlier launch.
    if (!previous || !previous->launchID)
        return unavailableSentence;
    for (const Event& event : events)
        if (event.stage == Stage::cleanExit && event.launchID == previous->launchID)
            return cleanExitSentence;
    return noCleanExitSentence;
}

QString CaptureDiagnostics::snapshot(const QList<Event>& events)
{
    QStringList lines;
    // Only the newest events are shown: with 25 events the loop starts at index 5.
    for (qsizetype i = std::max<qsizetype>(0, events.size() - snapshotEvents); i < events.size(); ++i) {
        const Event& event = events.at(i);
        // The stored time counts seconds from 2001, so it is converted before being written as ISO
        // text.
        QString line = dates::isoText(dates::fromSecondsSince2001(event.time)) + QLatin1Char(' ') + rawValue(event.stage);
        if (event.code)
            line += QStringLiteral(" code=") + QString::number(*event.code);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QByteArray CaptureDiagnostics::encode(const QList<Event>& events)
{
    QJsonArray array;
    for (const Event& event : events)
        array.append(event.toJson());
    return json::compact(array);
}

QList<CaptureDiagnostics::Event> CaptureDiagnostics::read(const QString& path)
{
    struct stat info {};
    // The path must be a regular file smaller than the limit; a file of exactly 512000 bytes is
    // already refused.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size >= maximumFileBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Read at most the limit: the file may have grown since the size was asked for.
    const QByteArray bytes = file.read(maximumFileBytes);
    // Reaching the limit means the file grew past it after the size check, so it is treated as
    // oversized.
    if (bytes.size() >= maximumFileBytes)
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    QList<Event> events;
    for (const QJsonValue& value : document.array()) {
        auto event = Event::fromJson(value);
        // One event that does not decode discards the whole journal rather than part of it.
        if (!event)
            return {};
        events.append(std::move(*event));
    }
    return events;
}

bool CaptureDiagnostics::append(const QList<Event>& events, const QString& path)
{
    // An unreadable file counts as empty, so it is replaced by just the new events.
    QList<Event> all = read(path);
    all.append(events);
    // The oldest events are dropped first. For example, 250 stored plus 10 new gives 260, so the
    // first 4 are removed.
    if (all.size() > maximumEvents)
        all.remove(0, all.size() - maximumEvents);
    const QByteArray bytes = encode(all);
    // The folder is created before writing, and the write fails if it cannot be.
    if (!files::makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    return files::writePrivateAtomically(path, bytes);
}

} // namespace cw
