#pragma once

#include "stores/SessionAnswer.h"
#include "support/RawEnum.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace cw {

// One entry of a stored session's time-ordered view: a transcript line, or an answer's
// question or reply. Built on demand from a record, never stored.
struct SessionEvent {
    enum class Kind { room, nearby, own, question, answer };

    QString id; // "speech-<line UUID>", "question-<answer UUID>" or "answer-<answer UUID>"
    QDateTime at;
    Kind kind = Kind::nearby;
    QString content;
    std::optional<SessionAnswer> answer; // present for question and reply events
    QStringList sourceIDs;               // the fragments behind a transcript event

    bool operator==(const SessionEvent&) const = default;

    // The event's label: English when `english`, Chinese otherwise.
    QString role(bool english) const;
    // The event as text for copying and exports.
    QString exported(bool markdown, bool english) const;
};

template <>
struct RawValues<SessionEvent::Kind> {
    using K = SessionEvent::Kind;
    static constexpr std::array table{
        std::pair{K::room, std::string_view("room")},
        std::pair{K::nearby, std::string_view("nearby")},
        std::pair{K::own, std::string_view("own")},
        std::pair{K::question, std::string_view("question")},
        std::pair{K::answer, std::string_view("answer")},
    };
};

} // namespace cw
