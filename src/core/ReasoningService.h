#pragma once

#include "support/RawEnum.h"

namespace cw {

// The answer service. The raw value is the case name.
enum class ReasoningService { sharedOpenAI, separateOpenAI, deepSeek, qwen, glm, kimi, compatible };

template <>
struct RawValues<ReasoningService> {
    using R = ReasoningService;
    static constexpr std::array table{
        std::pair{R::sharedOpenAI, std::string_view("sharedOpenAI")},
        std::pair{R::separateOpenAI, std::string_view("separateOpenAI")},
        std::pair{R::deepSeek, std::string_view("deepSeek")},
        std::pair{R::qwen, std::string_view("qwen")},
        std::pair{R::glm, std::string_view("glm")},
        std::pair{R::kimi, std::string_view("kimi")},
        std::pair{R::compatible, std::string_view("compatible")},
    };
};

// Both OpenAI services share the OpenAI models and the Responses interface.
inline bool isOpenAI(ReasoningService service)
{
    return service == ReasoningService::sharedOpenAI || service == ReasoningService::separateOpenAI;
}

} // namespace cw
