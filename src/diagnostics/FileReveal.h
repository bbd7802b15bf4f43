#pragma once

#include <QString>

namespace cw {

// Shows a saved file to the user: selected in the file manager when one answers the
// freedesktop FileManager1 interface on the session bus, else its folder opened with the
// desktop's default handler. False when neither worked. Call on the GUI thread.
bool revealFile(const QString& path);

} // namespace cw
