#pragma once

#include "support/RawEnum.h"

namespace cw {

// Background style of the overlay and windows.
enum class AppBackground { glass, frosted, white };

template <>
struct RawValues<AppBackground> {
    static constexpr std::array table{
        std::pair{AppBackground::glass, std::string_view("glass")},
        std::pair{AppBackground::frosted, std::string_view("frosted")},
        std::pair{AppBackground::white, std::string_view("white")},
    };
};

// English texts; the interface-language table supplies the Chinese ones.
QString label(AppBackground background);
QString detail(AppBackground background);

} // namespace cw
