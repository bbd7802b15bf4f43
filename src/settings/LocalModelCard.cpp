/*
 * Builds the panel for one local model kind and keeps it in step with a LocalModelManager. The
 * constructor lays out a header, a note, a download area, a queue note, an action row, a message
 * line and a health row, then connects every manager change signal to refresh. refresh reads the
 * manager's state again on each call and decides which areas show. The card keeps only the
 * language, the lock and whether diagnostics were just copied. Buttons only forward to the manager
 * (install, runSelfCheck, cancel), or to the remove callback after a confirmation, and their
 * outcome comes back through the manager's signals.
 */
#include "settings/LocalModelCard.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "settings/ServicesParts.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsSection.h"
#include "stores/LocalModelManager.h"
#include "support/RawEnum.h"
#include "support/TextUnits.h"
#include "ui/AppStyle.h"
#include "ui/CredentialStatus.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <algorithm>
#include <cmath>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

using servicesrules::bilingual;

namespace {


// The embedding kind gets its own knowledge-index wording; every other kind uses title(kind).
QString name(LocalModelKind kind, AppLanguage language)
{
    if (kind == LocalModelKind::embedding)
        return bilingual(u"Local knowledge index model", u"知识库本地索引模型", language);
    return title(kind);
}

// Recolours only the palette's WindowText role, so the label's other palette roles stay as they
// were.
void tint(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

namespace {

// The card fill is the primary text colour at 6% alpha, a faint wash rather than a solid
// background.
QColor modelCardFill()
{
    QColor fill = Theme::textPrimary(false);
    fill.setAlphaF(0.06);
    return fill;
}

} // namespace

LocalModelCard::LocalModelCard(LocalModelManager& manager, LocalModelKind kind, AppLanguage language, bool locked,
                               std::function<void()> remove, QWidget* parent)
    : CardFrame(modelCardFill(), Theme::Radius::card, parent), m_manager(manager), m_kind(kind), m_language(language), m_locked(locked),
      m_remove(std::move(remove))
{
    // The raw kind value ends every object name, so cards for different kinds on one page get
    // distinct names, for example "download-" followed by the raw value.
    const QString raw = rawValue(kind);
    setObjectName(QStringLiteral("local-model-card-") + raw);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_name = settingsstyle::headline(this);
    m_size = settingsstyle::caption(this);
    titles->addWidget(m_name);
    titles->addWidget(m_size);
    header->addLayout(titles);
    header->addStretch();
    m_statusIcon = new QLabel(this);
    m_status = settingsstyle::caption(this, false);
    m_status->setObjectName(QStringLiteral("model-status-") + raw);
    header->addWidget(m_statusIcon);
    header->addWidget(m_status);
    column->addLayout(header);

    m_note = settingsstyle::caption(this);
    column->addWidget(m_note);

    m_downloadArea = new QWidget(this);
    auto* download = new QVBoxLayout(m_downloadArea);
    download->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_downloadArea);
    m_progress->setObjectName(QStringLiteral("download-progress-") + raw);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    m_progressText = settingsstyle::caption(m_downloadArea);
    m_progressText->setObjectName(QStringLiteral("download-progress-text-") + raw);
    auto* downloadRow = new QHBoxLayout;
    // The spinner is not kept as a member; it lives inside m_downloadArea, so it shows and hides
    // with that area.
    auto* spinner = new BusyIndicator(m_downloadArea);
    m_downloadMessage = settingsstyle::caption(m_downloadArea);
    m_cancel = new QPushButton(m_downloadArea);
    m_cancel->setObjectName(QStringLiteral("cancel-download-") + raw);
    // cancel takes no kind, but refresh only shows this button while this card's own kind is
    // downloading.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_manager.cancel(); });
    downloadRow->addWidget(spinner);
    downloadRow->addWidget(m_downloadMessage, 1);
    downloadRow->addWidget(m_cancel);
    download->addWidget(m_progress);
    download->addWidget(m_progressText);
    download->addLayout(downloadRow);
    column->addWidget(m_downloadArea);

    m_queued = settingsstyle::caption(this);
    column->addWidget(m_queued);

    m_actions = new QWidget(this);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(10);
    m_download = new QPushButton(m_actions);
    m_download->setObjectName(QStringLiteral("download-") + raw);
    // Clearing m_copied means a later refresh shows "Copy diagnostics" again instead of a stale
    // "Copied".
    connect(m_download, &QPushButton::clicked, this, [this] {
        m_copied = false;
        m_manager.install(m_kind);
    });
    m_selfCheck = new QPushButton(m_actions);
    m_selfCheck->setObjectName(QStringLiteral("selfcheck-") + raw);
    connect(m_selfCheck, &QPushButton::clicked, this, [this] {
        m_copied = false;
        m_manager.runSelfCheck(m_kind);
    });
    m_delete = new QPushButton(m_actions);
    m_delete->setObjectName(QStringLiteral("delete-model-") + raw);
    AppStyle::setTextColour(m_delete, Theme::failureText(false));
    connect(m_delete, &QPushButton::clicked, this, &LocalModelCard::confirmRemoval);
    actions->addWidget(m_download);
    actions->addWidget(m_selfCheck);
    actions->addWidget(m_delete);
    actions->addStretch();
    column->addWidget(m_actions);
    m_message = settingsstyle::caption(this);
    m_message->setObjectName(QStringLiteral("model-message-") + raw);
    column->addWidget(m_message);

    m_healthRow = new QWidget(this);
    auto* health = new QHBoxLayout(m_healthRow);
    health->setContentsMargins(0, 0, 0, 0);
    health->setSpacing(12);
    m_copy = new QPushButton(m_healthRow);
    m_copy->setObjectName(QStringLiteral("copy-diagnostics-") + raw);
    connect(m_copy, &QPushButton::clicked, this, &LocalModelCard::copyDiagnostics);
    m_advice = settingsstyle::caption(m_healthRow);
    m_advice->setObjectName(QStringLiteral("selfcheck-result-") + raw);
    health->addWidget(m_copy, 0, Qt::AlignTop);
    health->addWidget(m_advice, 1);
    column->addWidget(m_healthRow);

    // Each listed manager signal triggers a full refresh, and refresh recomputes everything from
    // the manager, so the order in which signals arrive does not matter.
    for (auto signal : {&LocalModelManager::installedChanged, &LocalModelManager::downloadingChanged,
                        &LocalModelManager::queuedChanged, &LocalModelManager::failuresChanged,
                        &LocalModelManager::messageChanged, &LocalModelManager::messageKindChanged,
                        &LocalModelManager::downloadProgressChanged, &LocalModelManager::transferStatusChanged,
                        &LocalModelManager::checkingChanged, &LocalModelManager::healthChanged})
        connect(&manager, signal, this, &LocalModelCard::refresh);
    // Asks the manager to refresh before the first draw; any change it announces reaches refresh
    // through the connections made just above.
    manager.refresh();
    refresh();
}

// refresh recomputes the enabled state of Download, Self-check and Delete from the new lock.
void LocalModelCard::setLocked(bool locked)
{
    m_locked = locked;
    refresh();
}

void LocalModelCard::setLanguage(AppLanguage language)
{
    m_language = language;
    refresh();
}

// The order of the checks sets priority: a running check beats a stored result, which beats
// download state. A kind that is installed and has a failed health entry reads "Self-check
// failed", not "Downloaded · not checked". A kind that is queued and also failed before reads
// "Queued for download".
QString LocalModelCard::statusTitle(const LocalModelManager& manager, LocalModelKind kind, AppLanguage language)
{
    const auto health = manager.health().find(kind);
    if (manager.checking() == kind)
        return bilingual(u"Checking…", u"正在自检…", language);
    if (health != manager.health().end())
        return health->second.ready() ? bilingual(u"Self-check passed · offline ready", u"自检通过 · 可离线使用", language)
                                      : bilingual(u"Self-check failed", u"自检未通过", language);
    if (manager.downloading() == kind)
        return bilingual(u"Downloading…", u"正在下载…", language);
    if (manager.installed().contains(kind))
        return bilingual(u"Downloaded · not checked", u"已下载 · 尚未自检", language);
    if (manager.queued().contains(kind))
        return bilingual(u"Queued for download", u"等待下载", language);
    if (manager.failures().count(kind))
        return bilingual(u"Download failed", u"下载失败", language);
    return L10n::text(QStringLiteral("Not downloaded"), language);
}

// A non-finite fraction gives 0%; any other fraction is clamped to [0, 1] and then truncated. So
// 0.427 gives "42%", 1.3 gives "100%" and -0.2 gives "0%".
QString LocalModelCard::progressText(double fraction, const QString& status)
{
    const int percent = std::isfinite(fraction) ? static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100) : 0;
    return QString::number(percent) + QStringLiteral("% · ") + status;
}

