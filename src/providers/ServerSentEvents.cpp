/*
 * Collects the data values of one server-sent event line by line, and hands back their joined
 * payload when an empty line ends the event.
 */
#include "providers/ServerSentEvents.h"

namespace cw {

std::optional<QString> ServerSentEvents::consume(QStringView line)
{
    if (line.isEmpty()) {
        if (m_data.isEmpty())
            return std::nullopt;
        QString payload = m_data.size() == 1 ? std::move(m_data.front()) : m_data.join(QLatin1Char('\n'));
        m_data.clear();
        return payload;
    }
    if (!line.startsWith(QLatin1String("data:")))
        return std::nullopt;
    // Only one space after the colon is dropped: "data:  x" keeps " x".
    QStringView value = line.mid(5);
    if (value.startsWith(QLatin1Char(' ')))
        value = value.mid(1);
    m_data.append(value.toString());
    return std::nullopt;
}

} // namespace cw
