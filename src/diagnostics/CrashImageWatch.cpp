/*
 * Calls crash::refreshImages() once right away, then again on each tick of a coarse repeating
 * timer that the watch owns.
 */
#include "diagnostics/CrashImageWatch.h"

#include "support/CrashRecorder.h"

namespace cw {

CrashImageWatch::CrashImageWatch(QObject* parent) : QObject(parent)
{
    crash::refreshImages();
    m_timer.setInterval(intervalMs);
    m_timer.setTimerType(Qt::VeryCoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, [] { crash::refreshImages(); });
    m_timer.start();
}

} // namespace cw
