#pragma once

#include <QString>
#include <QUuid>

namespace cw {

// The session operations the history window asks of the application rather than doing
// itself: a rename supersedes any automatic naming still running, and a new automatic title
// is started by whoever owns the naming tasks. The application passes its coordinator;
// tests pass a fake.
class HistoryActions {
public:
    virtual ~HistoryActions() = default;
    virtual void renameSession(const QUuid& id, const QString& title) = 0;
    virtual void regenerateSessionTitle(const QUuid& id) = 0;
};

} // namespace cw
