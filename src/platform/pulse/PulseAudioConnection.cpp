/*
 * Connects to a PulseAudio server through a threaded main loop and records one capture stream,
 * reporting device moves, lost connections and failures through the handlers given to record().
 * Each public call (connect, defaultInput, defaultOutputMonitor, record) takes m_calls, then the
 * loop lock, and blocks in waitUntil, which bounds every wait by the connection's timeout and by
 * m_cancelled so that stop() or cancel() can cut it short. The static functions in Callbacks run
 * on the loop thread with the loop lock held: the query ones fill a result through a pair of this
 * object and an output pointer and wake the waiter, while the stream ones hand frames on and
 * report changes. connect() must succeed before any other call, and stop(), also run by the
 * destructor, ends the stream, then the context, then the loop.
 */
#include "platform/pulse/PulseAudioConnection.h"

#include "core/DebugLog.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace cw {

namespace {

// The error domain the capture-diagnostics journal knows for the audio server.
const QString domain = QStringLiteral("pulse");

// Why, in our own words (the interface translates them); the server's English message goes to
// the debug log.
QString reason(int code)
{
    // Every call logs the server's own message, so each error built here leaves a log line. Known
    // codes map to a short phrase and some share one: PA_ERR_NOTSUPPORTED and
    // PA_ERR_NOTIMPLEMENTED both give "not supported". Any other code gives "error N", so code 42
    // reads "error 42".
    DebugLog::log(QStringLiteral("audio.server_error %1: %2").arg(code).arg(QString::fromUtf8(pa_strerror(code))));
    switch (code) {
    case PA_ERR_ACCESS: return QStringLiteral("access denied");
    case PA_ERR_CONNECTIONREFUSED: return QStringLiteral("connection refused");
    case PA_ERR_TIMEOUT: return QStringLiteral("timed out");
    case PA_ERR_CONNECTIONTERMINATED: return QStringLiteral("connection ended");
    case PA_ERR_INVALIDSERVER: return QStringLiteral("no such server");
    case PA_ERR_NOENTITY: return QStringLiteral("no such device");
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_NOTIMPLEMENTED: return QStringLiteral("not supported");
    case PA_ERR_BUSY: return QStringLiteral("busy");
    case PA_ERR_PROTOCOL:
    case PA_ERR_VERSION: return QStringLiteral("protocol mismatch");
    default: return QStringLiteral("error %1").arg(code);
    }
}

// Every error carries the same domain. The code is the server's errno or a PA_ERR value picked
// here, and it is 0 for a plain change of the default input.
AudioServerError makeError(int code, const QString& sentence)
{
    return AudioServerError{domain, code, sentence};
}

// The sink an audio server makes up when it has no output device.
constexpr const char* standInSink = "auto_null";

// How often a waiting call looks whether it was cancelled.
constexpr pa_usec_t cancelTickUsec = 50 * PA_USEC_PER_MSEC;

// Never shown: the start that asked has been overtaken by a stop.
AudioServerError cancelledError() { return makeError(PA_ERR_KILLED, QStringLiteral("The capture was stopped.")); }

} // namespace

