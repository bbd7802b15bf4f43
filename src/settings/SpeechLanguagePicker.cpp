#include "settings/SpeechLanguagePicker.h"

#include "core/ServiceGuide.h"
#include "settings/ServicesParts.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "support/RawEnum.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cw {

using servicesrules::bilingual;

namespace {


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
    connect(m_combo, &QComboBox::activated, this, [this](int index) { Q_EMIT chosen(order().value(index)); });
}

LiveSpeechLanguage LiveSpeechLanguagePicker::value() const { return order().value(m_combo->currentIndex()); }

void LiveSpeechLanguagePicker::setValue(LiveSpeechLanguage language)
{
    m_combo->setCurrentIndex(int(order().indexOf(language)));
}

void LiveSpeechLanguagePicker::setInterfaceLanguage(AppLanguage language)
{
    m_title->setText(bilingual(u"Language", u"识别语言", language));
    m_combo->setAccessibleName(m_title->text());
    const QList<LiveSpeechLanguage> values = order();
    for (int i = 0; i < values.size(); ++i)
        m_combo->setItemText(i, optionText(values[i], language));
}

SpeechSelectionGuide::SpeechSelectionGuide(AppLanguage language, QWidget* parent, bool appleAvailable)
    : QWidget(parent), m_appleAvailable(appleAvailable)
{
    setObjectName(QStringLiteral("speech-selection-guide"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    for (int i = 0; i < 5; ++i) {
        QLabel* line = settingsstyle::caption(this);
        if (i < 4) {
            QPalette palette = line->palette();
            palette.setColor(QPalette::WindowText, Theme::textPrimary(false));
            line->setPalette(palette);
        }
        if (i == 0) {
            QFont font = this->font();
            font.setWeight(QFont::Medium);
            line->setFont(font);
        }
        column->addWidget(line);
        m_lines << line;
    }
    setLanguage(language);
}

void SpeechSelectionGuide::setLanguage(AppLanguage language)
{
    const QStringList texts = {
        bilingual(u"Choose for your conversation", u"按对话语言选择", language),
        bilingual(u"Chinese/English mixed or switching often: Zipformer is recommended. Runs locally with terminology "
                  u"enhancement and no speech API fee.",
                  u"中英混说或频繁切换：推荐 Zipformer。本机处理，支持术语增强，无语音 API 费用。", language),
        m_appleAvailable
            ? bilingual(u"Mostly Mandarin or mostly English: Apple. Select that language before listening; it does not "
                        u"switch automatically.",
                        u"主要说普通话或英语：Apple。开始前选择对应识别语言，不会自动切换。", language)
            : bilingual(u"Mostly Mandarin or mostly English: Zipformer works just as well, locally and without a speech "
                        u"API fee.",
                        u"主要说普通话或英语：Zipformer 同样适用，本机处理，无语音 API 费用。", language),
        bilingual(u"More languages: OpenAI cloud. Requires internet; audio is uploaded and billed by usage.",
                  u"更多语言：OpenAI 云端。需要联网，音频上传并按用量计费。", language),
        bilingual(u"Recognition language controls transcription. Answer language controls the generated reply.",
                  u"识别语言影响转写，回答语言影响生成的文字；两者分别设置。", language),
    };
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines[i]->setText(texts[i]);
}

} // namespace cw
