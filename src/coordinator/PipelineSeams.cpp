#include "coordinator/AppCoordinator.h"

// Entry points that belong to parts of the coordinator built elsewhere: the answer pipeline
// (answer list, question queue, automatic scheduling), the question-detection gate with its
// runtime, retrieval warming and the update controller. Listening, intake, the settings
// observer and session saving call them at the points where those parts act. Until a part
// lands, its entry point does what is true without it: there is no queue, gate, answer or
// update to act on. Each part replaces its entries here with its own file.

namespace cw {

// --- Question-detection gate ----------------------------------------------------------------

void AppCoordinator::configureAutomaticTrigger(bool prepare) { Q_UNUSED(prepare); }

void AppCoordinator::forgetGateCandidate() {}

void AppCoordinator::retryGatePending() {}

void AppCoordinator::submitRuvi(Speaker speaker, const std::optional<QString>& partial)
{
    Q_UNUSED(speaker);
    Q_UNUSED(partial);
}

void AppCoordinator::recordSpeechForGate(bool active, Speaker speaker)
{
    Q_UNUSED(active);
    Q_UNUSED(speaker);
}

void AppCoordinator::resetRuviGate() {}

void AppCoordinator::beginGateDiagnostics() {}

// Without the runtime manager nothing here can score questions.
bool AppCoordinator::questionDetectionSupported() const { return false; }

// --- Updates --------------------------------------------------------------------------------

bool AppCoordinator::updateInstallationCommitted() const { return false; }

} // namespace cw