// Static trampolines for the C library's callbacks, each recovering the connection or a result
// pair from userdata. As a nested type they can reach the connection's private state.
struct PulseAudioConnection::Callbacks {
    // Runs on every context state change. A failed or terminated context becomes a notice only
    // while streaming, because during connect() the error is returned by the call instead.
    static void contextState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (self->m_streaming && (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)) {
            const int code = pa_context_errno(context);
            self->notify(AudioStreamNotice::Kind::failed,
                         makeError(code, QStringLiteral("The connection to the audio server was lost (%1).")
                                             .arg(reason(code))));
        }
        // Signals on every state, since connect()'s wait checks its predicate only when woken.
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    // When the stream fails or ends while streaming, this tells a lost connection, a removed
    // followed-default device and a server-side end apart.
    static void streamState(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (self->m_streaming && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
            const int code = pa_context_errno(self->m_context);
            // The context callback may also report this loss, but notify() sends only the first
            // notice of a recording, so the user hears it once.
            if (!self->contextUsable()) {
                // The whole connection went down, whichever callback came first.
                self->notify(AudioStreamNotice::Kind::failed,
                             makeError(code, QStringLiteral("The connection to the audio server was lost (%1).")
                                                 .arg(reason(code))));
            } else if (self->m_followDefault && !self->m_followSink) {
                // The server ends a stream that may not move when its device goes away.
                self->notify(AudioStreamNotice::Kind::deviceChanged,
                             makeError(code, QStringLiteral("The recorded audio device was removed.")));
            } else {
                // With the context still good and no default input being followed, the end is
                // reported as the server's doing, with the reason for its errno.
                self->notify(AudioStreamNotice::Kind::failed,
                             makeError(code, QStringLiteral("The audio server ended the capture stream (%1).")
                                                 .arg(reason(code))));
            }
        }
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    // Drains everything readable in one call. Each successful peek must be matched by a drop,
    // holes included, or the same data would be peeked again. A failed or empty peek returns and
    // leaves the rest for the next callback.
    static void streamRead(pa_stream* stream, size_t, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            // A hole (data missing on the server side) carries no samples to hand on.
            if (data && self->m_streaming)
                self->deliver(static_cast<const char*>(data), bytes);
            // Drops the fragment even when it was not delivered because the stream has stopped
            // streaming.
            pa_stream_drop(stream);
        }
    }

