#pragma once

#include <QObject>

#include <optional>

namespace cw {

// Whether fades, springs and animated numbers run. The desktop decides by default (the GNOME
// setting org.gnome.desktop.interface enable-animations, read through GIO when its schema is
// installed; animations stay on when it is not); the app may override it either way.
class MotionPreference : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    static MotionPreference& shared();

    bool reduceMotion() const;
    // The desktop's answer as last read: nullopt when the schema or key is missing.
    std::optional<bool> desktopReducesMotion() const { return m_desktop; }
    std::optional<bool> appOverride() const { return m_override; }

    // nullopt follows the desktop again.
    void setOverride(std::optional<bool> reduceMotion);
    // Reads the desktop setting again (e.g. after the user changed it).
    void refresh();

    // The desktop setting without the cache: never aborts, whatever the schema state.
    static std::optional<bool> readDesktopSetting();
    // The same, from the compiled schemas of one folder only (for tests and diagnostics).
    static std::optional<bool> readDesktopSetting(const QString& schemaDirectory);

Q_SIGNALS:
    void reduceMotionChanged(bool reduceMotion);

private:
    MotionPreference();
    void update(std::optional<bool> desktop, std::optional<bool> override);

    std::optional<bool> m_desktop;
    std::optional<bool> m_override;
};

} // namespace cw
