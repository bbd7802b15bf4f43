#pragma once

#include "core/AnalysisThinking.h"
#include "core/ReasoningService.h"

#include <QList>
#include <QString>

namespace cw {

// One answer model of the built-in catalogue and the thinking levels it accepts.
struct AnalysisModel {
    QString id; // lower case
    QString name;
    ReasoningService service = ReasoningService::separateOpenAI;
    QList<AnalysisThinking> modes;

    // The level the model is best used with for live answers.
    AnalysisThinking recommendedThinking() const;

    bool operator==(const AnalysisModel&) const = default;
};

} // namespace cw
