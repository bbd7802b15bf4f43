#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cw::inference {

// Strict base64 decoding with the standard alphabet: padding required, no whitespace or line
// breaks, "=" only at the end. Returns nothing for text that breaks any of these rules.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace cw::inference
