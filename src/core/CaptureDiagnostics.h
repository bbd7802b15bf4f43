#pragma once

#include "core/AppPaths.h"
#include "support/RawEnum.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace cw {

// A small persistent journal of capture and worker lifecycle boundaries, so a report
// written after a problem can tell whether the previous run ended cleanly and where
// capture last stood. Events hold stage names, numbers, identifiers and error domains
// only: never transcript text, audio, keys or endpoints.
//
// Only the release flavour writes, and never in a test host or a "--mock" run. record()
// hands the event to the journal's own thread and returns at once; the readers wait for
// every event recorded before them. Nothing here throws.
class CaptureDiagnostics {
public:
    enum class Stage {
        appLaunch,
        cleanExit,
        listeningStart,
        systemStart,
        systemReady,
        systemFailed,
        systemStopped,
        systemDeviceChanged, // system audio moved to the new default output's monitor
        micPermission,
        micFormat,
        micTap,
        micEngine,
        micReady,
        micFailed,
        micStopped,
        micDeviceChanged,
        speechConnecting,
        speechReady,
        speechFailed,
        listeningStop,
        workerStart,
        workerExit,
        workerFailure,
    };

    // Failure codes reported by the local inference worker.
    enum class Failure {
        unknown,
        embeddingContext,
        inferenceFailed,
        timeout,
        runtimeMissing,
        runtimeStart,
        embeddingLoad,
        modelLoadFailed,
        processEnded,
    };

    struct Details {
        std::optional<double> sampleRate;
        std::optional<quint32> channels;
        std::optional<bool> echoCancellation;
        std::optional<bool> permissionGranted;
        std::optional<QString> errorDomain; // one of the domains below, or "other"
        std::optional<QString> listeningService;
        std::optional<QString> captureMode;
        std::optional<bool> automatic;
        std::optional<QString> speaker;
        std::optional<QString> workerMode;
        std::optional<qint32> workerPID;
        std::optional<qint64> terminationReason;
        std::optional<Failure> failure;

        bool operator==(const Details&) const = default;
        QJsonObject toJson() const;
        // nullopt when a present field has the wrong type or an unknown failure code.
        static std::optional<Details> fromJson(const QJsonValue& value);
    };

    struct Event {
        double time = 0; // seconds since 2001-01-01T00:00:00Z
        Stage stage = Stage::appLaunch;
        std::optional<qint64> code;
        std::optional<int> schema;
        std::optional<QUuid> launchID;
        std::optional<QUuid> captureID;
        std::optional<QString> build;
        std::optional<qint32> pid;
        std::optional<double> uptime;
        std::optional<Details> details;

        bool operator==(const Event&) const = default;
        QJsonObject toJson() const;
        static std::optional<Event> fromJson(const QJsonValue& value);
    };

    static constexpr int schemaVersion = 2;
    static constexpr int maximumEvents = 256;
    static constexpr qint64 maximumFileBytes = 512000;
    static constexpr int snapshotEvents = 20;

    // The error domains a capture failure can carry; anything else is recorded as "other".
    static inline const QString pulseDomain = QStringLiteral("pulse");
    static inline const QString posixDomain = QStringLiteral("posix");
    static inline const QString networkDomain = QStringLiteral("qt.network");
    static inline const QString x11Domain = QStringLiteral("x11");
    static inline const QString otherDomain = QStringLiteral("other");

    static inline const QString cleanExitSentence = QStringLiteral("Previous recorded launch exited cleanly.");
    static inline const QString noCleanExitSentence = QStringLiteral(
        "Previous recorded launch has no clean-exit marker. This may be a crash, force quit, power loss, or "
        "incomplete record; it is not proof of a crash.");
    static inline const QString unavailableSentence =
        QStringLiteral("Previous launch unavailable (new journal or retention limit).");

    // The process-wide journal. record() may be called from any thread, including capture
    // threads: it never waits for the file.
    static void record(Stage stage, std::optional<qint64> code = std::nullopt,
                       std::optional<Details> details = std::nullopt);
    // Details holding only the error's domain: one of the domains above, else "other".
    static Details errorDetails(QStringView domain);

