#pragma once

#include "core/ReasoningProvider.h"
#include "support/Clock.h"

#include <memory>

namespace cw {

// The answer service of mock mode: a fixed demonstration answer (or a session's title)
// streamed word by word, one word every 12 ms of `clock`, without any network. Like every
// answer stream, one the reader cancels ends with CancelledError, never as if the answer
// were complete.
class MockReasoningProvider final : public ReasoningProvider {
public:
    explicit MockReasoningProvider(std::shared_ptr<Clock> clock = Clock::system());

    AnswerStream stream(const AnswerRequest& request) override;

    // The whole answer the stream spells out; for a session-title request, a one-line title
    // made from the conversation excerpts (titleText).
    static QString answerText(const AnswerRequest& request);
    // "Mock title — " and the first question (else the first line heard) of the excerpts,
    // cut to titleSubjectLimit characters.
    static QString titleText(const QString& namingInput);
    static constexpr int titleSubjectLimit = 48;

private:
    std::shared_ptr<Clock> m_clock;
};

} // namespace cw