    // Subscription handler for server and source events, installed only when record() follows a
    // default. Nothing is done once streaming has stopped.
    static void serverEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                            void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        if (!self->m_streaming)
            return;
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // When following the output's monitor, a server change (the default output may have moved)
        // or the removal of the recorded source leads to a server-info query, and
        // defaultSinkChecked handles the answer.
        if (self->m_followSink) {
            // A new default output, or the recorded one gone: find where the sound goes now.
            if (facility == PA_SUBSCRIPTION_EVENT_SERVER
                || (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE
                    && index == self->m_deviceIndex))
                if (pa_operation* op = pa_context_get_server_info(context, defaultSinkChecked, self))
                    pa_operation_unref(op);
            // In this mode a removed source is not reported here, because the stream may be moved
            // to the new output's monitor.
            return;
        }
        // Indexes are matched because a remove event carries only the index of the removed object.
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE
            && index == self->m_deviceIndex) {
            self->notify(AudioStreamNotice::Kind::deviceChanged,
                         makeError(PA_ERR_NOENTITY, QStringLiteral("The recorded audio device was removed.")));
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
            // The default source may have moved: compare once the server says where to.
            if (pa_operation* op = pa_context_get_server_info(context, defaultChecked, self))
                pa_operation_unref(op);
        }
    }

    // Runs with the server-info answer. Any difference from the recorded source name counts as a
    // changed default, and a missing default name becomes an empty array, which differs from any
    // non-empty recorded name.
    static void defaultChecked(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        if (!info || !self->m_streaming)
            return;
        const QByteArray current = info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        if (current != self->m_deviceName)
            self->notify(AudioStreamNotice::Kind::deviceChanged,
                         makeError(0, QStringLiteral("The default audio input changed.")));
    }

    // Passes the default output's name on; followSink ignores an empty or unchanged name.
    static void defaultSinkChecked(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        if (!info || !self->m_streaming)
            return;
        self->followSink(info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray());
    }

    // The list answer ends with an eol call that has no info, so only the entry call acts. A sink
    // without a monitor source is ignored.
    static void followedSinkFound(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        if (eol != 0 || !info || !info->monitor_source_name || !self->m_streaming)
            return;
        if (QByteArray(info->name) != self->m_followedSink)
            return; // the default moved on again meanwhile; its own answer follows
        // Moves the stream to the new output's monitor; moveTo skips it when the stream is already
        // there.
        self->moveTo(QByteArray(info->monitor_source_name));
    }

    // A successful move says nothing here, since streamMoved and movedTo report where the stream
    // went. A refused move ends the recording with a failure notice.
    static void moveDone(pa_context* context, int success, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        if (success || !self->m_streaming)
            return;
        const int code = pa_context_errno(context);
        self->notify(AudioStreamNotice::Kind::failed,
                     makeError(code, QStringLiteral("The capture could not follow the new audio output (%1).")
                                         .arg(reason(code))));
    }

    // The server moved the stream: on our request, or because its device went away.
    static void streamMoved(pa_stream* stream, void* userdata)
    {
        // Updates the index and name first, so that later remove events and moveTo comparisons are
        // made against the new device.
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        if (!self->m_streaming)
            return;
        self->m_deviceIndex = pa_stream_get_device_index(stream);
        const char* name = pa_stream_get_device_name(stream);
        self->m_deviceName = name ? QByteArray(name) : QByteArray();
        // The source's details arrive later in movedTo, which drops the answer if another move has
        // changed m_deviceIndex meanwhile.
        if (pa_operation* op = pa_context_get_source_info_by_index(self->m_context, self->m_deviceIndex, movedTo, self))
            pa_operation_unref(op);
    }

    // Checks the index so that only the answer for the stream's current device counts.
    static void movedTo(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* self = static_cast<PulseAudioConnection*>(userdata);
        if (eol != 0 || !info || !self->m_streaming || info->index != self->m_deviceIndex)
            return;
        // When the recorded output goes away the server parks the stream on any source (the
        // default input, even); the move to the new default output's monitor follows at
        // once, and only that one is worth a word.
        if (info->monitor_of_sink == PA_INVALID_INDEX)
            return;
        // Moved notices go to onNotice directly and do not set m_noticeSent. A recording can
        // therefore report several moves, but none after its failure or device-change notice.
        AudioStreamNotice notice;
        notice.kind = AudioStreamNotice::Kind::moved;
        notice.device.name = QString::fromUtf8(info->name);
        notice.device.description = QString::fromUtf8(info->description ? info->description : info->name);
        // The format is always given as float32, with the source's own rate and channel count.
        notice.device.format = AudioFormat{SampleFormat::float32, double(info->sample_spec.rate), info->sample_spec.channels};
        if (self->m_handlers.onNotice && !self->m_noticeSent)
            self->m_handlers.onNotice(notice);
    }

    // A null info leaves both names empty. It always signals so the waiter looks again.
    static void serverInfo(pa_context*, const pa_server_info* info, void* userdata)
    {
        auto* result = static_cast<std::pair<PulseAudioConnection*, ServerInfo*>*>(userdata);
        if (info) {
            result->second->defaultSink = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
            result->second->defaultSource =
                info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        }
        pa_threaded_mainloop_signal(result->first->m_loop, 0);
    }

    // Also signals on the closing eol call, which is what a waiting query sees when the sink list
    // ends.
    static void sinkMonitor(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* result = static_cast<std::pair<PulseAudioConnection*, QByteArray*>*>(userdata);
        // With no output device, PulseAudio (module-always-sink) and WirePlumber (PipeWire's
        // session manager) both stand in a silent "Dummy Output" named auto_null: recording
        // its monitor would pass silence off as the other side.
        if (eol == 0 && info && info->monitor_source_name && qstrcmp(info->name, standInSink) != 0)
            *result->second = QByteArray(info->monitor_source_name);
        pa_threaded_mainloop_signal(result->first->m_loop, 0);
    }

    // found stays false when the server returns no entry, for example when the source is gone.
    // Rate and channels come from the source, and the sample format is always float32.
    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* result = static_cast<std::pair<PulseAudioConnection*, SourceInfo*>*>(userdata);
        if (eol == 0 && info) {
            SourceInfo& out = *result->second;
            out.found = true;
            out.index = info->index;
            out.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            out.device.name = QString::fromUtf8(info->name);
            out.device.description = QString::fromUtf8(info->description ? info->description : info->name);
            out.device.format.sampleFormat = SampleFormat::float32;
            out.device.format.sampleRate = info->sample_spec.rate;
            out.device.format.channels = info->sample_spec.channels;
        }
        pa_threaded_mainloop_signal(result->first->m_loop, 0);
    }

    // Wakes the waiter on every operation state change, so finishQuery sees a finished or
    // cancelled query without waiting for a tick.
    static void operationDone(pa_operation*, void* userdata)
    {
        pa_threaded_mainloop_signal(static_cast<PulseAudioConnection*>(userdata)->m_loop, 0);
    }

    // Marks the tick as elapsed so that waitUntil's inner loop ends and the outer loop checks the
    // deadline and m_cancelled again.
    static void timerFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
    {
        auto* timer = static_cast<std::pair<PulseAudioConnection*, bool>*>(userdata);
        timer->second = true;
        pa_threaded_mainloop_signal(timer->first->m_loop, 0);
    }
};

