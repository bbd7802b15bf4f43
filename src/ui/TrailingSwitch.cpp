/*
 * Builds an on/off row from a wrapping label and a mini switch. The checked state, the toggled
 * signal and the accessible name belong to the switch, and the text belongs to the label. The row
 * forwards all of them. setFillsColumn decides which of two size hints the row reports, and it
 * tells the label the same thing.
 */
#include "ui/TrailingSwitch.h"

#include "ui/AccessibleText.h"
#include "ui/ColumnSizeHint.h"
#include "ui/MeasuredLabel.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QHBoxLayout>

namespace cw {

TrailingSwitch::TrailingSwitch(const QString& text, QWidget* parent)
    : QWidget(parent), m_label(new MeasuredLabel(text, this)), m_switch(new Switch(this))
{
    m_switch->setMini(true);
    m_label->setWordWrap(true);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With the switch as buddy, a mnemonic in the label's text moves the focus to the switch.
    m_label->setBuddy(m_switch);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Spacing::medium);
    // No alignment for the label: an aligned item keeps its size hint instead of stretching.
    layout->addWidget(m_label, 1);
    layout->addWidget(m_switch, 0, Qt::AlignRight | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The switch carries the row's text as its accessible name, because assistive tools reach it
    // apart from the label. setText keeps the two in step.
    AccessibleText::setName(m_switch, text);
    connect(m_switch, &Switch::toggled, this, &TrailingSwitch::toggled);
}

void TrailingSwitch::setText(const QString& text)
{
    m_label->setText(text);
    AccessibleText::setName(m_switch, text);
}

QString TrailingSwitch::text() const { return m_label->text(); }
bool TrailingSwitch::isChecked() const { return m_switch->isChecked(); }
void TrailingSwitch::setChecked(bool checked) { m_switch->setChecked(checked); }
void TrailingSwitch::setFillsColumn(bool fills)
{
    m_fillsColumn = fills;
    m_label->setFillsColumn(fills);
    updateGeometry();
}

// Only in a filled column does the hint come from columnSizeHint. Otherwise it comes from the
// layout, which measures the label's text.
QSize TrailingSwitch::sizeHint() const { return m_fillsColumn ? columnSizeHint(*this) : QWidget::sizeHint(); }

void TrailingSwitch::setBackground(AppBackground background) { m_switch->setBackground(background); }

} // namespace cw
