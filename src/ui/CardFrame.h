#pragma once

#include <QColor>
#include <QFrame>

namespace cw {

// A rounded panel that groups controls: a fill, an optional hairline border, and nothing else.
// It paints itself instead of carrying a style sheet, so the controls inside keep the window's
// palette and the application's style (a sheet on a container hands its background to every
// control inside it and takes them out of the one style).
class CardFrame : public QFrame {
    Q_OBJECT

public:
    explicit CardFrame(const QColor& fill, qreal radius, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    QColor fill() const { return m_fill; }
    void setBorder(const QColor& border);
    QColor border() const { return m_border; }
    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    QColor m_border;
    qreal m_radius;
};

} // namespace cw
