#pragma once

#include "support/RawEnum.h"

namespace cw {

// How the conversation is held: decides whose speech the microphone carries.
enum class OperatingMode { remote, inPerson };

template <>
struct RawValues<OperatingMode> {
    static constexpr std::array table{
        std::pair{OperatingMode::remote, std::string_view("Remote Meeting")},
        std::pair{OperatingMode::inPerson, std::string_view("In-Person / Defense")},
    };
};

inline QString displayText(OperatingMode mode) { return rawValue(mode); }

} // namespace cw
