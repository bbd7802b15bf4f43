/*
 * Scripts an audio server behind AudioServerConnection so that capture code can be driven one step
 * at a time. Public fields choose each step's answer. connector() hands out Connection objects
 * that share this server and call pass() with the step's name, which marks the step reached and
 * blocks while the test holds it. Streams opened by record() go into a map of running streams and
 * a map of every stream, so a test can count them and play frames through their handlers later.
 * One mutex guards the counters and maps, since connections are used from the capture code's own
 * threads.
 */
#pragma once

#include "platform/AudioServerConnection.h"

#include <QSet>
#include <QString>

#include <condition_variable>
#include <map>
#include <mutex>

namespace cw::test {

// An audio server the test scripts: what each step answers, and which steps hold until
// released, so a test can stop a capture at any point of its start.
class FakeAudioServer : public std::enable_shared_from_this<FakeAudioServer> {
public:
    // An empty optional lets the step succeed; a set error is returned as that step's answer.
    std::optional<AudioServerError> connectError;
    std::optional<AudioServerError> recordError;
    // An empty optional stands for a server without such a device, an error for a query that
    // fails; by default a stereo monitor and a mono microphone, both float at 48 kHz.
    AudioServerResult<std::optional<AudioDevice>> monitor =
        std::optional<AudioDevice>(AudioDevice{QStringLiteral("fake.monitor"), QStringLiteral("Monitor"),
                                               AudioFormat{SampleFormat::float32, 48000, 2}});
    AudioServerResult<std::optional<AudioDevice>> input =
        std::optional<AudioDevice>(AudioDevice{QStringLiteral("fake.mic"), QStringLiteral("Microphone"),
                                               AudioFormat{SampleFormat::float32, 48000, 1}});

    // Must be set before the step is reached to catch the call; a call already waiting in pass()
    // is woken only by release().
    void hold(const QString& step)
    {
        std::lock_guard lock(m_mutex);
        m_held.insert(step);
    }
    // notify_all wakes every waiting pass(), and each one checks only its own step again.
    void release(const QString& step)
    {
        std::lock_guard lock(m_mutex);
        m_held.remove(step);
        m_changed.notify_all();
    }
    // Set on arrival, before any hold, so a test can wait until a call sits blocked at its step.
    bool reached(const QString& step) const
    {
        std::lock_guard lock(m_mutex);
        return m_reached.contains(step);
    }
    int connections() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }
    // Counts only streams that were still running when stopped, so a second stop adds nothing.
    int stoppedStreams() const
    {
        std::lock_guard lock(m_mutex);
        return m_stoppedStreams;
    }
    // How many record calls have returned (past any hold).
    int recordsDone() const
    {
        std::lock_guard lock(m_mutex);
        return m_recordsDone;
    }
    int runningStreams() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_streams.size());
    }
    // The handlers of the n-th stream opened (0-based), to play audio or send notices.
    AudioServerConnection::Handlers streamHandlers(int n) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_allStreams.find(n);
        return found == m_allStreams.end() ? AudioServerConnection::Handlers{} : found->second;
    }
    AudioFormat recordedFormat() const
    {
        std::lock_guard lock(m_mutex);
        return m_recordedFormat;
    }

    // shared_from_this needs this server to be owned by a shared_ptr; each connection keeps the
    // server alive, and each call of the connector makes and counts a new connection.
    AudioServerConnector connector()
    {
        return [self = shared_from_this()] { return std::make_shared<Connection>(self); };
    }

private:
    class Connection : public AudioServerConnection {
    public:
        explicit Connection(std::shared_ptr<FakeAudioServer> server) : m_server(std::move(server))
        {
            std::lock_guard lock(m_server->m_mutex);
            ++m_server->m_connections;
        }
        // Dropping a connection ends its stream as stop() would.
        ~Connection() override { stop(); }

        std::optional<AudioServerError> connect() override
        {
            m_server->pass(QStringLiteral("connect"));
            return m_server->connectError;
        }
        AudioServerResult<std::optional<AudioDevice>> defaultOutputMonitor() override
        {
            m_server->pass(QStringLiteral("monitor"));
            return m_server->monitor;
        }
        AudioServerResult<std::optional<AudioDevice>> defaultInput() override
        {
            m_server->pass(QStringLiteral("input"));
            return m_server->input;
        }
        std::optional<AudioServerError> record(const AudioDevice&, const AudioFormat& format, const RecordOptions&,
                                               Handlers handlers) override
        {
            m_server->pass(QStringLiteral("record"));
            if (m_server->recordError)
                return m_server->recordError;
            // Locked only after pass(), whose wait needs the mutex free for hold() and release();
            // a connection cancelled or stopped while record waited opens no stream.
            std::lock_guard lock(m_server->m_mutex);
            ++m_server->m_recordsDone;
            if (m_cancelled)
                return AudioServerError{QStringLiteral("pulse"), 0, QStringLiteral("cancelled")};
            // Numbers run 0, 1, 2 across all connections, which is the n that streamHandlers()
            // takes.
            m_stream = m_server->m_nextStream++;
            m_server->m_streams[m_stream] = handlers;
            m_server->m_allStreams[m_stream] = handlers;
            m_server->m_recordedFormat = format;
            return std::nullopt;
        }
        void cancel() override
        {
            std::lock_guard lock(m_server->m_mutex);
            m_cancelled = true;
        }
        void stop() override
        {
            std::lock_guard lock(m_server->m_mutex);
            // Also marks the connection cancelled, so a record still held at its step refuses once
            // released.
            m_cancelled = true;
            if (m_stream >= 0 && m_server->m_streams.erase(m_stream))
                ++m_server->m_stoppedStreams;
            m_stream = -1;
        }

    private:
        std::shared_ptr<FakeAudioServer> m_server;
        int m_stream = -1;
        bool m_cancelled = false; // guarded by the server's mutex
    };

    void pass(const QString& step)
    {
        std::unique_lock lock(m_mutex);
        m_reached.insert(step);
        // The wait lets go of the mutex while blocked, so other connections and the test's queries
        // go on.
        m_changed.wait(lock, [&] { return !m_held.contains(step); });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QSet<QString> m_held;
    QSet<QString> m_reached;
    int m_connections = 0;
    int m_stoppedStreams = 0;
    int m_recordsDone = 0;
    int m_nextStream = 0;
    std::map<int, AudioServerConnection::Handlers> m_streams;
    // Never erased from, unlike m_streams, so a stopped stream's handlers stay reachable for late
    // frames or notices.
    std::map<int, AudioServerConnection::Handlers> m_allStreams;
    AudioFormat m_recordedFormat;
};

} // namespace cw::test