    // Where record() sends events instead of the journal, so tests can watch what capture
    // code records; an empty recorder gives the events back to the journal. A recorder is
    // called on the recording thread.
    using Recorder = std::function<void(Stage stage, std::optional<qint64> code, std::optional<Details> details)>;
    static void setRecorder(Recorder recorder);
    static QUuid launchID();
    static QByteArray journal();
    static QString snapshot();
    static QString previousExitSummary();
    // Waits until every event recorded before the call is in the file (tests, shutdown).
    static void flush();

    // The release flavour writes "capture-diagnostics.json" in the data folder; every
    // other build only ever reads its own, which nothing writes.
    static bool isReleaseBuild(const AppPaths::Inputs& inputs);
    static QString filePath(const AppPaths::Inputs& inputs);
    static bool recordingAllowed(const AppPaths::Inputs& inputs);

    // Pure pieces, also used by the journal thread.
    static QString previousExitSummary(const QList<Event>& events, const QUuid& currentLaunch = launchID());
    static QString snapshot(const QList<Event>& events);
    static QByteArray encode(const QList<Event>& events);
    // Never fails: a missing, oversized or undecodable file is an empty journal.
    static QList<Event> read(const QString& path);
    // Adds the events at the end, keeps the newest 256 and rewrites the file (folder 0700,
    // file 0600). False when the file could not be written; the old file then stays.
    static bool append(const QList<Event>& events, const QString& path);
};

template <>
struct RawValues<CaptureDiagnostics::Stage> {
    using S = CaptureDiagnostics::Stage;
    static constexpr std::array table{
        std::pair{S::appLaunch, std::string_view("appLaunch")},
        std::pair{S::cleanExit, std::string_view("cleanExit")},
        std::pair{S::listeningStart, std::string_view("listeningStart")},
        std::pair{S::systemStart, std::string_view("systemStart")},
        std::pair{S::systemReady, std::string_view("systemReady")},
        std::pair{S::systemFailed, std::string_view("systemFailed")},
        std::pair{S::systemStopped, std::string_view("systemStopped")},
        std::pair{S::systemDeviceChanged, std::string_view("systemDeviceChanged")},
        std::pair{S::micPermission, std::string_view("micPermission")},
        std::pair{S::micFormat, std::string_view("micFormat")},
        std::pair{S::micTap, std::string_view("micTap")},
        std::pair{S::micEngine, std::string_view("micEngine")},
        std::pair{S::micReady, std::string_view("micReady")},
        std::pair{S::micFailed, std::string_view("micFailed")},
        std::pair{S::micStopped, std::string_view("micStopped")},
        std::pair{S::micDeviceChanged, std::string_view("micDeviceChanged")},
        std::pair{S::speechConnecting, std::string_view("speechConnecting")},
        std::pair{S::speechReady, std::string_view("speechReady")},
        std::pair{S::speechFailed, std::string_view("speechFailed")},
        std::pair{S::listeningStop, std::string_view("listeningStop")},
        std::pair{S::workerStart, std::string_view("workerStart")},
        std::pair{S::workerExit, std::string_view("workerExit")},
        std::pair{S::workerFailure, std::string_view("workerFailure")},
    };
};

template <>
struct RawValues<CaptureDiagnostics::Failure> {
    using F = CaptureDiagnostics::Failure;
    static constexpr std::array table{
        std::pair{F::unknown, std::string_view("unknown")},
        std::pair{F::embeddingContext, std::string_view("embedding_context")},
        std::pair{F::inferenceFailed, std::string_view("inference_failed")},
        std::pair{F::timeout, std::string_view("timeout")},
        std::pair{F::runtimeMissing, std::string_view("runtime_missing")},
        std::pair{F::runtimeStart, std::string_view("runtime_start")},
        std::pair{F::embeddingLoad, std::string_view("embedding_load")},
        std::pair{F::modelLoadFailed, std::string_view("model_load_failed")},
        std::pair{F::processEnded, std::string_view("process_ended")},
    };
};

} // namespace cw
