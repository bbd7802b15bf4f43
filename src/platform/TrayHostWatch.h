#pragma once

#include <QObject>

#include <memory>

namespace cw {

// Notices a tray host (the part of a desktop panel that shows tray icons) arriving or going
// away while the program runs, so the program can say so at once instead of at its next
// unrelated change. Whether a host is there is still the tray icon's to answer. GUI thread only.
class TrayHostWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // A tray host appeared or went away (emitted after the window system has told Qt too).
    void changed();
};

// The desktop's watch: on X11 the owner of the system tray selection; elsewhere a watch that
// never fires. Needs the GUI application to exist.
std::unique_ptr<TrayHostWatch> makeTrayHostWatch();

} // namespace cw
