/*
 * Lets the user switch terminology enhancement on or off and edit the saved term list, and every
 * change is written to settings through the host at once. The editor holds a draft: draftChanged
 * cleans its text and saves only when the cleaned list differs from the settings. The editor's raw
 * text, with blank lines or duplicates, can therefore differ from what is saved. refresh redraws
 * the switch and labels from settings but never rewrites the editor. The editor is reloaded only
 * at construction and on a non-spontaneous show.
 */
#include "settings/ProfessionalTermsSection.h"

#include "core/ProfessionalTerms.h"
#include "core/ServiceGuide.h"
#include "settings/ServicesHost.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "stores/LocalModelManager.h"
#include "ui/AccessibleText.h"
#include "ui/MultiLineBox.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

using servicesrules::bilingual;

namespace {


} // namespace

ProfessionalTermsSection::ProfessionalTermsSection(ServicesHost& host, QWidget* parent)
    : LiveSection(parent), m_host(host)
{
    setObjectName(QStringLiteral("professional-terms"));
    m_enabled = new TrailingSwitch(QString(), this);
    m_enabled->setObjectName(QStringLiteral("professional-terms-enabled"));
    // The toggle writes the setting. refresh sets the switch with signals blocked, so a refresh
    // never writes back through here.
    connect(m_enabled, &TrailingSwitch::toggled, this, [this](bool on) {
        m_host.updateSettings([on](AppSettings& settings) { settings.professionalTermsEnabled = on; });
    });
    content()->addWidget(m_enabled);
    m_hint = settingsstyle::caption(this);
    content()->addWidget(m_hint);
    m_active = settingsstyle::caption(this);
    m_active->setObjectName(QStringLiteral("professional-terms-active"));
    content()->addWidget(m_active);

    m_block = new QWidget(this);
    auto* block = new QVBoxLayout(m_block);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(8);
    auto* header = new QHBoxLayout;
    m_header = new QLabel(m_block);
    m_saved = settingsstyle::caption(m_block, false);
    m_saved->setObjectName(QStringLiteral("professional-terms-saved"));
    header->addWidget(m_header);
    header->addStretch();
    header->addWidget(m_saved);
    block->addLayout(header);
    m_editor = new MultiLineBox(m_block);
    m_editor->setObjectName(QStringLiteral("professional-terms-editor"));
    m_editor->setFixedHeight(120);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ProfessionalTermsSection::draftChanged);
    block->addWidget(m_editor);
    m_format = settingsstyle::caption(m_block);
    m_limit = settingsstyle::caption(m_block);
    block->addWidget(m_format);
    block->addWidget(m_limit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_restore = new QPushButton(m_block);
    m_restore->setObjectName(QStringLiteral("professional-terms-restore"));
    connect(m_restore, &QPushButton::clicked, this,
            [this] { m_editor->setPlainText(ProfessionalTerms::examples().join(QLatin1Char('\n'))); });
    m_copy = new QPushButton(m_block);
    m_copy->setObjectName(QStringLiteral("professional-terms-copy"));
    connect(m_copy, &QPushButton::clicked, this, &ProfessionalTermsSection::copyTerms);
    buttons->addWidget(m_restore);
    buttons->addWidget(m_copy);
    block->addLayout(buttons);
    content()->addWidget(m_block);

    // Host changes reach refresh through a RefreshWhenShown built on this section. Installed-model
    // changes call refresh directly, because the active-terms line depends on the terminology
    // model being installed.
    connect(&host, &ServicesHost::changed, new RefreshWhenShown(this, [this] { refresh(); }), &RefreshWhenShown::changed);
    connect(&host.localModels(), &LocalModelManager::installedChanged, this, &ProfessionalTermsSection::refresh);
    // Signals are blocked so the initial fill does not run draftChanged and write settings during
    // construction.
    m_editor->blockSignals(true);
    m_editor->setPlainText(host.settings().professionalTerms.join(QLatin1Char('\n')));
    m_editor->blockSignals(false);
    refresh();
}

