#include "ui/MeasuredLabel.h"

#include <QEvent>

namespace cw {

MeasuredLabel::MeasuredLabel(QWidget* parent) : QLabel(parent) {}

MeasuredLabel::MeasuredLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

MeasuredLabel::Shape MeasuredLabel::shape() const
{
    return {text(), font(), contentsMargins(), margin(), indent(), int(alignment()), int(textFormat()), frameWidth()};
}

int MeasuredLabel::heightForWidth(int width) const
{
    // A picture, or a label that does not wrap, has nothing costly to remember.
    if (!wordWrap() || !pixmap().isNull() || movie())
        return QLabel::heightForWidth(width);
    Shape now = shape();
    if (!(now == m_shape)) {
        m_shape = std::move(now);
        for (Entry& entry : m_heights)
            entry = {};
    }
    for (const Entry& entry : m_heights)
        if (entry.width == width)
            return entry.height;
    const int height = QLabel::heightForWidth(width);
    m_heights[m_next] = {width, height};
    m_next = (m_next + 1) % kept;
    return height;
}

void MeasuredLabel::setFillsColumn(bool fills)
{
    if (m_fillsColumn == fills)
        return;
    m_fillsColumn = fills;
    updateGeometry();
}

namespace {

// Only wrapped text is left unmeasured: a line or a picture has one size, and costs little.
bool fillsWithText(const MeasuredLabel& label)
{
    return label.fillsColumn() && label.wordWrap() && label.pixmap().isNull() && !label.movie();
}

QSize oneLine(const QLabel& label)
{
    const QMargins margins = label.contentsMargins();
    const int around = 2 * label.margin();
    return {margins.left() + margins.right() + around,
            label.fontMetrics().height() + margins.top() + margins.bottom() + around};
}

} // namespace

QSize MeasuredLabel::sizeHint() const
{
    return fillsWithText(*this) ? oneLine(*this) : QLabel::sizeHint();
}

QSize MeasuredLabel::minimumSizeHint() const
{
    return fillsWithText(*this) ? oneLine(*this) : QLabel::minimumSizeHint();
}

void MeasuredLabel::changeEvent(QEvent* event)
{
    // A style or a screen measures text differently under the same font.
    for (Entry& entry : m_heights)
        entry = {};
    QLabel::changeEvent(event);
}

} // namespace cw
