#pragma once

#include "core/AnswerRequest.h"
#include "core/ReasoningProvider.h"
#include "stores/SessionRecord.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace cw {

// Short titles for saved sessions: the request to the answer service, the streamed reply
// under a time-out, and the cleaning that both generated and typed titles go through.
namespace SessionNaming {

inline constexpr int titleLimit = 80;
// A reply longer than this is not a title: reading stops there.
inline constexpr int replyLimit = 400;
inline constexpr quint64 defaultTimeoutNanoseconds = 30'000'000'000ULL;

// The title request for the record's naming digest.
AnswerRequest request(const SessionRecord& record);

// Streams a title from `provider` and returns it cleaned. Throws SidekinError "Invalid
// session title." for an unusable reply, the provider's own error, or CancelledError when
// the time-out passed or `caller` was cancelled first; text gathered before a time-out is
// never returned as a title.
QCoro::Task<QString> generate(SessionRecord record, std::shared_ptr<ReasoningProvider> provider,
                              quint64 timeoutNanoseconds = defaultTimeoutNanoseconds,
                              std::shared_ptr<Clock> clock = Clock::system(), CancelToken caller = {});

// The title without surrounding white space, quotation marks, "#", "`" and spaces;
// nullopt when nothing is left, it spans lines, or it is longer than 80 characters.
std::optional<QString> clean(const QString& text);

} // namespace SessionNaming

} // namespace cw
