#pragma once

#include <QString>

namespace cw::manual_question {

// A question the user types (in the panel, or the setup guide's practice question) is refused
// above this many characters, with this sentence.
inline constexpr int limit = 8000;
inline const QString tooLong = QStringLiteral("Keep a manual question under 8,000 characters.");
// A question asked while listening starts or stops with no session write to wait behind, and
// one asked while the program quits, are not taken: the sentence says why, the text stays.
inline const QString duringChange = QStringLiteral("Listening is starting or stopping. Ask again in a moment.");
inline const QString quitting = QStringLiteral("Cuewright is quitting and takes no more questions.");

} // namespace cw::manual_question
