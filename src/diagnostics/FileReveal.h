#pragma once

#include <QString>

#include <functional>

class QObject;

namespace cw {

// How long the file manager may take to answer before the file counts as not shown.
inline constexpr int revealTimeoutMs = 5000;

// Shows a saved file to the user: selected in the file manager when one answers the
// freedesktop FileManager1 interface on the session bus, else its folder opened with the
// desktop's default handler. Returns at once; `done` follows on the GUI thread with true once
// the file manager confirmed or the folder was opened, false when that failed or the file
// manager gave no answer within `timeoutMs` (it may still show the file then, so the folder is
// not opened as well). `context` (not null) gone first: `done` is never called. GUI thread only.
void revealFile(const QString& path, QObject* context, std::function<void(bool shown)> done,
                int timeoutMs = revealTimeoutMs);

} // namespace cw
