#pragma once

#include "core/AppLanguage.h"

#include <QString>

#include <optional>

namespace cw {

class AppUpdateController;

// What the update section of the settings window shows, worked out from the controller
// without any widget, so the rules are tested as tables. Every fixed text and the
// controller's status line and message are Chinese in every interface language and
// Traditional where the language asks for it; release notes and the date stay as they are.
struct UpdateSectionState {
    static inline const QString identifier = QStringLiteral("software-update-management");

    QString title;
    QString checkText;
    bool checkEnabled = false;
    QString currentVersionText;
    QString latestVersionText;
    QString statusText;
    bool statusIsFailure = false;
    std::optional<QString> message;     // the line under the status
    bool showsProgress = false;
    std::optional<double> progress;     // absent: indeterminate
    bool showsCancel = false;
    QString cancelText;
    bool showsRelease = false;
    QString notesTitle;
    QString notes;
    bool showsInstall = false;          // "重启并更新", only when ready
    bool installEnabled = false;
    bool showsDownload = false;         // "下载更新", when the release installs in the app
    bool downloadEnabled = false;
    QString installText;
    QString downloadText;
    bool showsReleasePage = false;
    QString releasePageText;
    std::optional<QString> busyNote;
    QString automaticText;
    bool automaticOn = false;
    bool automaticEnabled = false;
    QString quietNote;
    std::optional<QString> lastCheckText;

    static UpdateSectionState of(const AppUpdateController& updates, AppLanguage language);
};

// The notice above the settings pages that a newer version exists.
struct UpdateBannerState {
    static inline const QString identifier = QStringLiteral("update-banner");

    bool visible = false;
    QString title;
    QString notes;
    QString viewText;
    QString laterText;

    // `busy`: the host's own busy state (listening, starting or stopping, answering).
    static UpdateBannerState of(const AppUpdateController& updates, AppLanguage language, bool busy);
};

} // namespace cw
