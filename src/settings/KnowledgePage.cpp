#include "settings/KnowledgePage.h"

#include "core/EmbeddingService.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "knowledge/DocumentParser.h"
#include "settings/KnowledgeDocumentList.h"
#include "settings/KnowledgeDocumentModel.h"
#include "settings/KnowledgeImportZone.h"
#include "settings/KnowledgeRole.h"
#include "settings/ServicesHost.h"
#include "settings/ServicesParts.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "stores/LocalModelManager.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/CardFrame.h"
#include "ui/CredentialStatus.h"
#include "ui/GreyedOutEffect.h"
#include "ui/MeasuredLabel.h"
#include "ui/RefreshWhenShown.h"
#include "ui/SymbolText.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace cw {

using servicesrules::bilingual;

namespace {

void tint(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// Gives the keyboard back to `window`, on `opener`, once the window system has given the
// window the focus again (at once, or when the user comes back to it). Qt 6.4 ignores that
// focus while a pop-up is still open (a dialog's completion list that Return closed with the
// dialog), and a screen reader listening makes it late enough to be: the window is focused but
// not active, nothing in it has the focus, and Tab does nothing.
void giveKeyboardBack(QWidget* window, const QPointer<QWidget>& opener)
{
    const auto settle = [window, opener] {
        // Not yet while none has it or the chooser (or its list) still has it on its way out.
        if (!window->windowHandle() || QGuiApplication::focusWindow() != window->windowHandle())
            return false;
        if (QApplication::activeWindow() != window)
            QApplication::setActiveWindow(window);
        if (opener && opener->isEnabled() && opener->isVisible())
            opener->setFocus(Qt::OtherFocusReason);
        return true;
    };
    if (settle())
        return;
    window->activateWindow();
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, window, [settle, waiting](QWindow*) {
        if (settle())
            QObject::disconnect(*waiting);
    });
}

// Disabled, the content's texts keep the colours of the window they are in: the grey and the
// fade are its whole disabled look, and the disabled text colour under them as well would
// leave the texts too faint to read.
void keepTextColours(QWidget* content)
{
    QPalette palette = content->palette();
    bool changed = false;
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        if (palette.color(QPalette::Disabled, role) != palette.color(QPalette::Active, role)) {
            palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
            changed = true;
        }
    }
    if (changed)
        content->setPalette(palette);
}

} // namespace

