#pragma once

#include "core/AppLanguage.h"

#include <QFrame>

namespace cw {

// The system-audio card of the settings' general page: what recording the other side needs
// on this system, and which program at which place does it.
class CapturePermissionCard : public QFrame {
    Q_OBJECT

public:
    explicit CapturePermissionCard(AppLanguage language, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace cw
