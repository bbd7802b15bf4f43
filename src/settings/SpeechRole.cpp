/*
 * Builds the speech part of the services settings. It has an engine card (engine picker, on-device
 * or live language picker, summary, price, tag chips and notes), a professional-terms section, and
 * a model card whose body depends on the chosen engine. The host's changes and the on-device
 * speech manager's busy, installed and message signals all go to a RefreshWhenShown that calls
 * refresh(). refresh() first calls rebuildEngineParts(), which builds a new engine block only when
 * the engine differs from the one last built. It then rewrites every text, visibility and enabled
 * state from the host's current settings. The pickers' handlers only write settings through
 * host.updateSettings and never touch the display themselves. refreshAppleAsset starts a check of
 * the on-device language asset and keeps its handle in m_assetCheck, so a newer check, a hide or
 * destruction can cancel it.
 */
#include "settings/SpeechRole.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "providers/AppleSpeechSupport.h"
#include "settings/LocalModelCard.h"
#include "settings/ProfessionalTermsSection.h"
#include "settings/ServicesHost.h"
#include "settings/ServicesParts.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "settings/SpeechLanguagePicker.h"
#include "stores/AppleSpeechManager.h"
#include "support/RawEnum.h"
#include "ui/BlockReplacer.h"
#include "ui/CredentialEditor.h"
#include "ui/CredentialStatus.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"
#include "ui/WrappedLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

using servicesrules::bilingual;

namespace {


// Picker order of the engines: the rows added below, the index read on activation and the indexOf
// lookups in refresh all go through this list, so its order is the combo's order.
const QList<ListeningService> engines = {ListeningService::zipformer, ListeningService::paraformer,
                                         ListeningService::apple, ListeningService::openAI};

} // namespace

