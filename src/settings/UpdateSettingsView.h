#pragma once

#include "core/AppLanguage.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWidget;

namespace cw {

class AppUpdateController;
class TrailingSwitch;

// The "软件更新" section of the About page: versions, status, progress, release notes, the
// download, restart and cancel buttons, the automatic-check switch and the last check. It
// keeps no state of its own: every value comes from the controller (through
// UpdateSectionState) and every button calls one of its operations.
class UpdateSettingsView : public QFrame {
    Q_OBJECT

public:
    UpdateSettingsView(AppUpdateController& updates, AppLanguage language, QWidget* parent = nullptr);

    void setLanguage(AppLanguage language);
    // Shows or hides the release notes (the disclosure group), collapsed at first.
    void setNotesExpanded(bool expanded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QPointer<AppUpdateController> m_updates;
    AppLanguage m_language;
    QLabel* m_title = nullptr;
    QLabel* m_icon = nullptr;
    QPushButton* m_check = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_latest = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_progressRow = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QToolButton* m_notesToggle = nullptr;
    QLabel* m_notes = nullptr;
    QWidget* m_actions = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_download = nullptr;
    QLabel* m_releasePage = nullptr;
    QLabel* m_busyNote = nullptr;
    TrailingSwitch* m_automatic = nullptr;
    QLabel* m_quietNote = nullptr;
    QLabel* m_lastCheck = nullptr;
};

} // namespace cw
