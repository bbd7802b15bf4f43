#pragma once

#include "core/AppLanguage.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;

namespace cw {

class AppUpdateController;

// The notice above the settings pages that a newer version exists, with "查看更新" (open the
// update section) and "稍后提醒" (hide it until the next start). Hidden unless the
// controller offers a newer release and neither the host nor the controller is busy.
class UpdateBanner : public QFrame {
    Q_OBJECT

public:
    UpdateBanner(AppUpdateController& updates, AppLanguage language, QWidget* parent = nullptr);

    void setLanguage(AppLanguage language);
    // The host's busy state: listening, starting or stopping, answering.
    void setBusy(bool busy);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QPointer<AppUpdateController> m_updates;
    AppLanguage m_language;
    bool m_busy = false;
    QLabel* m_title = nullptr;
    QLabel* m_notes = nullptr;
    QPushButton* m_view = nullptr;
    QPushButton* m_later = nullptr;
};

} // namespace cw
