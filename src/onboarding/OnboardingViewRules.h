#pragma once

#include "core/AppLanguage.h"
#include "core/OnboardingState.h"

#include <QString>
#include <QList>
#include <QStringList>

#include <functional>

namespace cw {

class OnboardingHost;

// What the guide window's frame shows and does, without widgets: titles, the footer's
// buttons and what each of them changes. Every action edits the stored guide state and saves
// it at once; the window only follows the stored step.
namespace OnboardingViewRules {

QString title(OnboardingStep step, AppLanguage language);
QString subtitle(OnboardingStep step, AppLanguage language);

// Listening runs, starts or stops, or the knowledge index builds: setup choices wait.
bool locked(const OnboardingHost& host);
QString lockedNote(AppLanguage language);
QString previewCaption(AppLanguage language);
QString downloadStatusTitle(AppLanguage language);
// The download-status button shows outside mock mode while a transfer runs.
bool showsDownloadStatus(const OnboardingHost& host);

bool backEnabled(const OnboardingHost& host);
// On the models step "Use available capabilities" takes the place of "Set up later".
bool showsSkipDownload(const OnboardingHost& host);
QString nextTitle(const OnboardingHost& host);
// Disabled only while on-device speech is chosen on the models step and its language has
// not been confirmed yet (and the user is not starting by typing).
bool nextEnabled(const OnboardingHost& host);
QString backTitle(AppLanguage language);
QString laterTitle(AppLanguage language);
QString skipDownloadTitle(AppLanguage language);

// The answer step's four hints: symbol and text.
QList<std::pair<QString, QString>> analysisHints(AppLanguage language);
// The permissions step's note on the chosen way of use: symbol, title, detail.
struct Note {
    QString icon, title, detail;
};
Note permissionsNote(const OnboardingHost& host);
// The ready step's note; the two shortcuts as the keyboard shows them.
Note readyNote(AppLanguage language, const QString& toggleOverlay, const QString& reply);

void next(OnboardingHost& host, const std::function<void()>& close);
void later(OnboardingHost& host, const std::function<void()>& close);
void back(OnboardingHost& host);
void skipDownload(OnboardingHost& host);
void showDownloads(OnboardingHost& host);

} // namespace OnboardingViewRules

} // namespace cw

namespace cw::OnboardingViewRules {
// The desktop's reduced-motion setting, or the preview's own switch for screenshots.
bool reduceMotion(bool system, bool onboardingPreview, const QStringList& arguments);
}
