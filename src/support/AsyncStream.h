#pragma once

#include "support/Cancellation.h"
#include "support/CancelledError.h"

#include <QMetaObject>
#include <QObject>

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace cw {

// A stream of values that a producer task pushes and one consumer pulls, ending normally or
// with an error. This is the shape of every streamed answer (ReasoningProvider::stream).
//
// Producer side. AsyncStream<T>::start(body) runs `body(writer)` at once, as a task of its
// own, and returns the stream. The body pushes with writer.yield(value), never waits for
// the reader (the buffer is unbounded), and simply returns to end the stream normally;
// an exception escaping the body ends the stream with that exception. writer.token() is
// cancelled when the consumer terminates the stream: register aborts on it (QNetworkReply::
// abort, QProcess::kill) and pass it to Clock::sleep, so the work stops with the reader.
// The body is kept alive, captures included, until it finishes; it must not refer to an
// object that may go away first (copy what it needs, or guard with QPointer).
//
// Consumer side:
//
//     auto deltas = provider->stream(request).cancelOn(token);
//     while (std::optional<QString> delta = co_await deltas.next())
//         append(*delta);             // next() rethrows the producer's error at the end
//
// next() gives nullopt only at the normal end, so what was read up to nullopt is the whole
// of it. cancel(), destroying the stream, or the token given to cancelOn() terminate it:
// buffered values are dropped, the producer's token is cancelled, and a waiting or later
// next() throws CancelledError: a cut-off stream can never pass for a complete one, even
// with a reader that does not check its own token.
//
// Threads: the producer may push from any thread; a waiting consumer is always resumed
// through its own thread's event loop, never inside yield() or cancel(), so neither side
// re-enters the other. Only one next() may be pending at a time.
template <typename T>
class AsyncStream {
    struct State;

public:
    class Writer {
    public:
        // Appends a value. False when the consumer has terminated the stream (the value is
        // dropped) or the stream already ended.
        bool yield(T value) const
        {
            Wake wake;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->terminated || m_state->ended)
                    return false;
                m_state->buffer.push_back(std::move(value));
                wake = m_state->takeWaiter();
            }
            wake.post();
            return true;
        }

        // Ends the stream normally (start() does this when the body returns).
        void finish() const { m_state->end(nullptr); }
        // Ends the stream with an error, delivered after the values already buffered.
        void fail(std::exception_ptr error) const { m_state->end(std::move(error)); }
        template <typename E>
        void fail(E error) const
        {
            fail(std::make_exception_ptr(std::move(error)));
        }

        // Cancelled when the consumer terminates the stream.
        CancelToken token() const { return m_state->producerToken; }
        bool isTerminated() const
        {
            std::lock_guard lock(m_state->mutex);
            return m_state->terminated;
        }

    private:
        friend class AsyncStream;
        explicit Writer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    // An empty stream: next() gives nullopt at once.
    AsyncStream() = default;

    template <typename Body>
    static AsyncStream start(Body body)
    {
        AsyncStream stream;
        stream.m_state = std::make_shared<State>();
        run(Writer(stream.m_state), std::move(body));
        return stream;
    }

    AsyncStream(AsyncStream&& other) noexcept : m_state(std::move(other.m_state)) {}
    AsyncStream& operator=(AsyncStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { cancel(); }

    class NextAwaiter {
    public:
        bool await_ready() const
        {
            if (!m_state)
                return true;
            std::lock_guard lock(m_state->mutex);
            return m_state->isReadable();
        }

        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->isReadable())
                return false;
            // Created here, so it lives in the consumer's thread: wake-ups are posted to it.
            m_context = std::make_unique<QObject>();
            m_state->waiter = handle;
            m_state->wakeContext = m_context.get();
            return true;
        }

        std::optional<T> await_resume()
        {
            // Resumed from inside the context's own event: let the loop delete it afterwards.
            if (m_context)
                m_context.release()->deleteLater();
            if (!m_state)
                return std::nullopt;
            std::exception_ptr error;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->terminated)
                    throw CancelledError();
                if (!m_state->buffer.empty()) {
                    T value = std::move(m_state->buffer.front());
                    m_state->buffer.pop_front();
                    return value;
                }
                error = std::exchange(m_state->error, nullptr);
            }
            if (error)
                std::rethrow_exception(error);
            return std::nullopt;
        }

    private:
        friend class AsyncStream;
        explicit NextAwaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
        std::unique_ptr<QObject> m_context;
    };

    // The next value; nullopt once the stream has ended normally. Throws the producer's
    // error, once, after the values buffered before it, and CancelledError once the stream
    // was terminated.
    [[nodiscard]] NextAwaiter next() { return NextAwaiter(m_state); }

    // Terminates the stream from the consumer's side (see above). Idempotent.
    void cancel()
    {
        if (m_state)
            State::terminate(m_state);
    }

    // Terminates the stream when `token` is cancelled (at once when it already is).
    AsyncStream& cancelOn(const CancelToken& token) &
    {
        link(token);
        return *this;
    }
    AsyncStream&& cancelOn(const CancelToken& token) &&
    {
        link(token);
        return std::move(*this);
    }

private:
    struct Wake {
        std::coroutine_handle<> handle;
        QObject* context = nullptr;
        void post()
        {
            if (!handle)
                return;
            auto resume = handle;
            QMetaObject::invokeMethod(context, [resume] { resume.resume(); }, Qt::QueuedConnection);
        }
    };

    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        bool ended = false;
        bool terminated = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        QObject* wakeContext = nullptr;
        CancelToken producerToken;
        CancelToken::Registration consumerLink;

        bool isReadable() const { return terminated || ended || !buffer.empty(); }

        Wake takeWaiter()
        {
            Wake wake{std::exchange(waiter, nullptr), std::exchange(wakeContext, nullptr)};
            return wake;
        }

        void end(std::exception_ptr failure)
        {
            Wake wake;
            {
                std::lock_guard lock(mutex);
                if (ended || terminated)
                    return;
                ended = true;
                error = std::move(failure);
                wake = takeWaiter();
            }
            wake.post();
        }

        static void terminate(const std::shared_ptr<State>& state)
        {
            Wake wake;
            {
                std::lock_guard lock(state->mutex);
                if (state->terminated)
                    return;
                state->terminated = true;
                state->buffer.clear();
                state->error = nullptr;
                wake = state->takeWaiter();
            }
            state->producerToken.cancel();
            wake.post();
        }
    };

    void link(const CancelToken& token)
    {
        if (!m_state)
            return;
        std::weak_ptr<State> weak = m_state;
        // onCancel may call back at once, so no lock is held here.
        auto registration = token.onCancel([weak] {
            if (auto state = weak.lock())
                State::terminate(state);
        });
        std::lock_guard lock(m_state->mutex);
        m_state->consumerLink = std::move(registration);
    }

    template <typename Body>
    static QCoro::Task<> run(Writer writer, Body body)
    {
        try {
            co_await body(writer);
            writer.finish();
        } catch (...) {
            writer.fail(std::current_exception());
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace cw
