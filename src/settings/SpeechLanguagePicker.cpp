/*
 * Shows a labelled combo box of live speech languages in the fixed sequence from order(), with
 * each item storing its raw enum value as item data. The constructor adds the items with empty
 * text. setInterfaceLanguage then writes the title, the combo's accessible name and every item
 * label, and setValue selects the stored choice. Both the activation handler and value() turn a
 * row index back into a language through order(), so the combo's rows and order() must stay in the
 * same sequence.
 */
#include "settings/SpeechLanguagePicker.h"

#include "core/ServiceGuide.h"
#include "settings/ServicesParts.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "support/RawEnum.h"
#include "ui/AccessibleText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cw {

using servicesrules::bilingual;

namespace {


// Returns the label in the interface language; a value outside the four cases falls through to an
// empty string.
QString optionText(LiveSpeechLanguage value, AppLanguage language)
{
    switch (value) {
    case LiveSpeechLanguage::mixed: return bilingual(u"Chinese + English", u"中英混合", language);
    case LiveSpeechLanguage::chinese: return bilingual(u"Mandarin Chinese", u"普通话", language);
    case LiveSpeechLanguage::english: return bilingual(u"English", u"英语", language);
    case LiveSpeechLanguage::unrestricted: return bilingual(u"Any language", u"不限语言", language);
    }
    return {};
}

} // namespace

QList<LiveSpeechLanguage> LiveSpeechLanguagePicker::order()
{
    return {LiveSpeechLanguage::mixed, LiveSpeechLanguage::chinese, LiveSpeechLanguage::english,
            LiveSpeechLanguage::unrestricted};
}

LiveSpeechLanguagePicker::LiveSpeechLanguagePicker(LiveSpeechLanguage language, AppLanguage interfaceLanguage,
                                                   bool compact, QWidget* parent)
    : QWidget(parent), m_compact(compact)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    m_title = new QLabel(this);
    m_combo = new QComboBox(this);
    compactCombo(m_combo);
    m_combo->setObjectName(QStringLiteral("live-speech-language"));
    for (LiveSpeechLanguage value : order())
        m_combo->addItem(QString(), rawValue(value));
    row->addWidget(m_title);
    row->addWidget(m_combo);
    column->addLayout(row);
    setInterfaceLanguage(interfaceLanguage);
    setValue(language);
    // activated fires only on a user's choice, so setValue and other programmatic selection never
    // emit chosen.
    connect(m_combo, &QComboBox::activated, this, [this](int index) { Q_EMIT chosen(order().value(index)); });
}

// With no current row the index is -1, and QList::value then returns a default-constructed
// LiveSpeechLanguage instead of reading out of range.
LiveSpeechLanguage LiveSpeechLanguagePicker::value() const { return order().value(m_combo->currentIndex()); }

void LiveSpeechLanguagePicker::setValue(LiveSpeechLanguage language)
{
    // A language not in order() gives indexOf -1, which leaves the combo with no current item.
    m_combo->setCurrentIndex(int(order().indexOf(language)));
}

void LiveSpeechLanguagePicker::setInterfaceLanguage(AppLanguage language)
{
    m_title->setText(bilingual(u"Language", u"识别语言", language));
    AccessibleText::setName(m_combo, m_title->text());
    const QList<LiveSpeechLanguage> values = order();
    for (int i = 0; i < values.size(); ++i)
        m_combo->setItemText(i, optionText(values[i], language));
}

} // namespace cw
