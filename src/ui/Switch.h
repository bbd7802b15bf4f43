#pragma once

#include "core/AppBackground.h"

#include <QAbstractButton>

namespace cw {

// The on/off switch of every window: a track with a round knob, checkable, keyboard operable
// (Space toggles). `mini` is the small size used in settings rows and the overlay.
class Switch : public QAbstractButton {
    Q_OBJECT

public:
    explicit Switch(QWidget* parent = nullptr);

    void setMini(bool mini);
    bool isMini() const { return m_mini; }
    void setBackground(AppBackground background);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool m_mini = true;
    AppBackground m_background = AppBackground::white;
};

} // namespace cw
