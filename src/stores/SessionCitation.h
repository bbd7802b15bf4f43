#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace cw {

// One piece of evidence an answer cited, as a stored session keeps it.
struct SessionCitation {
    qint64 index = 0;          // the source number the answer cites, "[S<index>]"
    QString documentID;
    QString documentName;
    std::optional<qint64> page;
    qint64 ordinal = 0;        // position of the passage in its document, from 0
    QString excerpt;

    bool operator==(const SessionCitation&) const = default;

    qint64 id() const { return index; }

    // "[S2] Handbook · p.14 · 3"; without a page "[S2] Handbook · 3" (ordinal shown from 1).
    QString label() const;

    QJsonObject toJson() const;
    static std::optional<SessionCitation> fromJson(const QJsonObject& object);
};

} // namespace cw