void LocalModelCard::refresh()
{
    const AppLanguage language = m_language;
    const auto health = m_manager.health().find(m_kind);
    const bool hasHealth = health != m_manager.health().end();
    const bool ready = hasHealth && health->second.ready();
    const bool installed = m_manager.installed().contains(m_kind);
    const bool queued = m_manager.queued().contains(m_kind);
    // downloadingThis decides what this card shows. anyDownload also covers another kind's
    // download, which disables this card's buttons further down.
    const bool downloadingThis = m_manager.downloading() == m_kind;
    const bool anyDownload = m_manager.downloading().has_value();

    m_name->setText(name(m_kind, language));
    m_size->setText(L10n::text(QStringLiteral("Download size"), language) + QStringLiteral(" · ") + downloadSize(m_kind));
    // Only a passed self-check earns the checkmark. Queued gets a clock. Everything else gets the
    // download arrow, including a failed check and installed but not checked.
    const QString symbol = ready ? QStringLiteral("checkmark.circle.fill")
                           : queued ? QStringLiteral("clock")
                                    : QStringLiteral("arrow.down.circle");
    const QColor color = ready ? Theme::success() : Theme::textSecondary(false);
    m_statusIcon->setPixmap(Icons::tinted(symbol, 13, color, devicePixelRatioF()));
    m_statusIcon->setProperty("symbol", symbol);
    m_status->setText(statusTitle(m_manager, m_kind, language));
    tint(m_status, color);
    m_note->setText(bilingual(u"Automatically tries available download sources. Progress is for the current file.",
                              u"自动尝试可用下载线路；进度显示当前文件的下载比例。", language));

    // The download area is for this kind only; while another kind downloads, the card shows its
    // action row with the buttons disabled.
    m_downloadArea->setVisible(downloadingThis);
    if (downloadingThis) {
        const std::optional<double> fraction = m_manager.downloadProgress();
        // With a known fraction the bar runs from 0 to 1000, so 0.4275 becomes 427. With no
        // fraction the range is (0, 0), which QProgressBar draws as a busy bar.
        if (fraction) {
            m_progress->setRange(0, 1000);
            m_progress->setValue(static_cast<int>(std::clamp(std::isfinite(*fraction) ? *fraction : 0.0, 0.0, 1.0) * 1000));
            // The raw fraction is passed on because progressText clamps it itself.
            m_progressText->setText(text::unitsKeptWhole(progressText(*fraction, m_manager.transferStatus())));
        } else {
            m_progress->setRange(0, 0);
            m_progressText->setText(text::unitsKeptWhole(m_manager.transferStatus()));
        }
        m_downloadMessage->setText(L10n::text(m_manager.message(), language));
        m_cancel->setText(L10n::text(QStringLiteral("Cancel"), language));
    }
    // The queue note shows only when the kind is queued and not already the one downloading.
    m_queued->setVisible(!downloadingThis && queued);
    m_queued->setText(bilingual(u"Download is queued and will start automatically after the current model.",
                                u"已加入下载队列，当前模型完成后会自动开始。", language));

    const bool showActions = !downloadingThis && !queued;
    m_actions->setVisible(showActions);
    // The buttons stay enabled only when the card is unlocked and no download of any kind is
    // running.
    const bool enabled = !m_locked && !anyDownload;
    m_download->setText(L10n::text(installed ? QStringLiteral("Download again") : QStringLiteral("Download model"), language));
    m_download->setEnabled(enabled);
    m_selfCheck->setVisible(installed);
    m_selfCheck->setText(bilingual(u"Run self-check", u"运行自检", language));
    m_selfCheck->setEnabled(enabled);
    m_delete->setVisible(installed);
    m_delete->setText(bilingual(u"Delete local model…", u"删除本地模型…", language));
    m_delete->setEnabled(enabled);
    // The manager's message shows here only when it is tagged with this kind and no download is
    // running. During a download the same text appears in m_downloadMessage instead.
    const bool showMessage =
        showActions && !anyDownload && m_manager.messageKind() == m_kind && !m_manager.message().isEmpty();
    m_message->setVisible(showMessage);
    m_message->setText(L10n::text(m_manager.message(), language));

    // The health row exists only once a self-check result is stored. Its advice turns to the
    // warning colour when the check did not pass.
    m_healthRow->setVisible(hasHealth);
    if (hasHealth) {
        m_copy->setText(m_copied ? bilingual(u"Copied", u"已复制", language)
                                 : bilingual(u"Copy diagnostics", u"复制诊断信息", language));
        const bool english = !usesChinese(language);
        m_advice->setText(interfaceText(language, health->second.advice(english)));
        tint(m_advice, ready ? Theme::textSecondary(false) : Theme::warning());
    }
}

