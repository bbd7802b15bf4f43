#pragma once

#include <QStringView>

#include <optional>

namespace cw {

// The number inside a citation marker "[S12]": plain ASCII decimal digits that fit a signed
// 64-bit integer; anything else (other scripts' digits, overflow) is not a number.
std::optional<qint64> parseCitationNumber(QStringView digits);

} // namespace cw
