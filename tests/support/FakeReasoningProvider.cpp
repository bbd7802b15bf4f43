/*
 * Fakes a streaming answer service. stream() records the request, then starts a coroutine that
 * captures copies of the script fields, so changing them later leaves running streams alone. The
 * shared Record lets a stream that outlives the provider still count.
 */
#include "FakeReasoningProvider.h"

namespace cw::test {

namespace {

// Completes only when the token is cancelled.
QCoro::Task<> untilCancelled(CancelToken token)
{
    // await_ready skips suspension when already cancelled. Otherwise the registration resumes the
    // coroutine on cancel, and await_resume drops it.
    struct Awaiter {
        CancelToken token;
        CancelToken::Registration registration{};
        bool await_ready() const { return token.isCancelled(); }
        void await_suspend(std::coroutine_handle<> handle)
        {
            registration = token.onCancel([handle] { handle.resume(); });
        }
        void await_resume() { registration.reset(); }
    };
    Awaiter awaiter{token};
    co_await std::move(awaiter);
}

} // namespace

AnswerStream FakeReasoningProvider::stream(const AnswerRequest& request)
{
    record->requests.append(request);
    ++record->started;
    return AnswerStream::start([deltas = deltas, failure = failure, endless = endless, clock = clock,
                                delayMs = delayMs, record = record](AnswerStream::Writer out) -> QCoro::Task<> {
        for (const QString& delta : deltas) {
            if (clock && delayMs > 0)
                co_await clock->sleep(delayMs, out.token());
            // Checked before each delta, after any wait, so a cancelled reader gets no more deltas
            // and the stream counts as cancelled, not finished.
            if (out.token().isCancelled()) {
                ++record->cancelled;
                co_return;
            }
            out.yield(delta);
        }
        if (endless) {
            co_await untilCancelled(out.token());
            ++record->cancelled;
            co_return;
        }
        // Counted before the failure is thrown, so a failing stream also counts as finished.
        ++record->finished;
        if (failure)
            std::rethrow_exception(failure);
    });
}

} // namespace cw::test
