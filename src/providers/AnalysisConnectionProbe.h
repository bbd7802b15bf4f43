#pragma once

#include "core/AnswerRequest.h"
#include "core/ReasoningProvider.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace cw {

// The answer service's connection test: one tiny question whose whole answer must arrive,
// with some text in it, within the limit.
namespace AnalysisConnectionProbe {

inline const QString question = QStringLiteral("Reply with OK to this connection test.");
inline const QString noTextMessage = QStringLiteral("The service returned no text. Check the model and retry.");
inline const QString timedOutMessage = QStringLiteral("Connection test timed out. Check the network and retry.");
inline constexpr qint64 limitMs = 30000;

AnswerRequest request();

// Returns when the service answered with text; otherwise throws the stream's own error,
// SidekinError(noTextMessage) or SidekinError(timedOutMessage). Cancelling `token`
// throws CancelledError. The stream is given up as soon as the outcome is known.
QCoro::Task<> run(std::shared_ptr<ReasoningProvider> provider, std::shared_ptr<Clock> clock = Clock::system(),
                  qint64 limit = limitMs, CancelToken token = {});

} // namespace AnalysisConnectionProbe

} // namespace cw