SpeechRole::SpeechRole(ServicesHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("services-speech"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    m_engineCard = new LiveSection(this);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(20);
    m_engineLabel = new QLabel(m_engineCard);
    m_engine = new QComboBox(m_engineCard);
    compactCombo(m_engine);
    // Shrinks with the window and ends long names in an ellipsis, so the row always fits.
    m_engine->setMinimumContentsLength(12);
    m_engine->setObjectName(QStringLiteral("listening-provider"));
    // Ties the label to the picker, so the label's shortcut moves focus to it and assistive tools
    // read them together.
    m_engineLabel->setBuddy(m_engine);
    for (ListeningService service : engines)
        m_engine->addItem(QString(), rawValue(service));
    connect(m_engine, &QComboBox::activated, this, [this](int index) {
        // An index outside the list gives a default-constructed ListeningService instead of
        // reading out of range.
        const ListeningService service = engines.value(index);
        m_host.updateSettings([service](AppSettings& settings) { settings.listeningService = service; });
    });
    m_appleLabel = new QLabel(m_engineCard);
    m_appleLanguage = new QComboBox(m_engineCard);
    compactCombo(m_appleLanguage);
    m_appleLanguage->setObjectName(QStringLiteral("apple-speech-language"));
    m_appleLabel->setBuddy(m_appleLanguage);
    // Row 1 is English: the activation handler and refresh both treat index 1 as English and any
    // other index as Chinese, so these two items must keep this order.
    m_appleLanguage->addItem(QString(), QStringLiteral("chinese"));
    m_appleLanguage->addItem(QString(), QStringLiteral("english"));
    connect(m_appleLanguage, &QComboBox::activated, this, [this](int index) {
        const AppleSpeechLanguage language = index == 1 ? AppleSpeechLanguage::english : AppleSpeechLanguage::chinese;
        m_host.updateSettings([language](AppSettings& settings) { settings.appleSpeechLanguage = language; });
        // refreshAppleAsset reads the language back from the host's settings, so it must run after
        // the update to check the newly chosen language.
        refreshAppleAsset();
    });
    const AppSettings settings = host.settings();
    // Starts from the stored language and interface language; refresh keeps both in step
    // afterwards.
    m_livePicker = new LiveSpeechLanguagePicker(settings.liveSpeechLanguage, settings.language, true, m_engineCard);
    connect(m_livePicker, &LiveSpeechLanguagePicker::chosen, this, [this](LiveSpeechLanguage language) {
        m_host.updateSettings([language](AppSettings& settings) { settings.liveSpeechLanguage = language; });
    });
    pickers->addWidget(m_engineLabel);
    pickers->addWidget(m_engine, 1);
    pickers->addWidget(m_appleLabel);
    pickers->addWidget(m_appleLanguage);
    // The on-device language picker and the live language picker share this row but are never
    // visible together: refresh shows the first only for the Apple engine and the second for every
    // other engine.
    pickers->addWidget(m_livePicker);
    pickers->addStretch();
    m_engineCard->content()->addLayout(pickers);
    m_summary = new MeasuredLabel(m_engineCard);
    m_summary->setWordWrap(true);
    QPalette secondary = m_summary->palette();
    secondary.setColor(QPalette::WindowText, Theme::textSecondary(false));
    m_summary->setPalette(secondary);
    m_engineCard->content()->addWidget(m_summary);
    m_price = settingsstyle::caption(m_engineCard);
    m_price->setObjectName(QStringLiteral("live-price"));
    m_engineCard->content()->addWidget(m_price);
    // The chips are added and removed in refresh, which rebuilds this layout only when the tag
    // list changes.
    m_tags = new QHBoxLayout;
    m_tags->setSpacing(8);
    m_engineCard->content()->addLayout(m_tags);
    m_note = settingsstyle::caption(m_engineCard);
    m_note->setObjectName(QStringLiteral("engine-note"));
    m_engineCard->content()->addWidget(m_note);
    m_requirement = settingsstyle::caption(m_engineCard);
    m_requirement->setObjectName(QStringLiteral("on-device-requirement"));
    m_engineCard->content()->addWidget(m_requirement);
    column->addWidget(m_engineCard);

    m_terms = new ProfessionalTermsSection(host, this);
    column->addWidget(m_terms);

    m_modelCard = new LiveSection(this);
    m_modelCard->setObjectName(QStringLiteral("model-connection"));
    column->addWidget(m_modelCard);
    column->addStretch();

    // Every change signal below goes through this object rather than straight to refresh().
    auto* whenShown = new RefreshWhenShown(this, [this] { refresh(); });
    connect(&host, &ServicesHost::changed, whenShown, &RefreshWhenShown::changed);
    AppleSpeechManager& apple = host.appleSpeech();
    connect(&apple, &AppleSpeechManager::busyChanged, whenShown, &RefreshWhenShown::changed);
    connect(&apple, &AppleSpeechManager::installedChanged, whenShown, &RefreshWhenShown::changed);
    connect(&apple, &AppleSpeechManager::messageChanged, whenShown, &RefreshWhenShown::changed);
    // The first refresh builds the engine-specific block and fills every text, since all labels
    // and items were created empty.
    refresh();
}

SpeechRole::~SpeechRole()
{
    // A check still running is cancelled before the page goes away.
    if (m_assetCheck)
        m_assetCheck->cancel();
}

void SpeechRole::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; only a
    // show caused by the application, such as opening this page, starts a fresh asset check.
    if (!event->spontaneous())
        refreshAppleAsset();
}

void SpeechRole::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Likewise, only an application-driven hide cancels the running check; a window-system hide
    // leaves it running.
    if (!event->spontaneous() && m_assetCheck)
        m_assetCheck->cancel();
}

void SpeechRole::refreshAppleAsset()
{
    const AppSettings settings = m_host.settings();
    // Only the Apple engine has an on-device asset; for other engines nothing starts, and an
    // earlier check is left as it is.
    if (settings.listeningService != ListeningService::apple)
        return;
    // At most one check runs: the previous one is cancelled before its handle is replaced.
    if (m_assetCheck)
        m_assetCheck->cancel();
    AppleSpeechManager* apple = &m_host.appleSpeech();
    const AppleSpeechLanguage language = settings.appleSpeechLanguage;
    // The task captures the manager pointer and the language by value, not this, and awaits the
    // manager's refresh for that language.
    m_assetCheck = TaskHandle::start([apple, language](CancelToken) -> QCoro::Task<> { co_await apple->refresh(language); });
}

