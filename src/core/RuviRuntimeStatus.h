#pragma once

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

} // namespace cw
