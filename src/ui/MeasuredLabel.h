#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>

namespace cw {

// A word-wrapped label that remembers the height it needs at each width it was asked for.
// Qt's label lays its whole text out again on every such question, and a window's layouts
// ask the same labels at the same few widths many times while it is built and shown (with
// and without a scroll bar, after every invalidation): hundreds of text layouts where a few
// dozen are new. What the height depends on is compared on every question, so a new text,
// font or margin is measured again.
class MeasuredLabel : public QLabel {
    Q_OBJECT

public:
    explicit MeasuredLabel(QWidget* parent = nullptr);
    explicit MeasuredLabel(const QString& text, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // For a wrapped label that always takes the whole width of a column whose own width is
    // set from outside (a card in a scrolling page): its width is never its own choice and its
    // height comes from heightForWidth, so its preferred and least sizes are not measured.
    // Qt's label lays its text out up to five times for them, at widths it is never shown at;
    // here the label asks for no width and a line's height.
    void setFillsColumn(bool fills);
    bool fillsColumn() const { return m_fillsColumn; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Shape {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int alignment = 0;
        int format = 0;
        int frame = 0;
        bool operator==(const Shape&) const = default;
    };
    Shape shape() const;

    static constexpr int kept = 4;
    struct Entry {
        int width = -1;
        int height = 0;
    };
    mutable Shape m_shape;
    mutable Entry m_heights[kept];
    mutable int m_next = 0;
    bool m_fillsColumn = false;
};

} // namespace cw
