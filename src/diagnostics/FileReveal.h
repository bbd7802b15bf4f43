#pragma once

#include <QString>

namespace cw {

// How long the file manager may take to answer before the file counts as not shown.
inline constexpr int revealTimeoutMs = 5000;

// Shows a saved file to the user: selected in the file manager when one answers the
// freedesktop FileManager1 interface on the session bus (and confirms it), else its folder
// opened with the desktop's default handler. True only when one of them succeeded; false
// also when the file manager did not answer in time. Blocks up to revealTimeoutMs. Call on
// the GUI thread.
bool revealFile(const QString& path);

} // namespace cw
