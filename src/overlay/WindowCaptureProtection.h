#pragma once

#include <QMetaType>
#include <QString>

namespace cw {

// Keeps the overlay out of screen sharing and recordings where the display server allows it,
// and says honestly what happened. Neither X11 nor Wayland lets a client keep its window out
// of another client's capture, so the outcome is `failed` (code `unsupported`) while
// exclusion is wanted and `disabled` otherwise: the user is told the panel may be recorded.
class WindowCaptureProtection {
public:
    struct Status {
        enum class Kind { disabled, failed };
        Kind kind = Kind::disabled;
        qint32 code = 0; // for failed

        static Status disabled() { return {}; }
        static Status failed(qint32 code) { return {Kind::failed, code}; }
        bool isFailed() const { return kind == Kind::failed; }
        bool operator==(const Status&) const = default;
    };

    // Failure code: the display server has no way to exclude a window from capture.
    static constexpr qint32 unsupported = 1002;

    Status apply(bool enabled);
    Status status() const { return m_status; }

    // A short English description of a status for diagnostics (shown through the text table).
    static QString describe(const Status& status);

private:
    Status m_status;
};

} // namespace cw

Q_DECLARE_METATYPE(cw::WindowCaptureProtection::Status)
