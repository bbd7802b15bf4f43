#pragma once

#include "support/RawEnum.h"

namespace cw {

// Who spoke. The raw values are stored in sessions and label speakers in service requests.
enum class Speaker { them, you, room };

template <>
struct RawValues<Speaker> {
    static constexpr std::array table{
        std::pair{Speaker::them, std::string_view("Them")},
        std::pair{Speaker::you, std::string_view("You")},
        std::pair{Speaker::room, std::string_view("Room")},
    };
};

// The English display text of a speaker is its raw value.
inline QString displayText(Speaker speaker) { return rawValue(speaker); }

} // namespace cw
