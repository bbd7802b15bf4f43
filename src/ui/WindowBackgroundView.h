#pragma once

#include "core/AppBackground.h"

#include <QWidget>

namespace cw {

// The background behind a window's content, after the user's background setting. The overlay
// draws it in its overlay variant (glass is a translucent material there); ordinary windows
// draw glass as the opaque window colour. Where the window is not translucent (no compositor)
// the same look is drawn opaque.
class WindowBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit WindowBackgroundView(AppBackground style, bool isOverlay = false, QWidget* parent = nullptr);

    AppBackground style() const { return m_style; }
    void setStyle(AppBackground style);
    bool isOverlay() const { return m_isOverlay; }
    void setCornerRadius(qreal radius);

    // Whether this view paints translucently: only inside a window that has a translucent
    // background (which the overlay panel sets only while a compositor runs).
    bool paintsTranslucent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppBackground m_style;
    bool m_isOverlay;
    qreal m_radius = 0;
};

} // namespace cw