void SpeechRole::rebuildEngineParts()
{
    const AppSettings settings = m_host.settings();
    const ListeningService service = settings.listeningService;
    // Rebuilding only on a change of engine keeps the block's widgets, with their typed text and
    // expanded state, across the frequent refreshes. m_builtFor starts empty, so the first call
    // always builds.
    if (m_builtFor == service)
        return;
    m_builtFor = service;
    QWidget* previous = m_engineParts;
    // Every engine-specific pointer is cleared first, so refresh's null checks see only the parts
    // the new block creates.
    m_appleTitle = m_appleCaption = m_appleStatus = nullptr;
    m_appleDownload = m_appleCancel = m_appleCheck = nullptr;
    m_appleSpinner = nullptr;
    m_localCard = nullptr;
    m_advanced = nullptr;
    m_liveModel = nullptr;
    m_engineParts = new QWidget(m_modelCard);
    auto* column = new QVBoxLayout(m_engineParts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const AppLanguage language = settings.language;
    // Example: with Apple stored on a system without on-device speech, this leaves the block
    // empty, and refresh also hides the whole model card.
    if (service == ListeningService::apple && !m_host.onDeviceSpeechAvailable()) {
        // Nothing to download, check or manage where the system has no such recogniser.
    } else if (service == ListeningService::apple) {
        auto* header = new QHBoxLayout;
        auto* titles = new QVBoxLayout;
        titles->setSpacing(5);
        m_appleTitle = settingsstyle::headline(m_engineParts);
        m_appleCaption = settingsstyle::caption(m_engineParts);
        titles->addWidget(m_appleTitle);
        titles->addWidget(m_appleCaption);
        header->addLayout(titles, 1);
        m_appleStatus = settingsstyle::caption(m_engineParts, false);
        m_appleStatus->setObjectName(QStringLiteral("apple-speech-status"));
        // A long status wraps inside the card instead of pushing past its right edge.
        m_appleStatus->setAlignment(Qt::AlignRight | Qt::AlignTop);
        WrappedLabel::fit(m_appleStatus);
        header->addWidget(m_appleStatus, 1);
        column->addLayout(header);
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(12);
        m_appleDownload = new QPushButton(m_engineParts);
        m_appleDownload->setObjectName(QStringLiteral("apple-speech-download"));
        connect(m_appleDownload, &QPushButton::clicked, this,
                [this] { m_host.appleSpeech().install(m_host.settings().appleSpeechLanguage); });
        m_appleSpinner = new BusyIndicator(m_engineParts);
        m_appleCancel = new QPushButton(m_engineParts);
        connect(m_appleCancel, &QPushButton::clicked, this, [this] { m_host.appleSpeech().cancel(); });
        m_appleCheck = new QPushButton(m_engineParts);
        m_appleCheck->setObjectName(QStringLiteral("apple-speech-check"));
        // "Check again" goes through the same cancellable path as showing the page.
        connect(m_appleCheck, &QPushButton::clicked, this, &SpeechRole::refreshAppleAsset);
        buttons->addWidget(m_appleDownload);
        buttons->addWidget(m_appleSpinner);
        buttons->addWidget(m_appleCancel);
        buttons->addStretch();
        buttons->addWidget(m_appleCheck);
        column->addLayout(buttons);
    } else if (const std::optional<LocalModelKind> kind = localModel(service)) {
        m_localCard = new LocalModelCard(m_host.localModels(), *kind, language, false,
                                         [this, kind] { m_host.removeLocalModel(*kind); }, m_engineParts);
        column->addWidget(m_localCard);
    } else {
        // Engines with no local model get the credential editor, plus a collapsed toggle that
        // reveals the live model field.
        column->addWidget(new CredentialEditor(m_host, false, false, true, false, false, m_engineParts));
        m_advanced = new QToolButton(m_engineParts);
        m_advanced->setObjectName(QStringLiteral("advanced-model-settings"));
        m_advanced->setCheckable(true);
        m_advanced->setChecked(false);
        m_advanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_advanced->setAutoRaise(true);
        column->addWidget(m_advanced);
        m_liveModel = new ModelField(QStringLiteral("Live model"), std::nullopt, [this](const QString& text) {
            m_host.updateSettings([text](AppSettings& settings) { settings.liveModel = text; });
        }, m_engineParts);
        m_liveModel->setObjectName(QStringLiteral("live-model"));
        m_liveModel->setContentsMargins(0, 8, 0, 0);
        // Hidden until the toggle opens. The toggled handler also calls refresh, so the chevron
        // icon follows.
        m_liveModel->setVisible(false);
        connect(m_advanced, &QToolButton::toggled, this, [this](bool open) {
            m_liveModel->setVisible(open);
            refresh();
        });
        column->addWidget(m_liveModel);
    }
    // Only the first block is added to the card directly; every block, the first one included, is
    // then passed to BlockReplacer together with the previous one, which is null on the first
    // call.
    if (!previous)
        m_modelCard->content()->addWidget(m_engineParts);
    BlockReplacer::replace(previous, m_engineParts);
    // The new block may be the Apple one, so its asset check starts now; for other engines this
    // returns at once.
    refreshAppleAsset();
}

void SpeechRole::refresh()
{
    rebuildEngineParts();
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const ListeningService service = settings.listeningService;
    // While listening runs or is starting or stopping, the engine picker, both language pickers
    // and the live model field are disabled.
    const bool locked = m_host.isRunning() || m_host.isTransitioning();
    const bool onDevice = m_host.onDeviceSpeechAvailable();
    const bool isApple = service == ListeningService::apple;
    // A stored Apple choice where the system has none: only the engine and one line saying so.
    const bool appleMissing = isApple && !onDevice;
    AppleSpeechManager& apple = m_host.appleSpeech();

    m_engineCard->setTitle(bilingual(u"Speech recognition engine", u"语音识别引擎", language));
    m_engineLabel->setText(bilingual(u"Engine", u"当前引擎", language));
    for (int i = 0; i < engines.size(); ++i)
        m_engine->setItemText(i, servicesrules::liveEngineOption(engines[i], language));
    // The picker takes the room its longest name needs where the row has it, and shrinks to
    // an ellipsis only where it has not.
    m_engine->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Measuring under AdjustToContents caps the maximum width at the longest name. Switching back
    // lets the minimum follow the 12-character contents length, so the combo's width moves between
    // those two bounds.
    m_engine->setMaximumWidth(m_engine->sizeHint().width());
    m_engine->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Where the system has no on-device transcriber its engine stays listed but cannot be
    // chosen; a stored choice of it is shown as it is, never swapped for another engine.
    if (auto* model = qobject_cast<QStandardItemModel*>(m_engine->model()))
    {
        // The Apple row is found through the engines list, so it stays correct if that list is
        // reordered. The tooltip tells why the row is disabled.
        QStandardItem* item = model->item(int(engines.indexOf(ListeningService::apple)));
        item->setEnabled(onDevice);
        item->setToolTip(onDevice ? QString() : L10n::text(AppleSpeechSupport::requirementMessage, language));
    }
    // The stored engine is selected even when its row is disabled.
    m_engine->setCurrentIndex(int(engines.indexOf(service)));
    m_engine->setEnabled(!locked);

    m_appleLabel->setVisible(isApple && !appleMissing);
    m_appleLanguage->setVisible(isApple && !appleMissing);
    m_appleLabel->setText(bilingual(u"Recognition language", u"识别语言", language));
    m_appleLanguage->setItemText(0, bilingual(u"Mandarin Chinese", u"普通话", language));
    m_appleLanguage->setItemText(1, bilingual(u"English (US)", u"英语（美国）", language));
    // Any value other than English selects the first row.
    m_appleLanguage->setCurrentIndex(settings.appleSpeechLanguage == AppleSpeechLanguage::english ? 1 : 0);
    // The language cannot change while the manager is busy with a download or check.
    m_appleLanguage->setEnabled(!locked && !apple.busy());
    m_livePicker->setVisible(!isApple);
    m_livePicker->setInterfaceLanguage(language);
    m_livePicker->setValue(settings.liveSpeechLanguage);
    m_livePicker->setEnabled(!locked);

    m_summary->setVisible(!appleMissing);
    m_summary->setText(servicesrules::liveEngineSummary(service, language));
    m_price->setVisible(service == ListeningService::openAI);
    m_price->setText(ServiceGuide::livePrice(settings.liveModel, language));
    // Rebuilt only when they change: the page follows every report of the application.
    const QStringList tags = appleMissing ? QStringList() : servicesrules::liveEngineTags(service, language);
    // The layout is also empty on the first call. Each rebuild deletes every chip and layout item,
    // including the old trailing stretch, and then adds a new stretch. Example: once built with no
    // tags, the count is 1 (the stretch), so later calls with no tags skip the rebuild.
    if (tags != m_shownTags || m_tags->count() == 0) {
        m_shownTags = tags;
        while (QLayoutItem* item = m_tags->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString& tag : tags)
            m_tags->addWidget(tagChip(tag, m_engineCard));
        m_tags->addStretch();
    }
    QString note;
    // Only the available Apple engine and the OpenAI engine get a note; other engines leave it
    // empty, which hides the label.
    if (isApple && !appleMissing)
        note = bilingual(u"Only the selected language is recognized. Use Zipformer for mixed Chinese and English.",
                         u"仅识别所选语言，不自动切换中英文；混合语言建议使用 Zipformer。", language);
    else if (service == ListeningService::openAI)
        note = bilingual(u"Language options guide recognition without restricting the languages recognized.",
                         u"语言选项仅影响识别偏好，不限制实际识别语言。", language) +
               QLatin1Char('\n') +
               bilingual(u"Automatically detects complete questions and triggers answer generation.",
                         u"自动识别完整提问，触发分析模型生成回答。", language);
    m_note->setVisible(!note.isEmpty());
    m_note->setText(note);
    // Said next to the engine itself, so nobody expects it to listen here.
    m_requirement->setVisible(isApple && !onDevice);
    m_requirement->setText(L10n::text(AppleSpeechSupport::requirementMessage, language));

    m_terms->setVisible(service == ListeningService::zipformer);

    m_modelCard->setTitle(bilingual(u"Model connection and download management", u"模型连接与下载管理", language));
    m_modelCard->setVisible(!appleMissing);
    // Model parts lock for more than the engine does: also during indexing or while an answer is
    // generated.
    const bool modelLocked = locked || m_host.isIndexing() || m_host.answerIsRunning();
    if (m_appleTitle) {
        m_appleTitle->setText(bilingual(u"Apple speech recognition model", u"Apple 语音识别模型", language));
        m_appleCaption->setText(bilingual(u"Apple · Single language", u"Apple · 单语言", language));
        const bool installed = apple.installed();
        // Without on-device speech the status shows the requirement message in place of the
        // manager's message.
        const QString message = onDevice ? apple.message() : AppleSpeechSupport::requirementMessage;
        const QColor color = installed ? Theme::success() : Theme::textSecondary(false);
        const QString symbol = installed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("arrow.down.circle");
        m_appleStatus->setText(symbolText(symbol, color, L10n::text(message, language)));
        QPalette palette = m_appleStatus->palette();
        palette.setColor(QPalette::WindowText, color);
        m_appleStatus->setPalette(palette);
        m_appleDownload->setText(bilingual(u"Download / Retry", u"下载/重试", language));
        // Download is offered only when unlocked, idle, not yet installed and supported on this
        // system.
        m_appleDownload->setEnabled(!locked && !apple.busy() && !installed && onDevice);
        m_appleSpinner->setVisible(apple.busy());
        m_appleCancel->setVisible(apple.busy());
        m_appleCancel->setText(L10n::text(QStringLiteral("Cancel"), language));
        m_appleCheck->setText(bilingual(u"Check again", u"重新检测", language));
        m_appleCheck->setEnabled(!apple.busy());
    }
    if (m_localCard) {
        m_localCard->setLanguage(language);
        m_localCard->setLocked(modelLocked);
    }
    if (m_advanced) {
        m_advanced->setText(bilingual(u"Advanced model settings", u"高级模型设置", language));
        // The chevron points down while the advanced toggle is checked and right while it is not.
        m_advanced->setIcon(Icons::icon(m_advanced->isChecked() ? QStringLiteral("chevron.down")
                                                                : QStringLiteral("chevron.right")));
        m_liveModel->setLanguage(language);
        m_liveModel->setValue(settings.liveModel);
        // Only the text field is disabled while locked; the toggle stays usable.
        m_liveModel->field()->setEnabled(!locked);
    }
}

} // namespace cw
