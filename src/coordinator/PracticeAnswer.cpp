#include "coordinator/AppCoordinator.h"

#include "core/SidekinError.h"

namespace cw {

AnswerStream AppCoordinator::onboardingAnswer(const QString& question)
{
    Q_UNUSED(question);
    throw SidekinError(QStringLiteral("Configure the analysis service API key in Services."));
}

} // namespace cw
