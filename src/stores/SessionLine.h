#pragma once

#include "core/Speaker.h"
#include "stores/TranscriptLine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace cw {

// One transcript line of a stored session.
struct SessionLine {
    QUuid id; // the live transcript line it was taken from
    Speaker speaker = Speaker::them;
    QDateTime at;
    QString content;
    std::optional<QStringList> fragmentIDs; // absent in older records

    bool operator==(const SessionLine&) const = default;

    static SessionLine from(const TranscriptLine& line, const QStringList& fragmentIDs);

    // The time alone, in the locale's short time style.
    QString clock() const;

    QJsonObject toJson() const;
    static std::optional<SessionLine> fromJson(const QJsonObject& object);
};

} // namespace cw
