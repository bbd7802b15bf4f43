/*
 * Keeps a word-wrapped label's minimum height equal to its height-for-width. fit turns on wrapping
 * and height-for-width and attaches at most one filter child, found again by its object name. It
 * then sizes the label once. After that the filter resizes the label on resize, font change, show
 * and paint, so the layout never gives it less height than its text needs.
 */
#include "ui/WrappedLabel.h"

#include <QEvent>

namespace cw {

namespace {

class HeightKeeper : public QObject {
public:
    static constexpr const char* name = "cw-wrapped-height";

    explicit HeightKeeper(QLabel* label) : QObject(label)
    {
        setObjectName(QLatin1String(name));
        label->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* label = static_cast<QLabel*>(watched);
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::Show:
        case QEvent::Paint: // a new text arrives without a resize
            keep(label);
            break;
        default:
            break;
        }
        return false;
    }

    static void keep(QLabel* label)
    {
        if (!label->wordWrap() || label->width() <= 0)
            return;
        const int needed = WrappedLabel::neededHeight(label, label->width());
        // The minimum is set only when it changes and only to a positive height. It follows the
        // width both ways: a wider label gets a smaller minimum again.
        if (needed > 0 && label->minimumHeight() != needed)
            label->setMinimumHeight(needed);
    }
};

} // namespace

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : MeasuredLabel(text, parent)
{
    setWordWrap(true);
    fit(this);
}

void WrappedLabel::fit(QLabel* label)
{
    label->setWordWrap(true);
    QSizePolicy policy = label->sizePolicy();
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    // The named-child check makes a repeated fit add no second filter.
    if (!label->findChild<QObject*>(QLatin1String(HeightKeeper::name), Qt::FindDirectChildrenOnly))
        new HeightKeeper(label);
    HeightKeeper::keep(label);
}

int WrappedLabel::neededHeight(const QLabel* label, int width)
{
    return label->heightForWidth(width);
}

} // namespace cw
