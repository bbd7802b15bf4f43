/*
 * Builds plain view states for the update section of the settings window and for the update banner
 * from one AppUpdateController. Each fixed Chinese text passes through updateText for the chosen
 * language. Both builders only read the controller, and the widgets show what the returned state
 * says. The section's enabled flags combine the phase with isBlocked, isWorking and related
 * checks. The banner shows only when a release exists and the host is not busy, and nothing blocks
 * it or has dismissed it.
 */
#include "updates/UpdateViewState.h"

#include "core/L10n.h"
#include "support/LocaleDates.h"
#include "updates/AppUpdateController.h"
#include "updates/UpdateText.h"

namespace cw {

UpdateSectionState UpdateSectionState::of(const AppUpdateController& updates, AppLanguage language)
{
    using Phase = AppUpdateController::Phase;
    const auto text = [language](const QString& chinese) { return updateText(language, chinese); };
    const bool blocked = updates.isBlocked();
    const Phase phase = updates.phase();
    UpdateSectionState state;
    state.title = text(QStringLiteral("软件更新"));
    state.checkText = text(QStringLiteral("检查更新"));
    // Checking needs a usable source, no running work and no blocking task.
    state.checkEnabled = updates.canCheck() && !updates.isWorking() && !blocked;
    // The version is passed through updateText too; in English a text with no table row comes back
    // unchanged.
    state.currentVersionText = text(QStringLiteral("当前版本：")) + text(updates.currentDisplay());
    QString latest;
    // The release's version when one is known, the current version once up to date, else the "to
    // be checked" placeholder.
    if (updates.latestVersion())
        latest = updates.latestVersion()->display();
    else if (phase == Phase::upToDate)
        latest = updates.currentDisplay();
    else
        latest = QStringLiteral("待检查");
    state.latestVersionText = text(QStringLiteral("最新版本：")) + text(latest);
    state.statusText = text(updates.statusText());
    // When set, this text replaces the status line and is localized through L10n::text rather than
    // updateText.
    if (const auto elsewhere = updates.updatesElsewhereText())
        state.statusText = L10n::text(*elsewhere, language);
    // A configuration that cannot be used is marked as a failure even when the phase is not
    // failed.
    state.statusIsFailure = phase == Phase::failed || updates.configurationInvalid();
    // In the failed phase the message is left out and only the status line shows.
    if (!updates.message().isEmpty() && phase != Phase::failed)
        state.message = text(updates.message());
    state.showsProgress = updates.isWorking();
    state.progress = updates.progress();
    state.showsCancel = phase == Phase::downloading;
    state.cancelText = text(QStringLiteral("取消下载"));
    state.notesTitle = text(QStringLiteral("更新内容"));
    state.installText = text(QStringLiteral("重启并更新"));
    state.downloadText = text(QStringLiteral("下载更新"));
    if (const auto& release = updates.release()) {
        state.showsRelease = true;
        state.notes = release->notes;
        // Once the update is ready, the install button replaces the download button and depends
        // only on nothing blocking.
        if (phase == Phase::readyToInstall) {
            state.showsInstall = true;
            state.installEnabled = !blocked;
        } else if (release->supportsInAppInstall) {
            state.showsDownload = true;
            state.downloadEnabled = updates.hasUpdate() && !blocked && !updates.isWorking()
                                    && !updates.installationCommitted() && updates.canCheck();
        }
        state.showsReleasePage = true;
        // A release that cannot install in the app names the page as the place to download it.
        state.releasePageText = text(release->supportsInAppInstall ? QStringLiteral("官方发布页")
                                                                   : QStringLiteral("前往官方发布页下载"));
    } else if (phase == Phase::failed) {
        state.showsReleasePage = true;
        state.releasePageText = text(QStringLiteral("官方发布页"));
    }
    if (blocked)
        state.busyNote = text(QStringLiteral("当前任务进行中，结束后可检查和安装更新。"));
    state.automaticText = text(QStringLiteral("自动检查更新"));
    state.automaticOn = updates.automaticChecks();
    // The automatic-check switch follows enabled() alone, not the blocked or working state.
    state.automaticEnabled = updates.enabled();
    state.quietNote = text(QStringLiteral("后台静默检查，下载与重启由你确认。"));
    // Left unset when no check has happened yet.
    if (const auto when = updates.lastCheck()) {
        state.lastCheckText = text(QStringLiteral("上次检查："))
                              + dates::localized(*when, dates::DateStyle::abbreviated, dates::TimeStyle::shortTime,
                                                 localeIdentifier(language));
    }
    return state;
}

UpdateBannerState UpdateBannerState::of(const AppUpdateController& updates, AppLanguage language, bool busy)
{
    UpdateBannerState state;
    const auto& release = updates.release();
    // Every condition must hold; busy is the host's own state and does not come from the
    // controller.
    state.visible = !busy && updates.hasUpdate() && !updates.bannerDismissed() && !updates.isBlocked()
                    && !updates.installationCommitted() && release.has_value();
    state.viewText = updateText(language, QStringLiteral("查看更新"));
    state.laterText = updateText(language, QStringLiteral("稍后提醒"));
    if (release) {
        // The release's display is appended as it is, without translation.
        state.title = updateText(language, QStringLiteral("发现新版本 ")) + release->display();
        state.notes = release->notes;
    }
    return state;
}

} // namespace cw
