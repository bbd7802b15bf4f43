#pragma once

#include "core/AnswerRequest.h"
#include "support/AsyncStream.h"

#include <QString>

namespace cw {

// The text deltas of one answer: each element is appended to what came before.
using AnswerStream = AsyncStream<QString>;

// An answer service: the Responses client, the chat-completions client, the mock.
//
// stream() returns at once; the work runs immediately in a task of its own (started with
// AnswerStream::start), one request per call, and never waits for the reader. It pushes
// each delta with writer.yield(), returns from its body when the answer is complete, and
// throws to end the stream with an error (ServiceHTTPFailure or SidekinError; the reader
// gets it from next() after the deltas pushed before it). When the reader stops (destroys
// the stream, calls cancel(), or the token given to cancelOn() is cancelled),
// writer.token() is cancelled: abort the request there. An implementation keeps no state
// between calls, copies what its task needs (the provider object may be gone before the
// stream ends) and calls request.onStreamProgress, awaiting it, from its task.
//
// g++ 12 pitfalls met while building this: name an awaiter before awaiting it
// (`Awaiter a{...}; co_await std::move(a);`) instead of `co_await Awaiter{...}`, which
// destroys the temporary twice; and QCoro::waitFor never returns when the awaited task
// throws, so tests catch inside a coroutine.
class ReasoningProvider {
public:
    virtual ~ReasoningProvider() = default;
    virtual AnswerStream stream(const AnswerRequest& request) = 0;
};

} // namespace cw
