#pragma once

#include "support/RawEnum.h"

namespace cw {

// The life of one answer; the raw value is what a stored session keeps.
enum class AnswerState { queued, generating, completed, interrupted, failed };

template <>
struct RawValues<AnswerState> {
    static constexpr std::array table{
        std::pair{AnswerState::queued, std::string_view("queued")},
        std::pair{AnswerState::generating, std::string_view("generating")},
        std::pair{AnswerState::completed, std::string_view("completed")},
        std::pair{AnswerState::interrupted, std::string_view("interrupted")},
        std::pair{AnswerState::failed, std::string_view("failed")},
    };
};

} // namespace cw