KnowledgePage::KnowledgePage(ServicesHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("knowledge-page"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(area);
    auto* page = new QWidget(area);
    area->setWidget(page);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    QColor fill = Theme::textPrimary(false);
    fill.setAlphaF(0.04);
    m_banner = new CardFrame(fill, 10, page);
    m_banner->setObjectName(QStringLiteral("knowledge-unverified"));
    auto* banner = new QHBoxLayout(m_banner);
    banner->setContentsMargins(14, 14, 14, 14);
    banner->setSpacing(12);
    m_bannerText = new MeasuredLabel(m_banner);
    m_bannerText->setWordWrap(true);
    tint(m_bannerText, Theme::textSecondary(false));
    m_configure = new QPushButton(m_banner);
    m_configure->setObjectName(QStringLiteral("knowledge-configure"));
    connect(m_configure, &QPushButton::clicked, this, [this] { Q_EMIT openServices(2); });
    banner->addWidget(m_bannerText, 1);
    banner->addSpacing(8);
    banner->addWidget(m_configure);
    column->addWidget(m_banner);

    // Where stored copies were set aside, or why they could not be: outside the content, which is greyed out while the
    // service is unconfigured, since it concerns the user's files whatever the service.
    m_notices = settingsstyle::caption(page);
    m_notices->setObjectName(QStringLiteral("knowledge-set-aside"));
    tint(m_notices, Theme::warningText(false));
    m_notices->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_notices);

    // The content sits on a layer that greys it out and fades it while unconfigured.
    m_content = new QWidget(page);
    m_content->setObjectName(QStringLiteral("knowledge-content"));
    auto* fade = new QWidget(m_content);
    auto* fadeLayout = new QVBoxLayout(m_content);
    fadeLayout->setContentsMargins(0, 0, 0, 0);
    fadeLayout->addWidget(fade);
    auto* content = new QVBoxLayout(fade);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    m_title = settingsstyle::headline(fade);
    content->addWidget(m_title);
    m_zone = new KnowledgeImportZone(
        AppLanguage::english, true, [this] { selectDocuments(); },
        [this](const QList<QUrl>& files) {
            if (knowledgeConfigured(m_host))
                m_host.importDocuments(files);
        },
        [this](const QString& message) { m_host.setKnowledgeMessage(message); }, fade);
    content->addWidget(m_zone);
    m_dataCaption = settingsstyle::caption(fade);
    content->addWidget(m_dataCaption);
    m_staleRow = new QWidget(fade);
    m_staleRow->setObjectName(QStringLiteral("knowledge-stale"));
    auto* stale = new QHBoxLayout(m_staleRow);
    stale->setContentsMargins(0, 0, 0, 0);
    m_staleText = settingsstyle::caption(m_staleRow);
    tint(m_staleText, Theme::warningText(false));
    m_reindexAll = new QPushButton(m_staleRow);
    m_reindexAll->setObjectName(QStringLiteral("knowledge-reindex-all"));
    connect(m_reindexAll, &QPushButton::clicked, this, [this] { m_host.reindexAll(); });
    stale->addWidget(m_staleText, 1);
    stale->addWidget(m_reindexAll);
    content->addWidget(m_staleRow);
    auto* evidence = new QHBoxLayout;
    m_evidenceTitle = new QLabel(fade);
    m_evidenceTitle->setObjectName(QStringLiteral("knowledge-evidence-title"));
    m_evidence = new QSpinBox(fade);
    m_evidence->setObjectName(QStringLiteral("knowledge-evidence"));
    m_evidence->setRange(3, 8);
    m_evidence->setSingleStep(1);
    connect(m_evidence, &QSpinBox::valueChanged, this, [this](int value) {
        if (value != m_host.settings().retrievalCount)
            m_host.updateSettings([value](AppSettings& settings) { settings.retrievalCount = value; });
    });
    evidence->addWidget(m_evidenceTitle);
    evidence->addWidget(m_evidence);
    evidence->addStretch();
    content->addLayout(evidence);
    m_evidenceCaption = settingsstyle::caption(fade);
    content->addWidget(m_evidenceCaption);
    m_progress = new IndexingProgressView(0, QString(), fade);
    m_progress->setObjectName(QStringLiteral("knowledge-index-progress"));
    content->addWidget(m_progress);
    m_success = new QLabel(fade);
    m_success->setObjectName(QStringLiteral("knowledge-index-complete"));
    tint(m_success, Theme::successText(false));
    content->addWidget(m_success);
    m_message = settingsstyle::caption(fade);
    m_message->setObjectName(QStringLiteral("knowledge-message"));
    tint(m_message, Theme::textPrimary(false));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    content->addWidget(m_message);
    m_diagnostics = new QPushButton(fade);
    m_diagnostics->setObjectName(QStringLiteral("knowledge-model-diagnostics"));
    // The local embedding model, its self-check and its diagnostics live on the knowledge role.
    connect(m_diagnostics, &QPushButton::clicked, this, [this] { Q_EMIT openServices(2); });
    content->addWidget(m_diagnostics, 0, Qt::AlignLeft);
    auto* list = new CardFrame(Qt::white, 8, fade);
    list->setBorder(Theme::separator(false));
    list->setObjectName(QStringLiteral("knowledge-documents"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(12, 6, 12, 6);
    rows->setSpacing(0);
    list->setMinimumHeight(40);
    m_documents = new KnowledgeDocumentModel(this);
    m_documentList = new KnowledgeDocumentList(list);
    m_documentList->setObjectName(QStringLiteral("knowledge-document-list"));
    // The card paints behind the rows.
    m_documentList->setAutoFillBackground(false);
    m_documentList->viewport()->setAutoFillBackground(false);
    m_documentList->setModel(m_documents);
    connect(m_documentList, &KnowledgeDocumentList::triggered, this,
            [this](KnowledgeDocumentList::Action action, const QString& id) {
                const std::optional<KnowledgeDocument> document = m_documents->document(id);
                if (!document)
                    return;
                switch (action) {
                case KnowledgeDocumentDelegate::reindex: m_host.reindex(*document); break;
                // Shown in the file manager, never opened: it is the user's document.
                case KnowledgeDocumentDelegate::reveal: m_host.revealFile(document->localPath); break;
                case KnowledgeDocumentDelegate::remove:
                    // Said once it is gone: the row and its button are gone with it.
                    m_deleting = Deleting{document->id, document->name};
                    m_host.deleteDocument(*document);
                    break;
                case KnowledgeDocumentDelegate::actionCount: break;
                }
            });
    rows->addWidget(m_documentList);
    content->addWidget(list);
    m_empty = new QLabel(fade);
    m_empty->setObjectName(QStringLiteral("knowledge-empty"));
    tint(m_empty, Theme::textSecondary(false));
    content->addWidget(m_empty);
    column->addWidget(m_content);
    column->addStretch();

    // Greyed out and faded while unconfigured; only the part in view is drawn through it.
    m_content->setGraphicsEffect(new GreyedOutEffect(m_content, 0.45));

    // Any settings write and every indexing report land here; a hidden page only notes that
    // it has to catch up when it is shown again.
    m_whenShown = new RefreshWhenShown(this, [this] { refresh(); });
    connect(&host, &ServicesHost::changed, m_whenShown, &RefreshWhenShown::changed);
    connect(&host.localModels(), &LocalModelManager::embeddingVerificationChanged, m_whenShown,
            &RefreshWhenShown::changed);
    // Built on first show: a page never opened costs nothing.
    m_whenShown->changed();
}

bool KnowledgePage::isStale() const { return m_whenShown->isBehind(); }

QFileDialog* KnowledgePage::openChooser() const { return m_chooser.data(); }

KnowledgePage::~KnowledgePage()
{
    if (m_verification)
        m_verification->cancel();
    delete m_chooser.data();
}

void KnowledgePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_host.settings().embeddingService != EmbeddingService::local)
        return;
    if (m_verification)
        m_verification->cancel();
    LocalModelManager* models = &m_host.localModels();
    m_verification = TaskHandle::start([models](CancelToken) -> QCoro::Task<> { co_await models->verifyEmbeddingIfNeeded(); });
}

