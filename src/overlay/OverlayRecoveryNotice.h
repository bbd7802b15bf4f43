#pragma once

#include "overlay/OverlayNoticeFrame.h"

class QLabel;
class QPushButton;

namespace cw {

class AppCoordinator;

// Tells the user, once, about conversations an earlier run left behind when it crashed or
// was killed: in History now, or kept until the disk takes them. OK puts the notice away.
class OverlayRecoveryNotice : public OverlayNoticeFrame {
    Q_OBJECT

public:
    explicit OverlayRecoveryNotice(AppCoordinator& coordinator, QWidget* parent = nullptr);

    void refresh();

private:
    AppCoordinator& m_coordinator;
    QLabel* m_message = nullptr;
    QPushButton* m_dismiss = nullptr;
};

} // namespace cw
