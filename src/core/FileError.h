#pragma once

#include "core/SidekinError.h"

#include <QString>

class QFileDevice;

namespace cw {

// A failed file operation as a user sentence, with the system's reason in our own words where
// the user can act on it: "The file “Report.pdf” could not be read (permission denied)."; the
// system's message goes to the debug log.
// `action` is the past participle ("read", "copied", "created", "removed", "saved").
SidekinError fileError(const QString& path, const QString& action, int errorNumber);

// The same for a failure Qt reported on `file` (which keeps no error number): the reason only
// where Qt's error says it plainly; Qt's message goes to the debug log.
SidekinError fileError(const QString& path, const QString& action, const QFileDevice& file);

} // namespace cw
