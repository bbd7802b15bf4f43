#pragma once

#include <QFrame>
#include <QPointer>

class QPainterPath;
class QScrollArea;
class QVBoxLayout;

namespace cw {

// A small window that points at the control it belongs to: a rounded panel with an arrow on
// the edge facing that control. It opens above the control, or below it where the screen
// has no room above; where neither side has room for all of it, it takes the side with more
// and its content scrolls inside. It closes on a click outside it and as the keyboard goes to
// another window, as a pop-up does. The shape is a window mask, so it never shows black
// corners where no compositor runs.
//
// It takes the keyboard as it opens: a screen reader hears it as a dialog named by its title,
// with its texts; Tab goes round the controls inside, bringing each into view with the texts
// up to the next, Return presses the focused button, and Escape closes it with the focus back
// on the control it points at. (A Qt pop-up window would keep it from a screen reader: Qt
// leaves pop-ups off the accessibility bus.)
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
    // What a screen reader calls it.
    void setTitle(const QString& title);
    // Whether its fill is dark: the texts inside take the colours that read on it.
    bool isDark() const;
    // Sizes the frame to its content, as far as the screen has room, and shows it pointing at
    // `anchor`'s middle, with the keyboard.
    void showAt(QWidget* anchor);
    // Where the arrow is: the edge and the tip's x in the frame.
    Edge arrowEdge() const { return m_edge; }
    int arrowX() const { return m_arrowX; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPainterPath shape() const;
    void setEdge(Edge edge);
    // Sized to its content, no taller than `room`: the content scrolls where it is cut.
    void fit(int room);
    // Scrolls to `control`, which Tab brought the focus to, and what follows it.
    void showAround(QWidget* control);

    QScrollArea* m_area = nullptr;
    QVBoxLayout* m_content = nullptr;
    int m_padding;
    Edge m_edge = Edge::bottom;
    int m_arrowX = 0;
    QPointer<QWidget> m_anchor;
};

} // namespace cw
