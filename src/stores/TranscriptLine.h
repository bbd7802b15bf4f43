#pragma once

#include "core/Speaker.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace cw {

// One line of the live transcript: consecutive utterances of one speaker merged together.
// The id stays while fragments join the line or are revised; `at` is when the line began.
struct TranscriptLine {
    QUuid id;
    Speaker speaker = Speaker::them;
    QDateTime at;
    QString content;

    bool operator==(const TranscriptLine&) const = default;

    // `at` in the local time zone as "HH:mm".
    QString clock() const;
};

} // namespace cw

Q_DECLARE_TYPEINFO(cw::TranscriptLine, Q_RELOCATABLE_TYPE);
