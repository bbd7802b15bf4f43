#pragma once

#include <QString>

namespace cw::manual_question {

// A question the user types (in the panel, or the setup guide's practice question) is refused
// above this many characters, with this sentence.
inline constexpr int limit = 8000;
inline const QString tooLong = QStringLiteral("Keep a manual question under 8,000 characters.");

} // namespace cw::manual_question
