#pragma once

#include "history/HistoryActions.h"

#include <QPointer>

namespace cw {

class AppCoordinator;

// The history window's session operations, done by the coordinator that owns the naming tasks.
class CoordinatorHistoryActions final : public HistoryActions {
public:
    explicit CoordinatorHistoryActions(AppCoordinator& coordinator);

    void renameSession(const QUuid& id, const QString& title) override;
    void regenerateSessionTitle(const QUuid& id) override;

private:
    QPointer<AppCoordinator> m_coordinator;
};

} // namespace cw
