/*
 * Forwards the history window's rename and retitle requests to the coordinator, and drops them
 * once that coordinator has been destroyed.
 */
#include "app/CoordinatorHistoryActions.h"

#include "coordinator/AppCoordinator.h"

namespace cw {

CoordinatorHistoryActions::CoordinatorHistoryActions(AppCoordinator& coordinator) : m_coordinator(&coordinator) {}

void CoordinatorHistoryActions::renameSession(const QUuid& id, const QString& title)
{
    // The QPointer turns null when the coordinator is destroyed, so a late request is silently
    // dropped.
    if (m_coordinator)
        m_coordinator->renameSession(id, title);
}

void CoordinatorHistoryActions::regenerateSessionTitle(const QUuid& id)
{
    if (m_coordinator)
        m_coordinator->regenerateSessionTitle(id);
}

} // namespace cw
