#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace cw {

// Collects the lines of a server-sent-event stream into event payloads: the "data:" values
// of one event joined by line feeds, completed by an empty line. Event names, identifiers,
// retry hints and comments are ignored: the answer clients read an event's kind from its
// JSON. "[DONE]" is a payload like any other.
class ServerSentEvents {
public:
    // The payload of the event this line completes, if any.
    std::optional<QString> consume(QStringView line);
    // At the end of the stream: the payload of an event no empty line completed.
    std::optional<QString> finish() { return consume(QStringView()); }

private:
    QStringList m_data;
};

} // namespace cw
