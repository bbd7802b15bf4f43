#pragma once

#include "core/AppLanguage.h"
#include "core/ContinuousQuestionPolicy.h"
#include "core/ListeningService.h"
#include "detection/RuviRuntimeManager.h"

#include <QColor>
#include <QString>

#include <optional>

namespace cw {

// What the answer-trigger settings show of the question-detection runtime. The default is
// a machine that cannot run it.
struct KibRuntimeSnapshot {
    using State = RuviRuntimeManager::State;

    State state = State::unsupported;
    std::optional<double> progress;
    std::optional<double> transferProgress;
    QString transferStatus;
    bool installed = false;

    bool busy() const { return state == State::installing || state == State::loading; }
    // The manager's published values.
    static KibRuntimeSnapshot of(const RuviRuntimeManager& manager);
};

// What the answer-trigger settings enable and say, without widgets.
namespace kibsettings {

struct StatusLine {
    QString title;
    QString icon;
    QColor color;
};

// Listening, changing the listening state or running a detection test.
bool locked(bool running, bool transitioning, bool testing);
// The model scores live speech right now: ready, listening, automatic answers on and a
// local speech engine (the cloud live service decides its own triggers).
bool running(KibRuntimeSnapshot::State state, bool listening, bool automatic, ListeningService service);
// Automatic answers can work at all: the cloud live service triggers them itself; local
// engines need the question-detection runtime, which some machines cannot run. Where they
// cannot, the switch shows off and cannot be turned on (the stored choice is kept).
bool automaticAvailable(KibRuntimeSnapshot::State state, ListeningService service);
// "Ruvi · " and the state's title, its symbol and colour.
StatusLine status(KibRuntimeSnapshot::State state, bool running, AppLanguage language);
QString modelActionTitle(const KibRuntimeSnapshot& runtime, AppLanguage language);
bool primaryEnabled(const KibRuntimeSnapshot& runtime, bool locked);
bool checkEnabled(const KibRuntimeSnapshot& runtime, bool locked);
bool deleteEnabled(const KibRuntimeSnapshot& runtime, bool locked);
// The progress bar's fraction: the transfer's, else the preparation's; none: indeterminate.
std::optional<double> progressValue(const KibRuntimeSnapshot& runtime);
QString policyDescription(ContinuousQuestionPolicy policy, AppLanguage language);
// The slider's stop for a stored threshold, 0 (low) to 4 (high).
int sliderStop(double threshold);
// The threshold a slider value stores: none for a value that is not finite or, rounded
// half away from zero, falls outside the five stops.
std::optional<double> thresholdForStop(double value);

} // namespace kibsettings

} // namespace cw
