#pragma once

#include "stores/SessionCitation.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace cw {

// One answer of a stored session: the question, the reply as streamed, how it ended and
// the evidence it cited.
struct SessionAnswer {
    QUuid id;
    QUuid questionID;
    bool automatic = false; // started for a recognised question, not by the user
    QDateTime createdAt;
    std::optional<QDateTime> answeredAt;  // first non-empty text
    std::optional<QDateTime> completedAt;
    QString question;
    QString text;
    QString state; // AnswerState raw value when saved; kept as read, whatever it holds
    std::optional<QString> warning;
    std::optional<QString> error;
    QList<SessionCitation> sources;
    std::optional<QString> sourceFragmentID; // the transcript fragment the question came from

    bool operator==(const SessionAnswer&) const = default;

    QJsonObject toJson() const;
    static std::optional<SessionAnswer> fromJson(const QJsonObject& object);
};

} // namespace cw
