/*
 * Names the stages of the question pipeline and pairs each with the status text the user sees for
 * it, which displayText looks up through the table.
 */
#pragma once

#include "support/RawEnum.h"

namespace cw {

// Where the question pipeline stands. The raw values are the status texts the user sees.
enum class QuestionPhase { listening, forming, complete, working, followUp, duplicate, answered, waiting };

template <>
struct RawValues<QuestionPhase> {
    // Each phase appears exactly once. The string is what the user reads, so rewording an entry
    // changes the shown status and nothing else here.
    static constexpr std::array table{
        std::pair{QuestionPhase::listening, std::string_view("Listening")},
        std::pair{QuestionPhase::forming, std::string_view("Possible question forming")},
        std::pair{QuestionPhase::complete, std::string_view("Question ready")},
        std::pair{QuestionPhase::working, std::string_view("Assistance in progress")},
        std::pair{QuestionPhase::followUp, std::string_view("Follow-up question")},
        std::pair{QuestionPhase::duplicate, std::string_view("Already handled")},
        std::pair{QuestionPhase::answered, std::string_view("User has already answered")},
        std::pair{QuestionPhase::waiting, std::string_view("Waiting for complete context")},
    };
};

// Goes through rawValue, so the result is whichever text the table above pairs with the phase.
inline QString displayText(QuestionPhase phase) { return rawValue(phase); }

} // namespace cw