void KnowledgePage::selectDocuments()
{
    if (!knowledgeConfigured(m_host) || m_chooser)
        return;
    const AppLanguage language = m_host.settings().language;
    QStringList patterns;
    for (const QString& extension : DocumentParser::supportedExtensions())
        patterns << QStringLiteral("*.") + extension;
    auto* chooser = new QFileDialog(this, L10n::text(QStringLiteral("Import documents…"), language));
    chooser->setObjectName(QStringLiteral("knowledge-chooser"));
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setNameFilter(QStringLiteral("PDF · Markdown · TXT · DOCX (%1)").arg(patterns.join(QLatin1Char(' '))));
    // Documents usually come from the same few folders: the chooser goes back to the last one,
    // never to whatever folder the program happened to be started from.
    const QString kept = m_host.documentFolder();
    chooser->setDirectory(!kept.isEmpty() && QFileInfo(kept).isDir() ? kept : QDir::homePath());
    connect(chooser, &QFileDialog::accepted, this, [this, chooser] {
        const QStringList files = chooser->selectedFiles();
        if (!files.isEmpty())
            m_host.setDocumentFolder(QFileInfo(files.first()).absolutePath());
        // The service may have lost its check while the chooser was open.
        if (knowledgeConfigured(m_host))
            m_host.importDocuments(chooser->selectedUrls());
    });
    // When the chooser closes, the keyboard comes back to the control that opened it.
    QPointer<QWidget> opener = QApplication::focusWidget();
    if (!opener || opener->window() != window())
        opener = m_zone;
    connect(chooser, &QFileDialog::finished, this, [this, opener] { giveKeyboardBack(window(), opener); });
    m_chooser = chooser;
    chooser->open();
}

