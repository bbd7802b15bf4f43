#pragma once

#include "core/Speaker.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace cw {

// One transcribed utterance, the unit every live provider emits. A provider revising a
// growing utterance sends it again under the same id. Times are milliseconds on the
// provider's own timeline of the current listening run.
struct TranscriptFragment {
    QString id;
    Speaker speaker = Speaker::them;
    QString text;
    qint64 startMS = 0;
    qint64 endMS = 0;
    QDateTime receivedAt;

    bool operator==(const TranscriptFragment&) const = default;

    // Keys "id", "speaker", "text", "startMS", "endMS", "receivedAt" (ISO 8601, whole
    // seconds, UTC). All six are required when reading.
    QJsonObject toJson() const;
    static std::optional<TranscriptFragment> fromJson(const QJsonObject& object);
};

} // namespace cw
