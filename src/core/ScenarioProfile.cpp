/*
 * Maps each scenario to the English style instruction given with it: interview answers use
 * personal facts only when asked, meeting answers put decisions and next actions first, and
 * defense answers put methods and limitations first.
 */
#include "core/ScenarioProfile.h"

namespace cw {

QString instructions(ScenarioProfile scenario)
{
    switch (scenario) {
    case ScenarioProfile::interview:
        return QStringLiteral(
            "Give a concise, natural spoken interview answer. Use the user's documented experience only when "
            "the question asks for or requires personal facts. For general or hypothetical questions, answer "
            "directly without forcing a connection to their experience; never invent achievements.");
    case ScenarioProfile::meeting:
        return QStringLiteral(
            "Prioritize decisions, exact facts, tradeoffs and next actions. Keep the response brief and practical.");
    case ScenarioProfile::defense:
        return QStringLiteral("Explain methods and assumptions precisely. Include sample sizes, limitations and "
                              "alternative explanations when supported.");
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer,
    // which gets an empty instruction.
    return {};
}

} // namespace cw
