#pragma once

#include <QLayout>
#include <QWidget>

namespace cw {

// The preferred size of a widget whose width is always set from outside (a card, a section or
// a row in the column of a scrolling page): its layout's, without the height Qt measures for
// it at that preferred width. Its height at the width it is given comes from heightForWidth;
// at a made-up width every wrapped text inside would be laid out once more for nothing, and
// again at each level of nesting (row, card, section, page).
inline QSize columnSizeHint(const QWidget& widget)
{
    QLayout* layout = widget.layout();
    if (!layout)
        return widget.QWidget::sizeHint();
    const QMargins margins = widget.contentsMargins();
    return layout->sizeHint() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// A container of the kind `Base` that always takes the width of its column.
template <typename Base> class ColumnFilling : public Base {
public:
    using Base::Base;
    QSize sizeHint() const override { return columnSizeHint(*this); }
};

} // namespace cw
