/*
 * Shows the bar for a session the coordinator could not save, with retry, export to a chosen file,
 * and discard behind a confirmation. refresh() is the one place that decides what shows: the bar
 * is hidden unless a session is pending, and it then offers either the three actions or the
 * confirm and cancel pair, by m_confirmingDiscard. m_problem holds what the last local attempt
 * failed with. It is cleared, along with the confirmation, whenever the coordinator's pending
 * state changes. Settings changes only redraw the texts and colours.
 */
#include "overlay/OverlayUnsavedSession.h"

#include "coordinator/AppCoordinator.h"
#include "core/L10n.h"
#include "core/SidekinError.h"
#include "overlay/OverlayControls.h"
#include "stores/SessionStore.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;

namespace {

// Shown when the store reports no error of its own.
const QString defaultReason = QStringLiteral("Session history could not be saved.");
const QString exportFailed = QStringLiteral("Export failed. Check the destination and free disk space.");
const QString discardQuestion =
    QStringLiteral("Discard this conversation? It is not in History and cannot be recovered.");

// The default chooser; the dialog returns an empty string on cancel. Markdown is listed first, so
// it is the filter offered first.
QString askForPath(QWidget* parent, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, QString(), suggested,
                                        QStringLiteral("Markdown (*.md);;TXT (*.txt)"));
}

} // namespace

OverlayUnsavedSession::OverlayUnsavedSession(AppCoordinator& coordinator, QWidget* parent)
    : OverlayNoticeFrame(parent), m_coordinator(coordinator), m_chooser(askForPath)
{
    setObjectName(QStringLiteral("overlay-unsaved-session"));
    m_message = label(this, caption, Theme::textPrimary(false), true);
    m_message->setObjectName(QStringLiteral("overlay-unsaved-message"));
    column()->insertWidget(0, m_message);
    m_problemLabel = label(this, caption2, Theme::failure(), true);
    m_problemLabel->setObjectName(QStringLiteral("overlay-unsaved-problem"));
    column()->insertWidget(1, m_problemLabel);
    m_retry = addButton("overlay-unsaved-retry");
    m_export = addButton("overlay-unsaved-export");
    m_confirmDiscard = addButton("overlay-unsaved-discard-confirm");
    m_keep = addButton("overlay-unsaved-discard-cancel");
    // The stretch pushes Discard to the far end of the row, away from Retry and Export.
    buttonRow()->addStretch(1);
    m_discard = addButton("overlay-unsaved-discard");
    connect(m_retry, &QPushButton::clicked, this, &OverlayUnsavedSession::retry);
    connect(m_export, &QPushButton::clicked, this, &OverlayUnsavedSession::exportSession);
    connect(m_discard, &QPushButton::clicked, this, [this] { setConfirmingDiscard(true); });
    connect(m_keep, &QPushButton::clicked, this, [this] { setConfirmingDiscard(false); });
    // Only the confirm button discards; Discard itself just switches the bar to asking.
    connect(m_confirmDiscard, &QPushButton::clicked, this, [this] { m_coordinator.discardUnsavedSession(); });

    // A new pending session, or the end of one, starts the bar afresh: no old problem text, not
    // asking.
    connect(&coordinator, &AppCoordinator::hasUnsavedSessionChanged, this, [this] {
        m_problem.reset();
        m_confirmingDiscard = false;
        refresh();
    });
    connect(&coordinator, &AppCoordinator::settingsChanged, this, &OverlayUnsavedSession::refresh);
    refresh();
}

QString OverlayUnsavedSession::suggestedPath() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a usable documents folder the file is offered in the home folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    // Named after the session's start, or now if none is known: a start at 14:05 gives a name
    // ending "14.05.md", with dots since a colon is not allowed in Windows file names.
    const QDateTime started = m_coordinator.sessionStartedAt().value_or(QDateTime::currentDateTime());
    return QDir(folder).filePath(QStringLiteral("Cuewright session ")
                                 + started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm")) + QStringLiteral(".md"));
}

void OverlayUnsavedSession::retry()
{
    // True means it was written. The bar then follows the coordinator's state.
    if (m_coordinator.retryUnsavedSession())
        return;
    // Shown under the message only if it differs from the reason already there.
    m_problem = m_coordinator.sessions().lastError().value_or(defaultReason);
    refresh();
}

void OverlayUnsavedSession::exportSession()
{
    // No chooser, or a cancelled dialog, gives an empty path and nothing happens.
    const QString path = m_chooser ? m_chooser(window(), suggestedPath()) : QString();
    if (path.isEmpty())
        return;
    try {
        m_coordinator.exportUnsavedSession(path);
    } catch (const SidekinError& error) {
        // The session stays pending; the user may pick another place. Both sentences in the
        // interface language (a Chinese one follows the other without a space).
        const AppLanguage language = m_coordinator.settings().language;
        const QString failed = L10n::text(exportFailed, language);
        m_problem = failed + (failed == exportFailed ? QStringLiteral(" ") : QString())
                    + L10n::text(error.message(), language);
        refresh();
    }
}

void OverlayUnsavedSession::setConfirmingDiscard(bool confirming)
{
    m_confirmingDiscard = confirming;
    refresh();
}

void OverlayUnsavedSession::refresh()
{
    // With nothing pending the bar is hidden and the texts are not updated.
    const bool pending = m_coordinator.hasUnsavedSession();
    setVisible(pending);
    if (!pending)
        return;
    const AppSettings& s = m_coordinator.settings();
    const AppLanguage language = s.language;
    const bool dark = Theme::isDark(s.background, palette());
    const QString reason = m_coordinator.sessions().lastError().value_or(defaultReason);
    m_message->setText(L10n::text(m_confirmingDiscard ? discardQuestion : reason, language));
    AppStyle::setTextColour(m_message, Theme::textPrimary(dark));
    // The problem line is hidden while asking, and when it would repeat the message word for word,
    // as when a retry fails with the same store error.
    m_problemLabel->setVisible(!m_confirmingDiscard && m_problem.has_value() && *m_problem != reason);
    m_problemLabel->setText(m_problem.value_or(QString()));
    // Asking: only the answer to the question; otherwise the three ways out.
    for (QPushButton* button : {m_retry, m_export, m_discard})
        button->setVisible(!m_confirmingDiscard);
    for (QPushButton* button : {m_confirmDiscard, m_keep})
        button->setVisible(m_confirmingDiscard);
    m_retry->setText(buttonText(L10n::text(QStringLiteral("Retry"), language)));
    m_export->setText(buttonText(L10n::text(QStringLiteral("Export…"), language)));
    m_discard->setText(buttonText(L10n::text(QStringLiteral("Discard"), language)));
    m_confirmDiscard->setText(buttonText(L10n::text(QStringLiteral("Discard"), language)));
    m_keep->setText(buttonText(L10n::text(QStringLiteral("Cancel"), language)));
    AppStyle::setLink(m_retry, Theme::accentText(dark));
    AppStyle::setLink(m_export, Theme::accentText(dark));
    AppStyle::setLink(m_discard, Theme::failureText(dark));
    AppStyle::setLink(m_confirmDiscard, Theme::failureText(dark));
    AppStyle::setLink(m_keep, Theme::accentText(dark));
    AppStyle::setTextColour(m_problemLabel, Theme::failureText(dark));
    // A screen reader names the bar by what its message currently says.
    AccessibleText::setName(this, m_message->text());
}

} // namespace cw