void ProfessionalTermsSection::showEvent(QShowEvent* event)
{
    LiveSection::showEvent(event);
    // Spontaneous show events, which come from the window system, keep the editor's current text;
    // only a show the application triggers reloads it.
    if (event->spontaneous())
        return;
    // A newly shown card starts from the saved list.
    const QString saved = m_host.settings().professionalTerms.join(QLatin1Char('\n'));
    // Text is set only when it differs, because setPlainText clears the undo history and moves the
    // cursor.
    if (m_editor->toPlainText() != saved)
        m_editor->setPlainText(saved);
}

void ProfessionalTermsSection::draftChanged()
{
    // Comparing the cleaned list with settings means edits that clean to the same list, such as an
    // extra blank line, cause no settings update.
    const QStringList cleaned = ProfessionalTerms::clean(m_editor->toPlainText());
    if (cleaned == m_host.settings().professionalTerms)
        return;
    // The saved list is about to change, so any earlier copy no longer matches it.
    m_copied = false;
    m_host.updateSettings([cleaned](AppSettings& settings) { settings.professionalTerms = cleaned; });
}

void ProfessionalTermsSection::copyTerms()
{
    // Copies the saved list from settings, not the editor's draft text.
    const QString text = m_host.settings().professionalTerms.join(QLatin1Char('\n'));
    m_copied = copyPlainText(text);
}

void ProfessionalTermsSection::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    setTitle(bilingual(u"Professional terminology", u"专业术语识别", language));
    m_enabled->setText(bilingual(u"Enable terminology enhancement", u"启用术语增强", language));
    // Sets the switch only when it disagrees with settings, and with signals blocked, so the
    // toggled handler does not write the same value back.
    if (m_enabled->isChecked() != settings.professionalTermsEnabled) {
        m_enabled->blockSignals(true);
        m_enabled->setChecked(settings.professionalTermsEnabled);
        m_enabled->blockSignals(false);
    }
    m_hint->setText(bilingual(u"Add technical terms to guide recognition. Edits apply at the next speech segment; results may vary.",
                              u"添加专业词汇帮助识别；修改从下一段语音起生效，识别效果因发音而异。", language));
    const bool on = settings.professionalTermsEnabled;
    const bool installed = m_host.localModels().installed().contains(LocalModelKind::terminologySpeech);
    // The active count shows only when the feature is on and the terminology model is installed.
    // It comes from host.activeProfessionalTerms(), while the saved count below comes from
    // settings.
    m_active->setVisible(on && installed);
    m_active->setText(QString::number(m_host.activeProfessionalTerms().size()) + QLatin1Char(' ') +
                      bilingual(u"active terms", u"条可用于识别", language));
    m_block->setVisible(on);
    m_header->setText(bilingual(u"Custom terms", u"自定义热词", language));
    m_saved->setText(QString::number(settings.professionalTerms.size()) + QLatin1Char(' ') +
                     bilingual(u"saved terms", u"个词条 · 已保存", language));
    AccessibleText::setName(m_editor, bilingual(u"One professional term per line", u"每行一个专业术语", language));
    m_format->setText(bilingual(u"One term per line. Chinese, English, mixed-language terms and phrases with spaces are "
                                u"supported. Blank and duplicate entries are removed when saved.",
                                u"每行一个术语，支持中文、英文、中英混合及含空格的词组。保存时自动忽略空行和重复项。", language));
    m_limit->setText(bilingual(u"Up to 100 saved entries are considered, each up to 100 characters. Punctuation separates "
                               u"words; unsupported characters are skipped.",
                               u"为保持实时性，最多处理前 100 条，每条不超过 100 字。标点按词间空格处理；含模型不支持字符的词条不应用。",
                               language));
    m_restore->setText(bilingual(u"Restore examples", u"恢复示例", language));
    m_copy->setText(bilingual(u"Copy terms", u"复制热词列表", language));
}

} // namespace cw
