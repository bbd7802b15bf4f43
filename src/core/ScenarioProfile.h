#pragma once

#include "support/RawEnum.h"

namespace cw {

// The kind of conversation; picks the style instruction of answers and live sessions.
enum class ScenarioProfile { interview, meeting, defense };

template <>
struct RawValues<ScenarioProfile> {
    static constexpr std::array table{
        std::pair{ScenarioProfile::interview, std::string_view("Interview")},
        std::pair{ScenarioProfile::meeting, std::string_view("Meeting")},
        std::pair{ScenarioProfile::defense, std::string_view("Academic Defense")},
    };
};

inline QString displayText(ScenarioProfile scenario) { return rawValue(scenario); }

QString instructions(ScenarioProfile scenario);

} // namespace cw
