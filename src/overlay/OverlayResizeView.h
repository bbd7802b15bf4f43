#pragma once

#include "overlay/OverlayLayout.h"

#include <QPointer>
#include <QWidget>

namespace cw {

class OverlayWindow;

// The panel's only child: holds the content (filling it) and, above it, a band of 12 along
// each edge and a square of 28 at each corner that resize the panel with matching pointer
// shapes. Presses on the handles never reach the content; presses on the content's bare
// background move the panel (unless docking is on).
class OverlayResizeView : public QWidget {
    Q_OBJECT

public:
    explicit OverlayResizeView(OverlayWindow* panel);

    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    // The pointer shape of a handle.
    static Qt::CursorShape cursorFor(OverlayLayout::Edges edges);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    class Handles;
    OverlayWindow* m_panel;
    QPointer<QWidget> m_content;
    Handles* m_handles;
};

} // namespace cw
