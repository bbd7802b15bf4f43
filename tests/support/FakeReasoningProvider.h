#pragma once

#include "core/ReasoningProvider.h"
#include "support/Clock.h"

#include <QList>
#include <QStringList>

#include <exception>
#include <memory>

namespace cw::test {

// A scripted answer service: streams `deltas`, then ends normally, with `failure`, or not
// at all (`endless`, for time-outs and cancellation). With a clock and a delay it waits
// that long before each delta. It records every request and how each stream ended.
class FakeReasoningProvider final : public ReasoningProvider {
public:
    QStringList deltas{QStringLiteral("Hello "), QStringLiteral("world.")};
    std::exception_ptr failure;
    bool endless = false;
    std::shared_ptr<Clock> clock;
    qint64 delayMs = 0;

    AnswerStream stream(const AnswerRequest& request) override;

    // Shared so a stream still running after the provider is gone can count.
    struct Record {
        QList<AnswerRequest> requests;
        int started = 0;
        int finished = 0;  // ran to its scripted end (normal or failure)
        int cancelled = 0; // saw the reader go away
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

} // namespace cw::test
