#pragma once

#include <QFrame>

class QPainterPath;
class QVBoxLayout;

namespace cw {

// A small window that points at the control it belongs to: a rounded panel with an arrow on
// the edge facing that control. It opens above the control, or below it where the screen
// has no room above, and closes like any popup on a click outside. The shape is a window
// mask, so it never shows black corners where no compositor runs.
class PopoverFrame : public QFrame {
    Q_OBJECT

public:
    static constexpr int arrowHeight = 8;
    static constexpr int arrowWidth = 16;
    static constexpr int radius = 10;

    enum class Edge { bottom, top };

    // `padding` surrounds the content on every side, inside the panel. It is filled with the
    // colours of `parent`'s window.
    explicit PopoverFrame(QWidget* parent, int padding = 18);

    QVBoxLayout* content() const { return m_content; }
    // Whether its fill is dark: the texts inside take the colours that read on it.
    bool isDark() const;
    // Sizes the frame to its content and shows it pointing at `anchor`'s middle.
    void showAt(QWidget* anchor);
    // Where the arrow is: the edge and the tip's x in the frame.
    Edge arrowEdge() const { return m_edge; }
    int arrowX() const { return m_arrowX; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPainterPath shape() const;
    void setEdge(Edge edge);
    void fit();

    QVBoxLayout* m_content = nullptr;
    int m_padding;
    Edge m_edge = Edge::bottom;
    int m_arrowX = 0;
};

} // namespace cw
