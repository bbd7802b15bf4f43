#include "coordinator/AppCoordinator.h"

// Entry points that belong to parts of the coordinator built elsewhere: the answer pipeline
// (answer list, question queue, automatic scheduling), retrieval warming and the update
// controller. Listening, intake, the settings
// observer and session saving call them at the points where those parts act. Until a part
// lands, its entry point does what is true without it: there is no queue, answer or update
// to act on. Each part replaces its entries here with its own file.

namespace cw {

// --- Retrieval warming ----------------------------------------------------------------------

void AppCoordinator::prepareLocalRetrieval() {}

// --- Updates --------------------------------------------------------------------------------

bool AppCoordinator::updateInstallationCommitted() const { return false; }

} // namespace cw
