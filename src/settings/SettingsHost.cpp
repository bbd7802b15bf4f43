#include "settings/SettingsHost.h"

#include <QTimer>

namespace cw {

namespace {

// A run that fails on the next turn of the event loop unless cancelled first.
class FailingRun final : public DetectionTestRun {
public:
    explicit FailingRun(DetectionTestDone done) : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [done = std::move(done)] { done(std::nullopt); });
        m_timer->start(0);
    }
    void cancel() override { m_timer->stop(); }

private:
    std::unique_ptr<QTimer> m_timer;
};

} // namespace

std::unique_ptr<DetectionTestRun> SettingsHost::testRuviTrigger(const QString&, DetectionTestDone done)
{
    return std::make_unique<FailingRun>(std::move(done));
}

} // namespace cw
