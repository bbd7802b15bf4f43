#pragma once

#include "core/AppLanguage.h"
#include "core/ListeningService.h"

#include <QString>

namespace cw {

// The state of the question-detection (Ruvi) runtime as the setup guide reads it; the
// runtime's manager publishes the same seven states. `unsupported` where the runtime
// cannot run at all (Linux).
enum class RuviRuntimeStatus { unsupported, notInstalled, installed, installing, loading, ready, failed };

// Installing or loading.
constexpr bool isBusy(RuviRuntimeStatus status)
{
    return status == RuviRuntimeStatus::installing || status == RuviRuntimeStatus::loading;
}

// Whether automatic answers can be turned on: the cloud speech service detects questions
// itself; every other service needs the local question model, which some computers cannot
// run. Where they cannot, every window shows them the same way: off, disabled, with
// `automaticAnswersUnavailableReason`.
constexpr bool automaticAnswersAvailable(bool ruviSupported, ListeningService service)
{
    return service == ListeningService::openAI || ruviSupported;
}

// Why automatic answers are off on this computer: "Unavailable on this computer".
QString automaticAnswersUnavailableReason(AppLanguage language);

} // namespace cw
