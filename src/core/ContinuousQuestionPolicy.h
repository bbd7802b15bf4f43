#pragma once

#include "support/RawEnum.h"

namespace cw {

// How the question queue combines consecutive questions of one speaker (a user setting).
enum class ContinuousQuestionPolicy { fast, smart, complete };

template <>
struct RawValues<ContinuousQuestionPolicy> {
    static constexpr std::array table{
        std::pair{ContinuousQuestionPolicy::fast, std::string_view("fast")},
        std::pair{ContinuousQuestionPolicy::smart, std::string_view("smart")},
        std::pair{ContinuousQuestionPolicy::complete, std::string_view("complete")},
    };
};

// The identifier of a policy in pickers is its raw value.
inline QString id(ContinuousQuestionPolicy policy) { return rawValue(policy); }

// English label, shown through the interface-language table.
inline QString label(ContinuousQuestionPolicy policy)
{
    switch (policy) {
    case ContinuousQuestionPolicy::fast: return QStringLiteral("Fast response");
    case ContinuousQuestionPolicy::smart: return QStringLiteral("Smart merging");
    case ContinuousQuestionPolicy::complete: return QStringLiteral("Complete question first");
    }
    return {};
}

} // namespace cw
