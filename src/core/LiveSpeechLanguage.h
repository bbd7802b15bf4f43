#pragma once

#include "support/RawEnum.h"

#include <optional>

namespace cw {

// The language the cloud live transcription should expect.
enum class LiveSpeechLanguage { chinese, english, mixed, unrestricted };

template <>
struct RawValues<LiveSpeechLanguage> {
    static constexpr std::array table{
        std::pair{LiveSpeechLanguage::chinese, std::string_view("chinese")},
        std::pair{LiveSpeechLanguage::english, std::string_view("english")},
        std::pair{LiveSpeechLanguage::mixed, std::string_view("mixed")},
        std::pair{LiveSpeechLanguage::unrestricted, std::string_view("unrestricted")},
    };
};

// The instruction sent to the live session; none at all for `unrestricted`.
std::optional<QString> instruction(LiveSpeechLanguage language);

} // namespace cw
