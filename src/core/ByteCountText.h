#pragma once

#include <QString>

#include <cstdint>

namespace cw {

// A file size as every window writes it: decimal units (1 MB = 1,000,000 bytes), the unit
// that keeps the number below 1,000, and about three significant digits ("999 B",
// "2.35 MB", "63.5 MB", "635 MB", "2.50 GB"), so a list of sizes reads in one form.
QString byteCountText(std::int64_t bytes);

} // namespace cw