// The address is kept as UTF-8. An empty address lets connect() pass null, so the library picks
// its default server. timeoutMs bounds every single wait.
PulseAudioConnection::PulseAudioConnection(QString serverAddress, int timeoutMs)
    : m_address(serverAddress.toUtf8()), m_timeoutMs(timeoutMs)
{
}

// Stopping in the destructor ends the loop thread before any callback could reach a destroyed
// object.
PulseAudioConnection::~PulseAudioConnection() { stop(); }

// PA_CONTEXT_IS_GOOD is true for the connecting states as well as READY, so usable does not mean
// ready.
bool PulseAudioConnection::contextUsable() const
{
    return m_context && PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context));
}

// Uses the context's last errno, or PA_ERR_INTERNAL when there is no context. For example, "Cannot
// connect to the audio server" with PA_ERR_CONNECTIONREFUSED reads "Cannot connect to the audio
// server (connection refused)."
AudioServerError PulseAudioConnection::error(const char* what) const
{
    const int code = m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
    return makeError(code, QStringLiteral("%1 (%2).").arg(QString::fromUtf8(what), reason(code)));
}

// The caller must hold the loop lock, because pa_threaded_mainloop_wait releases it while it
// waits. With a 2000 ms timeout, each timer fires at min(deadline, now + 50 ms), so there are
// about 40 wakeups before the deadline. It returns true only when the predicate holds and no
// cancellation came.
bool PulseAudioConnection::waitUntil(const std::function<bool()>& done)
{
    // Bounded: a server that stops answering must not hold a caller forever. The wait wakes
    // every tick to see whether a stop has cancelled it, so cancel() needs no lock.
    const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t(m_timeoutMs) * PA_USEC_PER_MSEC;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
    while (!m_cancelled && !done()) {
        const pa_usec_t now = pa_rtclock_now();
        if (now >= deadline)
            break;
        // The tick lives on this stack frame. Its timer is freed before the frame goes, so
        // timerFired never writes through a dangling pointer.
        std::pair<PulseAudioConnection*, bool> tick{this, false};
        pa_time_event* event =
            pa_context_rttime_new(m_context, std::min(deadline, now + cancelTickUsec), Callbacks::timerFired, &tick);
        // Wakes on any signal, from a callback or from the tick, and checks the predicate again
        // each time.
        while (!m_cancelled && !done() && !tick.second)
            pa_threaded_mainloop_wait(m_loop);
        if (event)
            api->time_free(event);
        // Without a timer the wait could block with no bound, so it stops and reports whatever the
        // predicate now says.
        if (!event)
            break; // no timer, no bound: give up rather than wait unbounded
    }
    return !m_cancelled && done();
}

