#pragma once

#include "support/RawEnum.h"

namespace cw {

// How far a speech or knowledge engine has come: nothing started, loading, usable, or
// failed. Shown by the setup guide's summary.
enum class CapabilityRuntimeState { idle, loading, ready, failed };

template <>
struct RawValues<CapabilityRuntimeState> {
    static constexpr std::array table{
        std::pair{CapabilityRuntimeState::idle, std::string_view("idle")},
        std::pair{CapabilityRuntimeState::loading, std::string_view("loading")},
        std::pair{CapabilityRuntimeState::ready, std::string_view("ready")},
        std::pair{CapabilityRuntimeState::failed, std::string_view("failed")},
    };
};

} // namespace cw
