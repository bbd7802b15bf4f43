/*
 * Records uptime marks for pipeline stages against an origin and reports them as elapsed
 * milliseconds in log lines.
 */
#include "core/PipelineTrace.h"

#include "support/Clock.h"
#include "support/Uuid.h"

#include <cmath>

namespace cw {

PipelineTrace::PipelineTrace() : PipelineTrace(QUuid::createUuid()) {}

PipelineTrace::PipelineTrace(QUuid id, std::optional<double> origin)
    : m_id(id), m_origin(origin.value_or(systemUptime()))
{
}

void PipelineTrace::mark(Stage stage, std::optional<double> at) { m_times[stage] = at.value_or(systemUptime()); }

std::optional<qint64> PipelineTrace::milliseconds(Stage stage) const
{
    const auto it = m_times.find(stage);
    if (it == m_times.end())
        return std::nullopt;
    // E.g. origin 10.0 and a mark at 10.2567 give trunc(256.7) = 256; a mark before the origin
    // gives a negative value.
    return qint64(std::trunc((it->second - m_origin) * 1000.0));
}

QString PipelineTrace::logLine(Stage stage) const
{
    const auto it = m_times.find(stage);
    // An unmarked stage logs elapsed_ms=-1 with the origin's uptime.
    const double uptime = it == m_times.end() ? m_origin : it->second;
    return QStringLiteral("pipeline trace=%1 stage=%2 elapsed_ms=%3 uptime_ms=%4")
        .arg(uuidText(m_id), rawValue(stage))
        .arg(milliseconds(stage).value_or(-1))
        .arg(qint64(std::trunc(uptime * 1000.0)));
}

} // namespace cw
