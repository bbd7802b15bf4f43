#pragma once

#include "platform/AudioFormat.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace cw {

// A failure of the audio server or of a stream on it, described for the user.
struct AudioServerError {
    QString domain;      // the layer the code belongs to, e.g. "pulse"
    qint64 code = 0;     // that layer's error number
    QString description; // one complete sentence
};

struct AudioDevice {
    QString name;        // the server's identifier of the device
    QString description; // what the user sees as its name
    AudioFormat format;  // the device's own rate and channel count
};

// What happened to a running stream: it must be given up (deviceChanged, failed), or it
// carries on from another device (moved).
struct AudioStreamNotice {
    enum class Kind {
        deviceChanged, // the default device moved elsewhere, or the recorded device went away
        failed,        // the stream or the connection to the server ended
        moved,         // the stream now records `device`, following the default output
    };
    Kind kind = Kind::failed;
    AudioServerError error;
    AudioDevice device = {}; // for moved: where the stream records now
};

template <typename T>
using AudioServerResult = std::variant<T, AudioServerError>;

// One connection to the audio server carrying at most one record stream, served by a
// thread of its own. The blocking calls wait a bounded time and must not run on the GUI
// thread; cancel(), stop() and the destructor are quick and may. The handlers run on the
// connection's thread, which holds the connection's lock meanwhile: they must hand their
// data on without blocking (copy it into a queue, post it to another thread) and must not
// call back into the connection.
class AudioServerConnection {
public:
    struct Handlers {
        // Whole frames of the stream's format; `data` is valid only during the call.
        std::function<void(const void* data, quint32 frames)> onFrames;
        // deviceChanged or failed at most once per stream, after which it delivers nothing
        // useful; moved any number of times before that.
        std::function<void(const AudioStreamNotice& notice)> onNotice;
    };

    struct RecordOptions {
        quint32 framesPerBuffer = 1024;
        // Report deviceChanged when the server's default input changes away from the device.
        bool followDefaultSource = false;
        // Move the stream to the monitor of the server's default output whenever that
        // changes, reporting moved (the device must be the default output's monitor).
        bool followDefaultSink = false;
    };

    virtual ~AudioServerConnection() = default;

    // Blocking: reach the server. nullopt on success.
    virtual std::optional<AudioServerError> connect() = 0;
    // Blocking, after connect(): the source carrying what the default output plays, or
    // nullopt when the server has no output device.
    virtual AudioServerResult<std::optional<AudioDevice>> defaultOutputMonitor() = 0;
    // Blocking, after connect(): the default input device, or nullopt when there is none
    // (a monitor of an output is not an input).
    virtual AudioServerResult<std::optional<AudioDevice>> defaultInput() = 0;
    // Blocking, after connect(): opens a record stream on `device` delivering `format` and
    // returns once audio flows, or with the reason it cannot.
    virtual std::optional<AudioServerError> record(const AudioDevice& device, const AudioFormat& format,
                                                   const RecordOptions& options, Handlers handlers) = 0;
    // Ends the stream and the connection. When it returns, no handler runs any more.
    virtual void stop() = 0;
    // Any thread, at once: a blocking call in progress returns with an error and leaves no
    // stream behind, and every later call fails. For a start that was overtaken by a stop.
    virtual void cancel() {}
};

// Makes a connection to the audio server at `serverAddress`, or to the session's own
// server when it is empty. Defined by the platform's audio layer.
using AudioServerConnector = std::function<std::shared_ptr<AudioServerConnection>()>;
AudioServerConnector audioServerConnector(const QString& serverAddress = {});

} // namespace cw
