#pragma once

#include "support/RawEnum.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace cw {

// The capture-diagnostics journal as its recorders see it: lifecycle boundaries of
// listening, capture and the live connection, never content. The journal itself (the
// file, its limits and the release-build gate) plugs in through setRecorder(); until
// something is installed, record() does nothing.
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

    // Technical details of one event; every field is optional and absent by default.
    struct Details {
        std::optional<double> sampleRate;
        std::optional<quint32> channels;
        std::optional<bool> echoCancellation;
        std::optional<bool> permissionGranted;
        std::optional<QString> errorDomain;
        std::optional<QString> listeningService;
        std::optional<QString> captureMode;
        std::optional<bool> automatic;
        std::optional<QString> speaker;

        bool operator==(const Details&) const = default;
    };

    using Recorder = std::function<void(Stage, std::optional<qint64> code, std::optional<Details> details)>;

    // Appends one event. Returns once the installed recorder has handled it; call it at
    // lifecycle boundaries only, never from an audio thread.
    static void record(Stage stage, std::optional<qint64> code = std::nullopt,
                       std::optional<Details> details = std::nullopt);

    // Installs the recorder every later record() goes to (an empty one discards events).
    static void setRecorder(Recorder recorder);

    // Details holding only the error's domain, reduced to the known domains or "other".
    static Details errorDetails(const QString& errorDomain);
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

} // namespace cw
