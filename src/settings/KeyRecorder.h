#pragma once

#include "core/AppLanguage.h"
#include "hotkeys/HotkeyCombo.h"

#include <QPushButton>

#include <functional>
#include <optional>

namespace cw {

class KeyboardLayout;

// The field in which the user presses a new global shortcut. A click starts recording; the
// next key with Shift, Control, Alt or Super is offered to `onRecorded`, which keeps it by
// returning true. Escape cancels, a bare key is ignored, and a click anywhere else (also on a
// label or an empty part of the page, which take no focus) or losing focus (another window)
// ends recording. Key presses become combinations through the same key table
// as the shortcut store, so what is shown is what gets grabbed.
class KeyRecorder : public QPushButton {
    Q_OBJECT

public:
    explicit KeyRecorder(QWidget* parent = nullptr);
    ~KeyRecorder() override;

    std::function<bool(const HotkeyCombo&)> onRecorded;
    std::function<void(bool)> onRecordingChanged;
    // A key that no global shortcut can use was pressed.
    std::function<void()> onRefused;

    void setLanguage(AppLanguage language);
    // What the shortcut does: a screen reader hears it with the keys shown.
    void setAction(const QString& action);
    // Ignored while recording, so a refresh of the page cannot replace "Press keys…".
    void setCombo(const HotkeyCombo& combo);
    std::optional<HotkeyCombo> combo() const { return m_combo; }
    void setKeyboardLayout(KeyboardLayout* layout) { m_layout = layout; }

    bool isRecording() const { return m_recording; }
    void beginRecording();
    // Harmless when not recording.
    void stopRecording();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshTitle();

    AppLanguage m_language = AppLanguage::system;
    QString m_action;
    std::optional<HotkeyCombo> m_combo;
    KeyboardLayout* m_layout = nullptr;
    bool m_recording = false;
};

} // namespace cw
