#pragma once

#include "core/SidekinError.h"

#include <QString>

namespace cw {

// The operating system's own error for a file operation, as a user sentence:
// "The file “Report.pdf” could not be read (Permission denied)."
// `action` is the past participle ("read", "copied", "created", "removed").
SidekinError fileError(const QString& path, const QString& action, int errorNumber);

} // namespace cw
