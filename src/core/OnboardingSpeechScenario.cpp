/*
 * Gives each speech scenario its guide title and recommended listening engine;
 * multilingualMeeting, and any value the switches do not list, falls through to the closing
 * return.
 */
#include "core/OnboardingSpeechScenario.h"

#include "core/ServiceGuide.h"

namespace cw {

QString title(OnboardingSpeechScenario scenario, AppLanguage language)
{
    switch (scenario) {
    case OnboardingSpeechScenario::mixedInterview:
        return ServiceGuide::text(QStringLiteral("Chinese + English"), QStringLiteral("中英混合"), language);
    case OnboardingSpeechScenario::singleLanguage:
        return ServiceGuide::text(QStringLiteral("One language"), QStringLiteral("单语言"), language);
    case OnboardingSpeechScenario::multilingualMeeting:
        break;
    }
    return ServiceGuide::text(QStringLiteral("More languages"), QStringLiteral("更多语言"), language);
}

ListeningService engine(OnboardingSpeechScenario scenario, bool appleAvailable)
{
    switch (scenario) {
    case OnboardingSpeechScenario::mixedInterview: return ListeningService::zipformer;
    case OnboardingSpeechScenario::singleLanguage:
        return appleAvailable ? ListeningService::apple : ListeningService::zipformer;
    // Multilingual meetings, like any value not listed, get the OpenAI engine, whatever the system
    // offers.
    case OnboardingSpeechScenario::multilingualMeeting: break;
    }
    return ListeningService::openAI;
}

} // namespace cw
