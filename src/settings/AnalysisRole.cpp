/*
 * Builds the analysis role of the Services page and keeps it in step with the host's settings. The
 * key editor is rebuilt only when editorIdentity() changes, that is, when the service or the
 * account its key is stored under changes. The answer style block writes the bilingual switch and
 * the instructions straight into the settings. refresh() sets every text from the settings and
 * pushes the stored values back into the widgets with their signals blocked, so a refresh is never
 * taken for a user edit.
 */
#include "settings/AnalysisRole.h"

#include "core/CredentialReference.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "settings/ServicesHost.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "support/RawEnum.h"
#include "ui/AccessibleText.h"
#include "ui/BlockReplacer.h"
#include "ui/CredentialEditor.h"
#include "ui/MultiLineBox.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

#include <utility>

namespace cw {

using servicesrules::bilingual;

namespace {


} // namespace

QString AnalysisRole::editorIdentity(const ServicesHost& host)
{
    // The settings are copied once, so the service and the credential reference come from the same
    // snapshot.
    const AppSettings settings = host.settings();
    // Any exception while building the reference gives an empty identity; refresh() reads that as
    // "no editor" and shows the note asking for the address instead.
    try {
        const CredentialReference reference = settings.analysisCredentialReference();
        // The service is part of it: the shared and the separate OpenAI key have the same
        // account but are different keys.
        return rawValue(settings.reasoningService) + QLatin1Char('|') + loginUserName() + reference.accountSuffix;
    } catch (...) {
        return {};
    }
}

AnalysisRole::AnalysisRole(ServicesHost& host, std::function<QWidget*(QWidget* parent)> configuration, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("services-analysis"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // A null configuration, or a null widget returned by it, leaves its place empty.
    if (configuration)
        if (QWidget* block = configuration(this))
            column->addWidget(block);
    // The slot holds the needs-address note first and, once an identity exists, the key editor
    // after it.
    m_editorSlot = new QVBoxLayout;
    m_editorSlot->setContentsMargins(0, 0, 0, 0);
    // Without a valid address there is no key to configure yet; this says where to go first.
    m_needsAddress = settingsstyle::caption(this);
    m_needsAddress->setObjectName(QStringLiteral("analysis-key-needs-address"));
    m_editorSlot->addWidget(m_needsAddress);
    column->addLayout(m_editorSlot);

    m_style = new SettingsSection(QStringLiteral("text.bubble"), 12, this);
    m_style->content()->setContentsMargins(10, 10, 10, 10);
    m_bilingual = new TrailingSwitch(QString(), m_style);
    m_bilingual->setObjectName(QStringLiteral("bilingual-answers"));
    connect(m_bilingual, &TrailingSwitch::toggled, this, [this](bool on) {
        // Writing the settings makes the host report a change, which brings refresh() back round
        // to this switch.
        m_host.updateSettings([on](AppSettings& settings) { settings.bilingualAnswers = on; });
    });
    m_style->content()->addWidget(m_bilingual);
    m_bilingualCaption = settingsstyle::caption(m_style);
    m_style->content()->addWidget(m_bilingualCaption);
    m_style->content()->addWidget(settingsstyle::divider(m_style));
    m_heading = settingsstyle::headline(m_style);
    m_style->content()->addWidget(m_heading);
    m_instructions = new MultiLineBox(m_style);
    m_instructions->setObjectName(QStringLiteral("additional-answer-instructions"));
    m_instructions->setFixedHeight(100);
    m_instructions->setPlainText(host.settings().additionalAnswerInstructions);
    connect(m_instructions, &QPlainTextEdit::textChanged, this, &AnalysisRole::instructionsEdited);
    m_style->content()->addWidget(m_instructions);
    auto* hintRow = new QHBoxLayout;
    m_hint = settingsstyle::caption(m_style);
    m_counter = settingsstyle::caption(m_style, false);
    m_counter->setObjectName(QStringLiteral("additional-answer-instructions-count"));
    QFont digits = m_counter->font();
    // The counter uses the system's fixed-width font, so each digit takes the same width as the
    // count changes.
    digits.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    m_counter->setFont(digits);
    hintRow->addWidget(m_hint, 1);
    hintRow->addWidget(m_counter);
    m_style->content()->addLayout(hintRow);
    column->addWidget(m_style);
    column->addStretch();

    connect(&host, &ServicesHost::changed, new RefreshWhenShown(this, [this] { refresh(); }), &RefreshWhenShown::changed);
    refresh();
}

void AnalysisRole::instructionsEdited()
{
    const QString text = m_instructions->toPlainText();
    // kept is the text cut to servicesrules::instructionLimit characters; it equals text when the
    // text is within the limit.
    const QString kept = servicesrules::firstCharacters(text, servicesrules::instructionLimit);
    if (kept != text) {
        // What is over the limit leaves the editor at once.
        const QSignalBlocker blocker(m_instructions);
        m_instructions->setPlainText(kept);
        // Replacing the text moves the cursor, so it is put back at the end, where the user was
        // typing.
        m_instructions->moveCursor(QTextCursor::End);
    }
    // The settings are written only when the stored text really differs, so edits that change
    // nothing cause no settings update.
    if (kept != m_host.settings().additionalAnswerInstructions)
        m_host.updateSettings([kept](AppSettings& settings) { settings.additionalAnswerInstructions = kept; });
    // Called directly so the counter updates at once, even when no settings write happened.
    refresh();
}

void AnalysisRole::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;

    const QString identity = editorIdentity(m_host);
    // A new editor is built when the identity changed, or when none exists yet but the identity is
    // valid. At construction with an empty identity, both tests fail and nothing is built.
    if (identity != m_editorIdentity || (!m_editor && !identity.isEmpty())) {
        m_editorIdentity = identity;
        QWidget* previous = std::exchange(m_editor, nullptr);
        if (!identity.isEmpty()) {
            // Every service except sharedOpenAI edits the analysis key, matching the key the
            // reasoning factory reads for it.
            const bool analysis = settings.reasoningService != ReasoningService::sharedOpenAI;
            m_editor = new CredentialEditor(m_host, analysis, false, false, false, true, this);
            // Only the first editor is added to the slot directly; later ones go through
            // BlockReplacer together with the previous editor.
            if (!previous)
                m_editorSlot->addWidget(m_editor);
        }
        BlockReplacer::replace(previous, m_editor);
    }

    m_needsAddress->setText(L10n::text(QStringLiteral("Save the service address before configuring its key."), language));
    // The note is shown exactly when the identity is empty, which is also when no editor is built.
    m_needsAddress->setVisible(identity.isEmpty());

    m_style->setTitle(bilingual(u"Answer style", u"回答风格", language));
    m_bilingual->setText(bilingual(u"Chinese / English sentence pairs", u"中英逐句对照", language));
    // The switch is set only when it differs from the settings, and with signals blocked so the
    // value is not written straight back.
    if (m_bilingual->isChecked() != settings.bilingualAnswers) {
        const QSignalBlocker blocker(m_bilingual);
        m_bilingual->setChecked(settings.bilingualAnswers);
    }
    m_bilingualCaption->setText(bilingual(u"Each Chinese sentence is followed by its English equivalent. Applies to manual "
                                          u"and automatic answers and overrides single-language output.",
                                          u"每句中文后紧接对应英文。对手动和自动回答生效，优先于单语设置。", language));
    m_heading->setText(bilingual(u"Additional answer instructions", u"个性化额外提示词", language));
    AccessibleText::setName(m_instructions, m_heading->text());
    // The same guard for the instructions keeps a refresh from overwriting the editor while its
    // text already matches the settings.
    if (m_instructions->toPlainText() != settings.additionalAnswerInstructions) {
        const QSignalBlocker blocker(m_instructions);
        m_instructions->setPlainText(settings.additionalAnswerInstructions);
    }
    m_hint->setText(bilingual(u"Example: Use short sentences and explain technical terms. Sent to your analysis service with "
                              u"each request.",
                              u"例如：用短句回答，并解释专业术语。每次请求会随问题发送给分析服务。", language));
    // The count is taken from the stored text, not the editor, and shown against a fixed 4000, for
    // example "12/4000".
    m_counter->setText(QString::number(servicesrules::characterCount(settings.additionalAnswerInstructions)) +
                       QStringLiteral("/4000"));
}

} // namespace cw
