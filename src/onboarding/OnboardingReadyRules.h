#pragma once

#include "core/OnboardingState.h"

#include <QList>
#include <QString>

#include <functional>

namespace cw {

class OnboardingAnswerHost;
class OnboardingHost;
class OnboardingPermissions;

// What the ready page shows, without widgets: one row per capability with its detail text,
// whether it is ready and the step that fixes it, and the state of the page's buttons.
namespace OnboardingReadyRules {

struct Row {
    QString objectName;
    QString title;
    QString detail;
    bool ready = false;
    OnboardingStep step = OnboardingStep::models;
};

struct Sources {
    const OnboardingHost& guide;
    const OnboardingAnswerHost& answer;
    const OnboardingPermissions& permissions;
};

bool speechReady(const Sources& sources);
bool permissionsReady(const Sources& sources);
QString speechDetail(const Sources& sources);
QString answerDetail(const Sources& sources);
QString knowledgeDetail(const Sources& sources);
QString automaticDetail(const Sources& sources);
QList<Row> rows(const Sources& sources);

bool showsDownload(const Sources& sources);
// Why downloads this setup needs have failed, one line per model ("name: reason", the reason
// in the interface language); empty while none has. The download button's outcome.
QString downloadFailure(const Sources& sources);
bool downloadEnabled(const Sources& sources);
bool showsStart(const Sources& sources);
bool startEnabled(const Sources& sources);
QString startTitle(const Sources& sources);
// Empty when no caption shows.
QString costCaption(const Sources& sources);

} // namespace OnboardingReadyRules

} // namespace cw