// Does nothing when there is no stored result. m_copied keeps whether the clipboard copy
// succeeded, and refresh then relabels the button "Copied".
void LocalModelCard::copyDiagnostics()
{
    const auto health = m_manager.health().find(m_kind);
    if (health == m_manager.health().end())
        return;
    const QString report = health->second.diagnostic(m_kind);
    m_copied = copyPlainText(report);
    refresh();
}

// The box is opened window-modal rather than through exec, and WA_DeleteOnClose frees it once it
// closes.
void LocalModelCard::confirmRemoval()
{
    auto* box = new QMessageBox(QMessageBox::Warning, bilingual(u"Delete this local model?", u"删除此本地模型？", m_language),
                                bilingual(u"Delete this local model?", u"删除此本地模型？", m_language), QMessageBox::NoButton,
                                this);
    box->setObjectName(QStringLiteral("delete-model-confirmation"));
    box->setInformativeText(bilingual(u"Download again to use it. Knowledge documents, indexes and settings are retained.",
                                      u"下次使用需要重新下载。知识库文档、索引和设置均保留。", m_language));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(bilingual(u"Delete", u"删除", m_language), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("delete-model-confirm"));
    QPushButton* cancel = box->addButton(L10n::text(QStringLiteral("Cancel"), m_language), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("delete-model-cancel"));
    // A Return pressed out of habit keeps the model: deleting it takes a deliberate choice.
    box->setDefaultButton(cancel);
    // The lock and the callback are checked again at click time, because the card may have become
    // locked while the dialog was open.
    connect(confirm, &QPushButton::clicked, this, [this] {
        if (m_remove && !m_locked)
            m_remove();
    });
    box->open();
}

} // namespace cw
