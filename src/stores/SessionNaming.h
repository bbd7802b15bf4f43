#pragma once

#include <QString>

#include <optional>

namespace cw {

// Short titles for saved sessions: the request to the answer service, the streamed reply
// under a time-out, and the cleaning that both generated and typed titles go through.
namespace SessionNaming {

inline constexpr int titleLimit = 80;

// The title without surrounding white space, quotation marks, "#", "`" and spaces;
// nullopt when nothing is left, it spans lines, or it is longer than 80 characters.
std::optional<QString> clean(const QString& text);

} // namespace SessionNaming

} // namespace cw
