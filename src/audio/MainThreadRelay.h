#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>

namespace cw {

// Carries calls from a capture thread to the thread of a QObject, and drops them once
// the object has detached (before it is destroyed), so a late notice never reaches it.
class MainThreadRelay {
public:
    explicit MainThreadRelay(QObject* target) : m_target(target) {}

    // Any thread. The call runs later on the target's thread, if the target still exists.
    void post(std::function<void()> call)
    {
        std::lock_guard lock(m_mutex);
        if (m_target)
            QMetaObject::invokeMethod(m_target, std::move(call), Qt::QueuedConnection);
    }

    // The target's thread, from its destructor.
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_target = nullptr;
    }

private:
    std::mutex m_mutex;
    QObject* m_target;
};

} // namespace cw
