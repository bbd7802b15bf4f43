/*
 * Builds the knowledge role of the Services page: a provider chooser for the embedding service,
 * the OpenAI model field with its price, a block of parts tied to the chosen service, a
 * rebuild-indexes row and a few captions. Each host change or local-model verification change
 * reaches refresh() through RefreshWhenShown. refresh() first rebuilds the service block if the
 * service changed, then checks whether verification must run again, then re-sets every text and
 * enabled state from the current settings. knowledgeConfigured() is the shared test for whether
 * the embedding service has passed its check.
 */
#include "settings/KnowledgeRole.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "settings/LocalModelCard.h"
#include "settings/ServicesHost.h"
#include "settings/ServicesParts.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "stores/LocalModelManager.h"
#include "ui/BlockReplacer.h"
#include "ui/CredentialEditor.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <utility>

namespace cw {

using servicesrules::bilingual;

namespace {


// Combo indices follow this order: refresh() names item 0 as OpenAI and item 1 as local, and
// selects 1 only when the service is local.
const QList<EmbeddingService> providers = {EmbeddingService::openAI, EmbeddingService::local};

QLabel* callout(QWidget* parent)
{
    auto* label = new MeasuredLabel(parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
    label->setPalette(palette);
    return label;
}

} // namespace

// Passes the selected service, the key state, the host's embedding verification and the local
// model's verification to servicesrules::knowledgeConfigured, which makes the decision.
bool knowledgeConfigured(const ServicesHost& host)
{
    return servicesrules::knowledgeConfigured(host.settings().embeddingService, host.hasKey(false),
                                              host.embeddingVerification(),
                                              host.localModels().embeddingVerification());
}

KnowledgeRole::KnowledgeRole(ServicesHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("services-knowledge"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_section = new LiveSection(this);
    auto* row = new QHBoxLayout;
    m_providerLabel = new QLabel(m_section);
    m_provider = new QComboBox(m_section);
    compactCombo(m_provider);
    m_provider->setMinimumContentsLength(34);
    m_provider->setObjectName(QStringLiteral("embedding-provider"));
    m_providerLabel->setBuddy(m_provider);
    // One empty item per provider, so combo index i always maps to providers[i].
    for (qsizetype i = 0; i < providers.size(); ++i)
        m_provider->addItem(QString()); // named in refresh(), in the interface language
    // activated fires only on a user's choice, so refresh() calling setCurrentIndex never writes
    // the settings back.
    connect(m_provider, &QComboBox::activated, this, [this](int index) {
        const EmbeddingService service = providers.value(index);
        m_host.updateSettings([service](AppSettings& settings) { settings.embeddingService = service; });
    });
    row->addWidget(m_providerLabel);
    row->addWidget(m_provider);
    row->addStretch();
    m_section->content()->addLayout(row);
    m_localCaption = settingsstyle::caption(m_section);
    m_section->content()->addWidget(m_localCaption);
    // Every edit of the field is written to embeddingModel in the settings.
    m_model = new ModelField(QStringLiteral("Embedding model"), std::nullopt, [this](const QString& text) {
        m_host.updateSettings([text](AppSettings& settings) { settings.embeddingModel = text; });
    }, m_section);
    m_model->setObjectName(QStringLiteral("embedding-model"));
    m_section->content()->addWidget(m_model);
    m_price = settingsstyle::caption(m_section);
    m_price->setObjectName(QStringLiteral("embedding-price"));
    m_section->content()->addWidget(m_price);
    column->addWidget(m_section);

    m_rebuildRow = new QWidget(this);
    m_rebuildRow->setObjectName(QStringLiteral("knowledge-rebuild"));
    auto* rebuild = new QHBoxLayout(m_rebuildRow);
    rebuild->setContentsMargins(0, 0, 0, 0);
    rebuild->setSpacing(12);
    auto* icon = new QLabel(m_rebuildRow);
    icon->setPixmap(Icons::tinted(QStringLiteral("arrow.triangle.2.circlepath"), 14, Theme::textSecondary(false)));
    m_rebuildText = callout(m_rebuildRow);
    m_rebuild = new QPushButton(m_rebuildRow);
    m_rebuild->setObjectName(QStringLiteral("knowledge-rebuild-indexes"));
    connect(m_rebuild, &QPushButton::clicked, this, [this] { m_host.reindexAll(); });
    rebuild->addWidget(icon);
    rebuild->addWidget(m_rebuildText, 1);
    rebuild->addWidget(m_rebuild);
    column->addWidget(m_rebuildRow);

    m_localCost = settingsstyle::caption(this);
    column->addWidget(m_localCost);
    m_reindexNote = settingsstyle::caption(this);
    column->addWidget(m_reindexNote);
    m_openLibrary = new QPushButton(this);
    m_openLibrary->setObjectName(QStringLiteral("open-knowledge-library"));
    connect(m_openLibrary, &QPushButton::clicked, this, &KnowledgeRole::openKnowledgeLibrary);
    column->addWidget(m_openLibrary, 0, Qt::AlignLeft);
    column->addStretch();

    // Seeded before the first refresh, so a key that already exists is not taken as one that just
    // arrived.
    m_seenHasKey = host.hasKey(false);
    auto* whenShown = new RefreshWhenShown(this, [this] { refresh(); });
    connect(&host, &ServicesHost::changed, whenShown, &RefreshWhenShown::changed);
    connect(&host.localModels(), &LocalModelManager::embeddingVerificationChanged, whenShown, &RefreshWhenShown::changed);
    // Run at once here, so the parts block and its texts exist before the role is first shown.
    refresh();
}

// A spontaneous show, such as the window coming back from being minimised, does not count. Any
// other show takes the current identity as the checked one and asks the host to verify if it needs
// to.
void KnowledgeRole::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    m_verifiedIdentity = m_host.settings().selectedEmbeddingIdentity();
    m_host.verifyEmbeddingIfNeeded();
}

// Re-verifies while visible when the selected identity changes or a key appears. Example: hasKey
// goes from false to true, so keyArrived is true and verification runs. m_seenHasKey is updated
// even while hidden, so a key saved then is absorbed, and the next showEvent verifies instead.
void KnowledgeRole::verifyIfIdentityChanged()
{
    const QString identity = m_host.settings().selectedEmbeddingIdentity();
    const bool hasKey = m_host.hasKey(false);
    const bool keyArrived = hasKey && !m_seenHasKey;
    m_seenHasKey = hasKey;
    if (!isVisible())
        return;
    if (identity != m_verifiedIdentity || keyArrived) {
        m_verifiedIdentity = identity;
        m_host.verifyEmbeddingIfNeeded();
    }
}

// Replaces the service block only when the service differs from the one it was built for. Local
// gets a LocalModelCard and OpenAI gets a credential editor.
void KnowledgeRole::rebuildServiceParts()
{
    const AppSettings settings = m_host.settings();
    if (m_builtFor == settings.embeddingService)
        return;
    m_builtFor = settings.embeddingService;
    // The old card goes with the previous block, so the pointer is cleared before the new block is
    // built.
    m_card = nullptr;
    QWidget* previous = std::exchange(m_parts, new QWidget(this));
    auto* column = new QVBoxLayout(m_parts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_partsText = callout(m_parts);
    column->addWidget(m_partsText);
    if (settings.embeddingService == EmbeddingService::local) {
        m_card = new LocalModelCard(m_host.localModels(), LocalModelKind::embedding, settings.language, true,
                                    [this] { m_host.removeLocalModel(LocalModelKind::embedding); }, m_parts);
        column->addWidget(m_card);
    } else {
        column->addWidget(new CredentialEditor(m_host, false, false, false, true, false, m_parts));
    }
    // On the first build the block is placed at index 1 of the column, right after the provider
    // section and before the rebuild row.
    if (!previous)
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_parts);
    BlockReplacer::replace(previous, m_parts);
}

void KnowledgeRole::refresh()
{
    // The block must be rebuilt before the texts are set, because m_partsText and m_card belong to
    // it. Verification comes next so that it sees the current key and identity.
    rebuildServiceParts();
    verifyIfIdentityChanged();
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const bool local = settings.embeddingService == EmbeddingService::local;
    const bool indexing = m_host.isIndexing();

    m_section->setTitle(bilingual(u"Indexing model", u"索引模型", language));
    m_providerLabel->setText(L10n::text(QStringLiteral("Embedding provider"), language));
    m_provider->setItemText(0, L10n::text(label(EmbeddingService::openAI), language) +
                                   bilingual(u" · billed per token", u" · 按 token 计费", language));
    m_provider->setItemText(1, L10n::text(label(EmbeddingService::local), language) +
                                   bilingual(u" · local/free", u" · 本地/免费", language));
    // Keeps the selection in step with the settings without emitting activated.
    m_provider->setCurrentIndex(local ? 1 : 0);
    // The service cannot be switched while documents are being indexed or an answer is running.
    m_provider->setEnabled(!indexing && !m_host.answerIsRunning());
    m_localCaption->setVisible(local);
    m_localCaption->setText(bilingual(u"Runs locally · No API fees", u"本地运行 · 无 API 费用", language));
    // The model name and its price apply only to OpenAI, so both are hidden for the local service.
    m_model->setVisible(!local);
    m_model->setLanguage(language);
    m_model->setValue(settings.embeddingModel);
    m_model->field()->setEnabled(!indexing);
    m_price->setVisible(!local);
    m_price->setText(ServiceGuide::embeddingPrice(settings.embeddingModel, language, true));

    m_partsText->setText(L10n::text(
        local ? QStringLiteral("Document and query embeddings run on this computer. No OpenAI key or network is needed "
                               "after downloading the model.")
              : QStringLiteral("Extracted document text and retrieval queries are sent to OpenAI Embeddings using the "
                               "shared OpenAI credential."),
        language));
    // m_card is null when the block holds the credential editor, so the card is only touched for
    // the local service.
    if (m_card) {
        m_card->setLanguage(language);
        // Locked while anything may be using the model: a run, a transition, indexing or an
        // answer.
        m_card->setLocked(m_host.isRunning() || m_host.isTransitioning() || indexing || m_host.answerIsRunning());
    }

    // The host decides whether stored documents were embedded with a different model than the one
    // selected now.
    m_rebuildRow->setVisible(m_host.knowledgeNeedsReindex());
    m_rebuildText->setText(bilingual(u"The indexing model has changed. Rebuild existing documents' indexes to use semantic "
                                     u"retrieval with this model.",
                                     u"索引模型已切换，请重新建立已有文档的索引，才能使用当前模型进行语义检索。", language));
    m_rebuild->setText(bilingual(u"Rebuild indexes", u"重新建立索引", language));
    // Rebuilding needs a verified service and no batch running; clicking asks the host to re-index
    // every document.
    m_rebuild->setEnabled(knowledgeConfigured(m_host) && !indexing);
    m_localCost->setVisible(local);
    m_localCost->setText(bilingual(u"Local/free means no API usage fee. The first model download needs a network connection "
                                   u"and disk space.",
                                   u"本地／免费指无 API 调用费。首次模型下载需要联网与磁盘空间。", language));
    m_reindexNote->setText(L10n::text(
        QStringLiteral("After changing the embedding model, re-index documents. Keyword retrieval remains available for "
                       "older indexes."),
        language));
    m_openLibrary->setText(L10n::text(QStringLiteral("Open knowledge library"), language));
}

} // namespace cw
