/*
 * Presents the update controller as one tray menu entry: a title, an enabled flag and the outcome
 * of a check it started. It relays the controller's changed signal and watches phase changes.
 * trigger either starts a check and remembers that it awaits the result, or opens the offered
 * update. phaseDidChange then turns a finished check into the result alert, or into the update
 * view when something was found.
 */
#include "updates/UpdateMenuEntry.h"

#include "updates/AppUpdateController.h"
#include "updates/UpdateText.h"

namespace cw {

UpdateMenuEntry::UpdateMenuEntry(AppUpdateController& updates, AppLanguage language, QObject* parent)
    : QObject(parent), m_updates(&updates), m_language(language)
{
    connect(&updates, &AppUpdateController::changed, this, &UpdateMenuEntry::changed);
    connect(&updates, &AppUpdateController::phaseChanged, this, &UpdateMenuEntry::phaseDidChange);
}

void UpdateMenuEntry::setLanguage(AppLanguage language)
{
    if (m_language == language)
        return;
    m_language = language;
    Q_EMIT changed();
}

QString UpdateMenuEntry::title() const
{
    // m_updates is a QPointer, so it reads null once the controller is destroyed; every accessor
    // then returns empty text or false.
    if (!m_updates)
        return {};
    if (!m_updates->hasUpdate())
        return updateText(m_language, QStringLiteral("检查更新…"));
    if (m_updates->phase() == AppUpdateController::Phase::readyToInstall)
        return updateText(m_language, QStringLiteral("重启并更新"));
    return updateText(m_language, QStringLiteral("下载新版本"));
}

bool UpdateMenuEntry::showsUpdateSymbol() const { return m_updates && m_updates->hasUpdate(); }

bool UpdateMenuEntry::enabled() const { return m_updates && m_updates->enabled(); }

QString UpdateMenuEntry::resultTitle() const { return updateText(m_language, QStringLiteral("软件更新")); }

QString UpdateMenuEntry::resultMessage() const
{
    return m_updates ? updateText(m_language, m_updates->statusText()) : QString();
}

QString UpdateMenuEntry::resultButton() const { return updateText(m_language, QStringLiteral("好")); }

void UpdateMenuEntry::trigger()
{
    if (!m_updates || !m_updates->enabled())
        return;
    // Without an update, a check starts and its outcome is awaited. With one, the update is shown
    // and downloaded unless it is already ready to install.
    if (!m_updates->hasUpdate()) {
        m_awaitingResult = true;
        // A refused check (busy, or not allowed now) has no outcome to wait for: waiting
        // would make a later, unrelated phase change pop up this entry's result.
        if (!m_updates->checkForUpdates())
            m_awaitingResult = false;
        Q_EMIT changed();
        return;
    }
    m_updates->viewUpdate();
    if (m_updates->phase() != AppUpdateController::Phase::readyToInstall)
        m_updates->downloadUpdate();
}

void UpdateMenuEntry::closeResult()
{
    if (!m_showsResult)
        return;
    m_showsResult = false;
    Q_EMIT changed();
}

void UpdateMenuEntry::phaseDidChange()
{
    // Only a check started by trigger is reported; phase changes from other checks are ignored.
    if (!m_awaitingResult || !m_updates)
        return;
    switch (m_updates->phase()) {
    case AppUpdateController::Phase::upToDate:
    case AppUpdateController::Phase::failed:
        m_awaitingResult = false;
        m_showsResult = true;
        Q_EMIT changed();
        break;
    // A found update opens its view instead of the alert, so showsResult stays false.
    case AppUpdateController::Phase::available:
        m_awaitingResult = false;
        Q_EMIT changed();
        m_updates->viewUpdate();
        break;
    // Any other phase keeps the wait for a final outcome.
    default:
        break;
    }
}

} // namespace cw
