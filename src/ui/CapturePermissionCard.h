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

    // In a column whose width is set from outside (a settings page): the card and its texts
    // take that width without measuring sizes of their own (see columnSizeHint).
    void setFillsColumn(bool fills);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_fillsColumn = false;
};

} // namespace cw
