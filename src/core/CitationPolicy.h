#pragma once

#include <QString>

namespace cw::CitationPolicy {

// The answer text with every citation that names no supplied source removed ([S0], or a
// number above `sourceCount`), and an unfinished citation at the very end dropped so a
// half-streamed "[S1" never flashes on screen.
QString sanitized(const QString& text, int sourceCount);

} // namespace cw::CitationPolicy
