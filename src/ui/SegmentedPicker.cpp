#include "ui/SegmentedPicker.h"

#include "ui/AppStyle.h"
#include "ui/PlainText.h"
#include "ui/Theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QLabel>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace cw {

namespace {

constexpr int trackInset = 2;
constexpr qreal trackRadius = 8;
constexpr qreal segmentRadius = 6;
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 4;

bool dark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// A segment as a screen reader gets it: a radio button named by its title, checked while chosen,
// and labelled by the picker's label, which a screen reader speaks as the radio group's name
// when the keyboard comes to it ("Continuous questions, Smart merging, selected radio button").
class SegmentAccessible : public QAccessibleWidget {
public:
    explicit SegmentAccessible(SegmentButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    SegmentButton* button() const { return static_cast<SegmentButton*>(widget()); }

    QString text(QAccessible::Text type) const override
    {
        const QString given = QAccessibleWidget::text(type);
        return type == QAccessible::Name && given.isEmpty() ? withoutMnemonics(button()->text()) : given;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        state.pressed = button()->isDown();
        return state;
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> out = QAccessibleWidget::relations(match);
        QLabel* group = SegmentedPicker::labelOf(button()->parentWidget());
        if ((match & QAccessible::Label) && group)
            if (QAccessibleInterface* label = QAccessible::queryAccessibleInterface(group))
                out.append({label, QAccessible::Label});
        return out;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& action) override
    {
        if (action == pressAction())
            button()->click();
    }
};

QAccessibleInterface* segmentFactory(const QString&, QObject* object)
{
    auto* button = qobject_cast<SegmentButton*>(object);
    return button ? new SegmentAccessible(button) : nullptr;
}

} // namespace

QLabel* SegmentedPicker::labelOf(QWidget* picker)
{
    // The label that names the picker, as Qt finds a widget's label: a label beside it that has
    // it as its buddy.
    if (!qobject_cast<SegmentedPicker*>(picker) || !picker->parentWidget())
        return nullptr;
    for (QLabel* label : picker->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == picker)
            return label;
    return nullptr;
}

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent)
{
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(trackInset, trackInset, trackInset, trackInset);
    m_row->setSpacing(2);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::chosen);
    connect(m_group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            keepTabStop(true);
    });
}

QAbstractButton* SegmentedPicker::addSegment(const QString& objectName, const QString& title)
{
    auto* button = new SegmentButton(this);
    button->setObjectName(objectName);
    button->setText(title);
    button->setAccessibleName(title);
    m_group->addButton(button, m_group->buttons().size());
    m_row->addWidget(button, m_equal ? 1 : 0);
    keepTabStop(false);
    return button;
}

QAbstractButton* SegmentedPicker::segment(int index) const { return m_group->button(index); }

int SegmentedPicker::count() const { return int(m_group->buttons().size()); }

void SegmentedPicker::setTitles(const QStringList& titles)
{
    for (int i = 0; i < titles.size() && i < count(); ++i) {
        segment(i)->setText(titles[i]);
        segment(i)->setAccessibleName(titles[i]);
    }
}

void SegmentedPicker::setCurrentIndex(int index)
{
    if (QAbstractButton* button = segment(index))
        button->setChecked(true);
}

int SegmentedPicker::currentIndex() const { return m_group->checkedId(); }

void SegmentedPicker::keepTabStop(bool followChoice)
{
    const QList<QAbstractButton*> buttons = m_group->buttons();
    QAbstractButton* focused = nullptr;
    QAbstractButton* firstEnabled = nullptr;
    for (QAbstractButton* button : buttons) {
        if (button->hasFocus())
            focused = button;
        if (!firstEnabled && button->isEnabled())
            firstEnabled = button;
    }
    QAbstractButton* stop = m_group->checkedButton();
    if (!stop || !stop->isEnabled())
        stop = focused ? focused : firstEnabled;
    for (QAbstractButton* button : buttons)
        button->setFocusPolicy(button == stop ? Qt::TabFocus : Qt::NoFocus);
    // A new choice takes the keyboard along when it was on the picker (a click chooses
    // without taking the focus, so it stays in the picker, on the segment chosen).
    if (followChoice && focused && stop && focused != stop)
        stop->setFocus(Qt::OtherFocusReason);
}

void SegmentedPicker::setEqualWidths(bool equal)
{
    m_equal = equal;
    for (int i = 0; i < count(); ++i)
        m_row->setStretch(i, equal ? 1 : 0);
    setSizePolicy(equal ? QSizePolicy::Preferred : QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void SegmentedPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(dark(palette()) ? 0.14f : 0.07f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), trackRadius, trackRadius);
}

SegmentButton::SegmentButton(QWidget* parent) : QPushButton(parent)
{
    static const bool readable = [] {
        QAccessible::installFactory(segmentFactory);
        return true;
    }();
    Q_UNUSED(readable);
    setCheckable(true);
    // Exclusive through the picker's group already; this makes a segment what it is to a screen
    // reader (a radio button, checked while chosen, not a check box) and lets the arrow keys
    // reach the segments that are no Tab stop.
    setAutoExclusive(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SegmentButton::sizeHint() const
{
    QFont bold = font();
    bold.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(bold);
    return {metrics.horizontalAdvance(withoutMnemonics(text())) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

QSize SegmentButton::minimumSizeHint() const { return sizeHint(); }

void SegmentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool enabled = isEnabled();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor text = palette().color(QPalette::WindowText);
    if (isChecked()) {
        QColor fill = Theme::accent();
        if (!enabled)
            fill.setAlphaF(0.45f);
        else if (isDown())
            fill = fill.darker(112);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, segmentRadius, segmentRadius);
        text = Qt::white;
    } else {
        if (enabled && (underMouse() || isDown())) {
            QColor hover = palette().color(QPalette::WindowText);
            hover.setAlphaF(isDown() ? 0.12f : 0.06f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(box, segmentRadius, segmentRadius);
        }
        if (!enabled)
            text = palette().color(QPalette::Disabled, QPalette::WindowText);
    }
    // The chosen segment is filled with the accent: its ring is white, inside the fill.
    if (AppStyle::showsKeyboardFocus(this))
        AppStyle::paintFocusRing(painter, isChecked() ? box.adjusted(1.5, 1.5, -1.5, -1.5) : box, segmentRadius - 1,
                                 isChecked() && enabled);
    QFont face = font();
    if (isChecked())
        face.setWeight(QFont::DemiBold);
    painter.setFont(face);
    painter.setPen(text);
    const QString shown = QFontMetrics(face).elidedText(withoutMnemonics(this->text()), Qt::ElideRight, width() - 2 * 6);
    painter.drawText(rect(), Qt::AlignCenter, shown);
}

void SegmentButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    if (event->type() == QEvent::EnabledChange)
        if (auto* picker = qobject_cast<SegmentedPicker*>(parentWidget()))
            picker->keepTabStop(false);
}

void SegmentButton::focusInEvent(QFocusEvent* event)
{
    // Qt makes the segment that takes the focus the group's Tab stop: the chosen one stays it.
    QPushButton::focusInEvent(event);
    if (auto* picker = qobject_cast<SegmentedPicker*>(parentWidget()))
        picker->keepTabStop(false);
}

} // namespace cw
