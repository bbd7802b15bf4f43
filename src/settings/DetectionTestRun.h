#pragma once

#include "core/RuviTriggerController.h"

#include <functional>
#include <optional>

namespace cw {

// One detection test; cancelling it means its outcome is never reported. Cancelling a run
// that has already reported is harmless.
class DetectionTestRun {
public:
    virtual ~DetectionTestRun() = default;
    virtual void cancel() = 0;
};

// A test's outcome: a result, or nullopt for a failure; a cancelled run reports nothing.
using DetectionTestDone = std::function<void(std::optional<RuviDiagnosticResult>)>;

} // namespace cw
