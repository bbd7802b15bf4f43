#include "coordinator/AppCoordinator.h"

// The update controller belongs to the application shell; the coordinator only asks it
// whether an installation is committed.

namespace cw {

// --- Updates --------------------------------------------------------------------------------

bool AppCoordinator::updateInstallationCommitted() const
{
    return isUpdateInstallationCommitted && isUpdateInstallationCommitted();
}

} // namespace cw
