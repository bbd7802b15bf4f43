#pragma once

#include <QWidget>

namespace cw {

// Laid over the overlay header's title row: dragging it moves the panel, except while docking
// is on (the docked panel keeps to the right edge). Presses are never passed on.
class OverlayHeaderDragView : public QWidget {
    Q_OBJECT

public:
    explicit OverlayHeaderDragView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace cw
