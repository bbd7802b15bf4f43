#pragma once

#include "core/AnswerRequest.h"
#include "core/PipelineTrace.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>

namespace cw::ReasoningStreamErrors {

// Messages both answer clients end a stream with.
inline const QString malformed = QStringLiteral("Malformed reasoning stream. Retry this question.");
inline const QString incomplete =
    QStringLiteral("Reasoning stream ended without a complete answer. Check the network and retry.");

// Calls the request's progress callback, if any, and waits for it.
inline QCoro::Task<> report(const AnswerRequest::StreamProgress& progress, PipelineTrace::Stage stage)
{
    if (!progress)
        co_return;
    auto call = progress(stage, systemUptime());
    co_await call;
}

} // namespace cw::ReasoningStreamErrors
