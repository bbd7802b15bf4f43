#pragma once

#include "core/AppLanguage.h"
#include "core/ListeningService.h"
#include "support/RawEnum.h"

#include <QString>

namespace cw {

// The speech situation the user picks on the guide's models page; it decides which
// speech engine the guide recommends.
enum class OnboardingSpeechScenario { mixedInterview, singleLanguage, multilingualMeeting };

template <>
struct RawValues<OnboardingSpeechScenario> {
    using S = OnboardingSpeechScenario;
    static constexpr std::array table{
        std::pair{S::mixedInterview, std::string_view("mixedInterview")},
        std::pair{S::singleLanguage, std::string_view("singleLanguage")},
        std::pair{S::multilingualMeeting, std::string_view("multilingualMeeting")},
    };
};

inline QString id(OnboardingSpeechScenario scenario) { return rawValue(scenario); }
QString title(OnboardingSpeechScenario scenario, AppLanguage language);
// The engine recommended for the situation; a single language uses the on-device
// transcriber only where the system has one.
ListeningService engine(OnboardingSpeechScenario scenario, bool appleAvailable);

} // namespace cw
