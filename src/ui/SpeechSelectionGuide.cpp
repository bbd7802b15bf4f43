/*
 * Shows a heading and four lines of advice on choosing a speech engine as stacked labels. The
 * constructor builds the labels and then calls setLanguage to word them; setLanguage can be called
 * again later to reword them in place. Whether the third line names Apple is fixed by
 * appleAvailable at construction.
 */
#include "ui/SpeechSelectionGuide.h"

#include "core/ServiceGuide.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/SymbolText.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace cw {

namespace {

// Hands both wordings and the language to ServiceGuide::text, first converting the file's UTF-16
// literals to QString.
QString text(const char16_t* english, const char16_t* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf16(english), QString::fromUtf16(chinese), language);
}

} // namespace

SpeechSelectionGuide::SpeechSelectionGuide(AppLanguage language, QWidget* parent, bool appleAvailable)
    : QWidget(parent), m_appleAvailable(appleAvailable)
{
    setObjectName(QStringLiteral("speech-selection-guide"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Five labels, a count that setLanguage's list must match. Index 0 is the heading. Index 4 is
    // the closing note: it passes true to captionLabel and keeps the colour captionLabel gives it
    // instead of the primary text colour.
    for (int i = 0; i < 5; ++i) {
        // The heading in the callout size, the advice in the caption size.
        QLabel* line = captionLabel(this, i == 4);
        line->setFont(i == 0 ? Fonts::ui(12, QFont::Medium) : Fonts::ui(11));
        if (i < 4)
            AppStyle::setTextColour(line, Theme::textPrimary(false));
        column->addWidget(line);
        m_lines << line;
    }
    setLanguage(language);
}

void SpeechSelectionGuide::setLanguage(AppLanguage language)
{
    const QStringList texts = {
        text(u"Choose for your conversation", u"按对话语言选择", language),
        text(u"Chinese/English mixed or switching often: Zipformer is recommended. Runs locally with terminology "
             u"enhancement and no speech API fee.",
             u"中英混说或频繁切换：推荐 Zipformer。本机处理，支持术语增强，无语音 API 费用。", language),
        m_appleAvailable
            ? text(u"Mostly Mandarin or mostly English: Apple. Select that language before listening; it does not "
                   u"switch automatically.",
                   u"主要说普通话或英语：Apple。开始前选择对应识别语言，不会自动切换。", language)
            : text(u"Mostly Mandarin or mostly English: Zipformer works just as well, locally and without a speech "
                   u"API fee.",
                   u"主要说普通话或英语：Zipformer 同样适用，本机处理，无语音 API 费用。", language),
        text(u"More languages: OpenAI cloud. Requires internet; audio is uploaded and billed by usage.",
             u"更多语言：OpenAI 云端。需要联网，音频上传并按用量计费。", language),
        text(u"Recognition language controls transcription. Answer language controls the generated reply.",
             u"识别语言影响转写，回答语言影响生成的文字；两者分别设置。", language),
    };
    // Indexes texts by label position, so the list must hold at least as many entries as m_lines.
    // The Apple line follows m_appleAvailable, which nothing changes after construction.
    for (int i = 0; i < m_lines.size(); ++i)
        m_lines[i]->setText(texts[i]);
}

} // namespace cw
