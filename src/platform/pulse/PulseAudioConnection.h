#pragma once

#include "platform/AudioServerConnection.h"

#include <QByteArray>

#include <atomic>
#include <mutex>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

namespace cw {

// The audio server reached through libpulse (PulseAudio, or PipeWire's server for the
// same protocol). Each connection runs a threaded main loop of its own: that thread
// delivers the audio and the notices.
class PulseAudioConnection final : public AudioServerConnection {
public:
    // `serverAddress` as libpulse takes it ("unix:/path/native"); empty for the session's
    // server (PULSE_SERVER, client.conf, then the user's runtime folder). Never spawns one.
    explicit PulseAudioConnection(QString serverAddress = {}, int timeoutMs = 5000);
    ~PulseAudioConnection() override;

    std::optional<AudioServerError> connect() override;
    AudioServerResult<std::optional<AudioDevice>> defaultOutputMonitor() override;
    AudioServerResult<std::optional<AudioDevice>> defaultInput() override;
    std::optional<AudioServerError> record(const AudioDevice& device, const AudioFormat& format,
                                           const RecordOptions& options, Handlers handlers) override;
    void stop() override;
    void cancel() override;

private:
    struct ServerInfo {
        QByteArray defaultSink;
        QByteArray defaultSource;
    };
    struct SourceInfo {
        bool found = false;
        quint32 index = 0;
        bool isMonitor = false;
        AudioDevice device;
    };

    struct Callbacks; // the C callbacks of libpulse, defined beside the implementation
    friend struct Callbacks;

    // All of these run with the main loop locked.
    bool waitUntil(const std::function<bool()>& done);
    bool contextUsable() const;
    AudioServerError error(const char* what) const;
    enum class QueryEnd { answered, stopped, timedOut };
    QueryEnd finishQuery(pa_operation* op);
    AudioServerError devicesUnreported(bool timedOut) const;
    AudioServerResult<ServerInfo> serverInfo();
    AudioServerResult<SourceInfo> sourceInfo(const QByteArray& name);
    void deliver(const char* data, size_t bytes);
    void notify(AudioStreamNotice::Kind kind, AudioServerError error);
    void teardown();
    void followSink(const QByteArray& sink);
    void moveTo(const QByteArray& monitor);

    const QByteArray m_address;
    const int m_timeoutMs;
    std::mutex m_calls; // one public call at a time
    std::atomic<bool> m_cancelled = false; // every wait looks at it at least every tick
    // Atomic for the one check made outside m_calls: whether stop() runs on the loop thread.
    std::atomic<pa_threaded_mainloop*> m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;

    // Owned by the loop thread while a stream runs.
    Handlers m_handlers;
    int m_frameBytes = 0;
    std::vector<char> m_partial;
    QByteArray m_deviceName;
    quint32 m_deviceIndex = 0;
    bool m_followDefault = false;
    bool m_followSink = false;
    QByteArray m_followedSink; // the default output whose monitor is recorded
    bool m_streaming = false;
    bool m_noticeSent = false;
};

} // namespace cw
