#pragma once

#include "core/SuggestionMode.h"

#include <QWidget>

#include <map>

class QLabel;
class QPushButton;

namespace cw {

class KeyRecorder;
class SettingsHost;

// The global shortcuts: a field for the overlay toggle and one per answer mode, each with
// its reset, and the red note when a combination was refused.
class ShortcutsPage : public QWidget {
    Q_OBJECT

public:
    explicit ShortcutsPage(SettingsHost& host, QWidget* parent = nullptr);

    bool conflict() const { return m_conflict; }
    void refresh();

private:
    struct Row {
        QWidget* row = nullptr;
        QLabel* label = nullptr;
        KeyRecorder* recorder = nullptr;
        QPushButton* reset = nullptr;
        QLabel* disabledNote = nullptr;
    };
    Row makeRow(const QString& symbol, const QString& identifier, const QString& resetIdentifier);
    void setConflict(bool conflict);
    // Has a screen reader say what a Reset left the row's shortcut as.
    void tellReset(const Row& row);
    bool acceptOverlay(const class HotkeyCombo& combo);
    bool acceptMode(const class HotkeyCombo& combo, SuggestionMode mode);

    SettingsHost& m_host;
    bool m_conflict = false;
    QLabel* m_title = nullptr;
    Row m_overlay;
    std::map<SuggestionMode, Row> m_modes;
    QLabel* m_conflictLabel = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_overlayNote = nullptr;
};

} // namespace cw
