#pragma once

#include <QColor>
#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cw {

// A tinted, rounded strip in the overlay's upper part that tells the user about their
// conversations: a message, then a row of link buttons. Hidden until a view has something
// to say in it.
class OverlayNoticeFrame : public QFrame {
    Q_OBJECT

public:
    explicit OverlayNoticeFrame(QWidget* parent = nullptr);

    // What the strip is tinted with (a warning by default).
    void setTint(const QColor& colour);

protected:
    QVBoxLayout* column() const { return m_column; }
    QHBoxLayout* buttonRow() const { return m_buttons; }
    // A link button named `objectName`, added to the button row.
    QPushButton* addButton(const char* objectName);
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QColor m_tint;
};

} // namespace cw
