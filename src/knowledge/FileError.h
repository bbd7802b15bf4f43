#pragma once

#include "core/SidekinError.h"

#include <QString>

namespace cw {

// A failed file operation as a user sentence, with the system's reason in our own words where
// the user can act on it: "The file “Report.pdf” could not be read (permission denied)."; the
// system's message goes to the debug log.
// `action` is the past participle ("read", "copied", "created", "removed").
SidekinError fileError(const QString& path, const QString& action, int errorNumber);

} // namespace cw
