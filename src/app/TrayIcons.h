#pragma once

#include <QIcon>

namespace cw {

// The tray symbol: a waveform while listening, the waveform struck through otherwise, with a
// small blue dot while an update is available. Drawn, so it follows no icon theme.
QIcon trayIcon(bool listening, bool updateAvailable);

} // namespace cw
