#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace cw {

// Shortcuts taken for the whole desktop: their key presses reach us whatever window has the
// keyboard focus. GUI thread only.
class GlobalKeyGrabber : public QObject {
    Q_OBJECT

public:
    // grab() statuses besides 0 (taken) and the window system's own error codes (on X11 the
    // X error code: BadAccess, 10, when another program already holds the combination).
    static constexpr int unavailable = -1; // this session gives no desktop-wide shortcuts
    static constexpr int unknownKey = -2;  // the keyboard has no key at that place

    using QObject::QObject;

    // Takes the key at `positionName` (an XKB key name, see KeyboardLayout) pressed with
    // exactly `modifiers` (Control, Alt, Shift, Meta), whatever lock keys are on. Presses
    // of it arrive as activated(id). Returns 0 when it was taken, else a status above.
    virtual int grab(int id, const QString& positionName, Qt::KeyboardModifiers modifiers) = 0;

    // Gives back every combination taken.
    virtual void releaseAll() = 0;

    // Why shortcuts cannot be taken in this session (for the log); nullopt where they can.
    virtual std::optional<QString> unavailableReason() const = 0;

Q_SIGNALS:
    void activated(int id);
};

// The desktop's grabber. Needs the GUI application to exist.
std::unique_ptr<GlobalKeyGrabber> makeGlobalKeyGrabber();

} // namespace cw