// An object connects only once. A later call, even after a failed one, finds m_loop set and is
// refused, and stop() releases what a failed attempt left behind.
std::optional<AudioServerError> PulseAudioConnection::connect()
{
    std::lock_guard calls(m_calls);
    if (m_cancelled)
        return cancelledError();
    if (m_loop)
        return makeError(PA_ERR_BADSTATE, QStringLiteral("The audio server connection is already in use."));
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return makeError(PA_ERR_INTERNAL, QStringLiteral("Cannot set up the audio server connection."));
    pa_threaded_mainloop_set_name(m_loop, "cw-audio");
    // If the loop thread cannot start, the loop is freed and m_loop cleared, so the object stays
    // unconnected.
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return makeError(PA_ERR_INTERNAL, QStringLiteral("Cannot set up the audio server connection."));
    }

    // Creating the context and waiting on it happen under the loop lock, as waitUntil requires.
    pa_threaded_mainloop_lock(m_loop);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Cuewright");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "com.cuewright.app");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Cuewright", properties);
    pa_proplist_free(properties);
    std::optional<AudioServerError> failure;
    if (!m_context) {
        failure = makeError(PA_ERR_INTERNAL, QStringLiteral("Cannot set up the audio server connection."));
    } else {
        // The callback is set before connecting so that no state change between connecting and
        // waiting goes unsignalled.
        pa_context_set_state_callback(m_context, Callbacks::contextState, this);
        const char* server = m_address.isEmpty() ? nullptr : m_address.constData();
        // NOAUTOSPAWN keeps the library from starting a server when none is running.
        if (pa_context_connect(m_context, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            failure = error("Cannot connect to the audio server");
        } else {
            // Stops waiting once the context is ready or has failed or terminated; a connecting
            // state keeps the wait going.
            const bool ready = waitUntil([this] {
                const pa_context_state_t state = pa_context_get_state(m_context);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            });
            // Cancellation is checked first so that a stopped connect reports that rather than a
            // timeout.
            if (m_cancelled)
                failure = cancelledError();
            else if (!ready)
                failure = makeError(PA_ERR_TIMEOUT, QStringLiteral("Cannot connect to the audio server (%1).")
                                                        .arg(reason(PA_ERR_TIMEOUT)));
            else if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
                failure = error("Cannot connect to the audio server");
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return failure;
}

// Waits for a query to end; one still running when the wait gives up is cancelled, and
// the operation's reference is dropped either way.
PulseAudioConnection::QueryEnd PulseAudioConnection::finishQuery(pa_operation* op)
{
    // The state callback wakes the wait when the query finishes or is cancelled.
    pa_operation_set_state_callback(op, Callbacks::operationDone, this);
    // A lost context also ends the wait at once, since the query could then never be answered.
    const bool ended = waitUntil([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !contextUsable(); });
    const pa_operation_state_t state = pa_operation_get_state(op);
    // A query still running is cancelled so that its callback cannot later write into the caller's
    // result on the stack.
    if (state == PA_OPERATION_RUNNING)
        pa_operation_cancel(op);
    pa_operation_unref(op);
    if (!ended)
        return QueryEnd::timedOut;
    // DONE is an answer. Any other finished state, such as a cancel caused by a lost context,
    // counts as stopped.
    return state == PA_OPERATION_DONE ? QueryEnd::answered : QueryEnd::stopped;
}

// Cancellation wins over a timeout, and a timeout wins over the context's own errno.
AudioServerError PulseAudioConnection::devicesUnreported(bool timedOut) const
{
    if (m_cancelled)
        return cancelledError();
    if (timedOut)
        return makeError(PA_ERR_TIMEOUT,
                         QStringLiteral("The audio server did not report its devices (%1).").arg(reason(PA_ERR_TIMEOUT)));
    return error("The audio server did not report its devices");
}

// Caller holds the loop lock. A null operation, a timeout or a stopped query all become errors, so
// names are returned only from a real answer.
AudioServerResult<PulseAudioConnection::ServerInfo> PulseAudioConnection::serverInfo()
{
    ServerInfo info;
    std::pair<PulseAudioConnection*, ServerInfo*> result{this, &info};
    pa_operation* op = contextUsable() ? pa_context_get_server_info(m_context, Callbacks::serverInfo, &result) : nullptr;
    if (!op)
        return devicesUnreported(false);
    const QueryEnd end = finishQuery(op);
    if (end != QueryEnd::answered)
        return devicesUnreported(end == QueryEnd::timedOut);
    return info;
}

// Unlike serverInfo, a stopped query on a usable context still returns the info, with found false
// when the source did not answer.
AudioServerResult<PulseAudioConnection::SourceInfo> PulseAudioConnection::sourceInfo(const QByteArray& name)
{
    SourceInfo info;
    std::pair<PulseAudioConnection*, SourceInfo*> result{this, &info};
    pa_operation* op = contextUsable()
                           ? pa_context_get_source_info_by_name(m_context, name.constData(), Callbacks::sourceInfo, &result)
                           : nullptr;
    if (!op)
        return devicesUnreported(false);
    const QueryEnd end = finishQuery(op);
    if (end == QueryEnd::timedOut || !contextUsable())
        return devicesUnreported(end == QueryEnd::timedOut);
    // A source that vanished between the two questions is simply not there.
    return info;
}

AudioServerResult<std::optional<AudioDevice>> PulseAudioConnection::defaultOutputMonitor()
{
    std::lock_guard calls(m_calls);
    if (m_cancelled)
        return cancelledError();
    if (!m_loop)
        return makeError(PA_ERR_BADSTATE, QStringLiteral("The audio server is not connected."));
    pa_threaded_mainloop_lock(m_loop);
    // Starts as "no device", so every path that finds nothing keeps that result.
    AudioServerResult<std::optional<AudioDevice>> outcome = std::optional<AudioDevice>();
    auto server = serverInfo();
    if (auto* failure = std::get_if<AudioServerError>(&server)) {
        outcome = *failure;
    } else if (const QByteArray sink = std::get<ServerInfo>(server).defaultSink; !sink.isEmpty()) {
        QByteArray monitor;
        std::pair<PulseAudioConnection*, QByteArray*> result{this, &monitor};
        // The context was checked as usable by serverInfo just before, under the same lock.
        pa_operation* op = pa_context_get_sink_info_by_name(m_context, sink.constData(), Callbacks::sinkMonitor, &result);
        if (!op) {
            outcome = devicesUnreported(false);
        } else {
            const QueryEnd end = finishQuery(op);
            if (end == QueryEnd::timedOut || !contextUsable()) {
                outcome = devicesUnreported(end == QueryEnd::timedOut);
            } else if (!monitor.isEmpty()) {
                auto source = sourceInfo(monitor);
                if (auto* failure = std::get_if<AudioServerError>(&source))
                    outcome = *failure;
                else if (std::get<SourceInfo>(source).found)
                    outcome = std::optional<AudioDevice>(std::get<SourceInfo>(source).device);
            }
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return outcome;
}

// The server's default source, with a monitor of an output left out.
AudioServerResult<std::optional<AudioDevice>> PulseAudioConnection::defaultInput()
{
    std::lock_guard calls(m_calls);
    if (m_cancelled)
        return cancelledError();
    if (!m_loop)
        return makeError(PA_ERR_BADSTATE, QStringLiteral("The audio server is not connected."));
    pa_threaded_mainloop_lock(m_loop);
    AudioServerResult<std::optional<AudioDevice>> outcome = std::optional<AudioDevice>();
    auto server = serverInfo();
    if (auto* failure = std::get_if<AudioServerError>(&server)) {
        outcome = *failure;
    } else if (const QByteArray name = std::get<ServerInfo>(server).defaultSource; !name.isEmpty()) {
        auto source = sourceInfo(name);
        if (auto* failure = std::get_if<AudioServerError>(&source)) {
            outcome = *failure;
        } else {
            const SourceInfo& info = std::get<SourceInfo>(source);
            // With no input device the server falls back to an output's monitor, which
            // would pass the other side's voice off as the user's.
            if (info.found && !info.isMonitor)
                outcome = std::optional<AudioDevice>(info.device);
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return outcome;
}

// The format is checked before the loop lock is taken. A rate of 44100.5 becomes 44100 and no
// longer equals the request, so it is refused. A rate of 0, one beyond range, or too many channels
// map to 0, which pa_sample_spec_valid rejects.
std::optional<AudioServerError> PulseAudioConnection::record(const AudioDevice& device, const AudioFormat& format,
                                                             const RecordOptions& options, Handlers handlers)
{
    std::lock_guard calls(m_calls);
    if (m_cancelled)
        return cancelledError();
    if (!m_loop)
        return makeError(PA_ERR_BADSTATE, QStringLiteral("The audio server is not connected."));
    pa_sample_spec spec;
    spec.format = format.sampleFormat == SampleFormat::float32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
    spec.rate = format.sampleRate > 0 && format.sampleRate < 4e9 ? quint32(format.sampleRate) : 0;
    spec.channels = format.channels <= PA_CHANNELS_MAX ? quint8(format.channels) : 0;
    if (!pa_sample_spec_valid(&spec) || double(spec.rate) != format.sampleRate)
        return makeError(PA_ERR_INVALID, QStringLiteral("The audio format %1 Hz, %2 channels cannot be recorded.")
                                             .arg(format.sampleRate)
                                             .arg(format.channels));

    pa_threaded_mainloop_lock(m_loop);
    std::optional<AudioServerError> failure;
    // One stream per connection; a second record() before stop() is refused.
    if (m_stream) {
        failure = makeError(PA_ERR_BADSTATE, QStringLiteral("The audio server connection is already recording."));
    } else if (!contextUsable()) {
        failure = error("The audio server connection was lost");
    } else {
        pa_channel_map map;
        // Fills a default channel layout for the requested channel count.
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        m_stream = pa_stream_new(m_context, "Cuewright capture", &spec, &map);
        if (!m_stream)
            failure = error("The audio server could not open the capture stream");
    }
    // This recording's state is set before the callbacks are installed and the stream connected,
    // so the first callbacks already see it.
    if (!failure) {
        m_handlers = std::move(handlers);
        m_frameBytes = int(pa_frame_size(&spec));
        m_partial.clear();
        m_deviceName = device.name.toUtf8();
        m_followDefault = options.followDefaultSource;
        m_followSink = options.followDefaultSink;
        // Reset here so each recording can send its own failure or device-change notice.
        m_noticeSent = false;
        pa_stream_set_state_callback(m_stream, Callbacks::streamState, this);
        pa_stream_set_read_callback(m_stream, Callbacks::streamRead, this);
        pa_stream_set_moved_callback(m_stream, Callbacks::streamMoved, this);

        // Small fragments keep the delivery latency near one buffer. A stream on a chosen
        // input never follows the device elsewhere, so a lost device is noticed rather than
        // hidden; one on the output's monitor is moved along with the default output.
        pa_buffer_attr attributes;
        // Filling with 0xff makes every buffer field (uint32_t)-1, which the library treats as
        // "server default". Only fragsize is then set: 1024 frames of stereo float32 (8 bytes per
        // frame) gives 8192 bytes.
        std::memset(&attributes, 0xff, sizeof attributes);
        attributes.fragsize = quint32(options.framesPerBuffer) * quint32(m_frameBytes);
        const auto flags = m_followSink ? pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY)
                                        : pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, m_deviceName.constData(), &attributes, flags) < 0) {
            failure = error("The audio server could not open the capture stream");
        } else {
            // Ends when the stream is ready, has failed, or the context has gone.
            const bool settled = waitUntil([this] {
                const pa_stream_state_t state = pa_stream_get_state(m_stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state) || !contextUsable();
            });
            if (m_cancelled)
                failure = cancelledError();
            else if (!settled)
                failure = makeError(PA_ERR_TIMEOUT, QStringLiteral("The audio server could not open the capture stream (%1).")
                                                        .arg(reason(PA_ERR_TIMEOUT)));
            else if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                failure = error("The audio server could not open the capture stream");
        }
        if (!failure) {
            // This index is what later remove events are matched against.
            m_deviceIndex = pa_stream_get_device_index(m_stream);
            // Streaming starts only after READY, so failures during setup come back as record()'s
            // result rather than as notices.
            m_streaming = true;
            if (m_followSink) {
                // The sink whose monitor this is; a later change of the default is followed.
                auto server = serverInfo();
                if (auto* info = std::get_if<ServerInfo>(&server))
                    m_followedSink = info->defaultSink;
            }
            // Server and source events are subscribed only when a default is followed, and
            // serverEvent is installed first so that no event finds no handler.
            if (m_followDefault || m_followSink) {
                pa_context_set_subscribe_callback(m_context, Callbacks::serverEvent, this);
                if (pa_operation* op = pa_context_subscribe(
                        m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                        nullptr, nullptr))
                    pa_operation_unref(op);
            }
        } else {
            // The callbacks are detached before disconnecting, so the failed stream's last state
            // change does not reach this object. The handlers are cleared too.
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
            m_handlers = {};
        }
    }
    pa_threaded_mainloop_unlock(m_loop);
    return failure;
}

// Hands on whole frames only. With 8-byte frames and an empty m_partial, a 20-byte fragment fails
// the fast path: 2 frames (16 bytes) go out and 4 bytes wait. A following 12-byte fragment makes
// 16 bytes, which is 2 more frames.
void PulseAudioConnection::deliver(const char* data, size_t bytes)
{
    if (!m_handlers.onFrames || m_frameBytes <= 0)
        return;
    // Fragments are normally whole frames; a split frame waits for its remainder.
    if (m_partial.empty() && bytes % size_t(m_frameBytes) == 0) {
        m_handlers.onFrames(data, quint32(bytes / size_t(m_frameBytes)));
        return;
    }
    m_partial.insert(m_partial.end(), data, data + bytes);
    const size_t whole = m_partial.size() / size_t(m_frameBytes);
    if (whole > 0) {
        m_handlers.onFrames(m_partial.data(), quint32(whole));
        m_partial.erase(m_partial.begin(), m_partial.begin() + std::ptrdiff_t(whole * size_t(m_frameBytes)));
    }
}

// Sends at most one notice per recording: whichever failure or device change comes first wins.
// record() resets the flag.
void PulseAudioConnection::notify(AudioStreamNotice::Kind kind, AudioServerError error)
{
    if (m_noticeSent)
        return;
    m_noticeSent = true;
    if (m_handlers.onNotice)
        m_handlers.onNotice(AudioStreamNotice{kind, std::move(error), {}});
}

// Stores the target before asking, so that followedSinkFound can drop answers about an earlier
// target.
void PulseAudioConnection::followSink(const QByteArray& sink)
{
    if (sink.isEmpty() || sink == m_followedSink)
        return;
    m_followedSink = sink;
    if (pa_operation* op = pa_context_get_sink_info_by_name(m_context, sink.constData(), Callbacks::followedSinkFound, this))
        pa_operation_unref(op);
}

// Skipped when the stream already records this monitor or no stream is left.
void PulseAudioConnection::moveTo(const QByteArray& monitor)
{
    if (monitor == m_deviceName || !m_stream)
        return;
    // The moved callback reports where the stream ended up.
    if (pa_operation* op = pa_context_move_source_output_by_name(m_context, pa_stream_get_index(m_stream),
                                                                  monitor.constData(), Callbacks::moveDone, this))
        pa_operation_unref(op);
}

// Callbacks are detached before each disconnect so that no call reaches this object afterwards.
// The stream goes before the context it belongs to, and the caller holds the loop lock.
void PulseAudioConnection::teardown()
{
    m_streaming = false;
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
}

void PulseAudioConnection::stop()
{
    // Set first so that any wait gives up within a tick. It is never cleared, so after stop()
    // every public call reports the cancellation.
    m_cancelled = true;
    if (pa_threaded_mainloop* loop = m_loop; loop && pa_threaded_mainloop_in_thread(loop)) {
        // From one of the handlers, against the contract: the loop thread cannot join itself,
        // and holds the lock already. Ending the stream and the connection now leaves no
        // callback pointing at this object; the thread is stopped and released on another
        // thread once this handler has returned. With a call waiting meanwhile, that call
        // sees the cancellation and the owner's stop() or destructor finishes the job.
        std::unique_lock calls(m_calls, std::try_to_lock);
        // Another thread holding m_calls may be waiting on this very loop, so blocking on the lock
        // here would deadlock. Instead, only delivery and notices stop.
        if (!calls.owns_lock()) {
            m_streaming = false;
            return;
        }
        teardown();
        m_loop = nullptr;
        // The loop thread cannot stop and free itself, so a detached thread does it after this
        // handler has returned.
        std::thread([loop] {
            pa_threaded_mainloop_stop(loop);
            pa_threaded_mainloop_free(loop);
        }).detach();
        return;
    }
    // A call waiting on the server gives up within a tick (m_cancelled), so this lock comes quickly.
    std::lock_guard calls(m_calls);
    // Callbacks run by the teardown still signal through m_loop: it is cleared last.
    pa_threaded_mainloop* loop = m_loop;
    // A second stop, or a stop without a connection, finds no loop and does nothing more.
    if (!loop)
        return;
    // Teardown touches the stream and context, which the loop thread also uses, so it runs under
    // the loop lock.
    pa_threaded_mainloop_lock(loop);
    teardown();
    pa_threaded_mainloop_unlock(loop);
    // Stopping waits for the loop thread to end, so it comes after the unlock.
    pa_threaded_mainloop_stop(loop);
    m_loop = nullptr;
    pa_threaded_mainloop_free(loop);
    // Handlers may hold the owner's state; release them with the thread gone.
    m_handlers = {};
}

// Only raises the flag: waits notice it within a tick, and resources stay until stop().
void PulseAudioConnection::cancel() { m_cancelled = true; }

// Each call of the connector makes a new, unconnected connection to the same address, with its
// timeout left at the constructor's default.
AudioServerConnector audioServerConnector(const QString& serverAddress)
{
    return [serverAddress] { return std::make_shared<PulseAudioConnection>(serverAddress); };
}

} // namespace cw