void KnowledgePage::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const bool configured = knowledgeConfigured(m_host);
    const bool indexing = m_host.isIndexing();
    const bool local = settings.embeddingService == EmbeddingService::local;

    m_banner->setVisible(!configured);
    m_bannerText->setText(symbolText(QStringLiteral("info.circle"), Theme::textSecondary(false),
                                   bilingual(u"Knowledge indexing is not verified. Configure a local model or API Key and "
                                             u"complete verification to continue.",
                                             u"知识库索引服务尚未验证通过。请前往配置，下载本地模型或保存 API Key 并完成验证。",
                                             language),
                                   14));
    m_configure->setText(bilingual(u"Configure", u"去配置", language));
    keepTextColours(m_content);
    m_content->setEnabled(configured);
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, !configured);
    m_content->graphicsEffect()->setEnabled(!configured);

    m_title->setText(L10n::text(QStringLiteral("Local knowledge base"), language));
    // The list has no label of its own: a screen reader names it by its section.
    AccessibleText::setName(m_documentList, m_title->text());
    m_zone->setLanguage(language);
    // While a batch runs the zone is disabled, and Qt would throw the keyboard on it to whatever
    // comes next (the evidence stepper, where an arrow changes a setting unheard): it waits on
    // the batch's progress instead, which a screen reader reads, and comes back when the batch
    // ends unless the user moved it meanwhile. Asked of the window, whose keyboard may be away
    // in the document chooser that started the batch.
    const int count = m_host.indexingDocumentCount();
    m_progress->setVisible(count >= 1);
    m_progress->setFocusPolicy(indexing ? Qt::TabFocus : Qt::NoFocus);
    const bool waited = window()->focusWidget() == m_progress && !indexing;
    if (indexing && window()->focusWidget() == m_zone && !m_progress->isHidden())
        m_progress->setFocus(Qt::OtherFocusReason);
    // Unconfigured, the whole content is disabled already; the zone says "Indexing" only when it is.
    m_zone->setIndexing(indexing);
    if (waited && m_zone->isEnabled())
        m_zone->setFocus(Qt::OtherFocusReason);
    m_dataCaption->setText(L10n::text(
        local ? QStringLiteral("PDF, Markdown, TXT and DOCX · parsing, embeddings and retrieval stay on this computer. "
                               "Answer generation sends selected excerpts to your analysis service.")
              : QStringLiteral("PDF, Markdown, TXT and DOCX · original copies remain local. Indexing sends extracted "
                               "text to OpenAI."),
        language));
    const QList<KnowledgeDocument> documents = m_host.knowledgeDocuments();
    // The host knows which model the documents are embedded with now (a mock run has its own).
    m_staleRow->setVisible(m_host.knowledgeNeedsReindex());
    m_staleText->setText(L10n::text(
        QStringLiteral("Some documents use a different embedding model. Re-index them to restore semantic retrieval."),
        language));
    m_reindexAll->setText(L10n::text(QStringLiteral("Re-index all"), language));
    m_reindexAll->setEnabled(!indexing);
    // Chinese puts a full-width colon after the title, with no space.
    m_evidenceTitle->setText(L10n::text(QStringLiteral("Evidence chunks"), language)
                             + ServiceGuide::text(QStringLiteral(": "), QStringLiteral("："), language)
                             + QString::number(settings.retrievalCount));
    // Named by its title alone, and not labelled by the label, which shows the value as well: a
    // screen reader says the value after the name, and prefers a label to the name.
    AccessibleText::setName(m_evidence, L10n::text(QStringLiteral("Evidence chunks"), language));
    if (m_evidence->value() != settings.retrievalCount) {
        const QSignalBlocker blocker(m_evidence);
        m_evidence->setValue(settings.retrievalCount);
    }
    m_evidenceCaption->setText(bilingual(u"More evidence chunks provide more context but increase the analysis model's input "
                                         u"tokens and may add irrelevant text.",
                                         u"证据片段越多，分析模型可读的上下文越多，但输入 token 和无关信息也可能增加。", language));
    m_progress->setLabel(bilingual(u"Documents completed: ", u"已完成文档：", language) +
                         QString::number(m_host.indexingCompletedDocumentCount()) + QStringLiteral(" / ") +
                         QString::number(count));
    m_progress->setProgress(m_host.indexingProgress());
    m_success->setVisible(m_host.indexingSucceeded());
    m_success->setText(symbolText(QStringLiteral("checkmark.square.fill"), Theme::success(), bilingual(u"Index established", u"索引已建立", language)));
    // Only ever refreshed on screen: once these are set, the user has been shown them.
    const QStringList notices = m_host.knowledgeNotices();
    QStringList noticeLines;
    for (const QString& notice : notices)
        noticeLines.append(L10n::text(notice, language));
    m_notices->setVisible(!notices.isEmpty());
    m_notices->setText(noticeLines.join(QLatin1Char('\n')));
    if (!notices.isEmpty() && notices != m_reportedNotices) {
        m_reportedNotices = notices;
        m_host.knowledgeNoticesShown();
    }
    const QString message = m_host.knowledgeMessage();
    m_message->setVisible(!message.isEmpty());
    m_message->setText(L10n::text(message, language));
    m_diagnostics->setVisible(local);
    m_diagnostics->setText(bilingual(u"Check local model / copy diagnostics", u"检查本地模型 / 复制诊断信息", language));
    m_empty->setVisible(documents.isEmpty());
    m_empty->setText(L10n::text(QStringLiteral("Import a document to ground answers in your own evidence."), language));
    if (m_listLanguage != language) {
        m_listLanguage = language;
        m_documentList->setLanguage(language);
    }
    // One model update: only the documents whose state changed change rows, and the batch's
    // lock changes what the actions show, not the rows.
    m_documents->setDocuments(documents, indexing ? m_host.indexingDocumentID() : std::nullopt, language);
    m_documentList->setActionsEnabled(!indexing);
    if (m_deleting && std::none_of(documents.cbegin(), documents.cend(),
                                   [this](const KnowledgeDocument& d) { return d.id == m_deleting->id; })) {
        // Heard after the keyboard went on to the next document (the list moves it once it has
        // settled, a turn of the event loop from now): a screen reader cuts short what it was
        // saying for what comes next.
        const QString deleted = L10n::text(QStringLiteral("Deleted {document}"), language)
                                    .replace(QStringLiteral("{document}"), m_deleting->name);
        QMetaObject::invokeMethod(
            this, [this, deleted] { AccessibleControls::announce(this, deleted); }, Qt::QueuedConnection);
        m_deleting.reset();
    }
}

} // namespace cw
