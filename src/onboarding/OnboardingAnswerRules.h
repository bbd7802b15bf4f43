#pragma once

#include "core/AppSettings.h"

#include <QList>
#include <QString>

namespace cw {

class OnboardingAnswerHost;

// What the answer configuration card shows and writes, without widgets. Every write is one
// assignment of a modified copy of the settings.
namespace OnboardingAnswerRules {

struct ProviderOption {
    ReasoningService service;
    QString text;
};

QList<ProviderOption> providers(AppLanguage language);
// The picker shows "OpenAI" for both OpenAI services.
ReasoningService pickedProvider(const AppSettings& settings);
int pickerWidth(AppLanguage language);
// A provider picked: that service with its recommended setup, in one write.
void pickProvider(OnboardingAnswerHost& host, ReasoningService service);

bool applyEnabled(const AppSettings& settings);
QString applyTitle(const AppSettings& settings);
// What a screen reader calls the button: applied, its "Applied" and check mark say what was
// applied only beside the picker they are drawn by.
QString applyAccessibleName(const AppSettings& settings);
void applyRecommendation(OnboardingAnswerHost& host);
// What is told once the button was pressed: that it applied, and the setup now in use.
QString appliedAnnouncement(const AppSettings& settings);

bool showsSharedKey(const AppSettings& settings);
bool sharedKeyEnabled(const OnboardingAnswerHost& host);
bool sharedKeyOn(const OnboardingAnswerHost& host);
QString sharedKeyTitle(AppLanguage language);
// Switches between the shared and the separate OpenAI key; the model stays.
void setSharedKey(OnboardingAnswerHost& host, bool on);

// "Current configuration · <model> / <depth> · <Speed>".
QString currentConfiguration(const AppSettings& settings);
// The service's tags, shown while the recommended setup is in use; empty otherwise.
QString recommendationTags(const AppSettings& settings);

QString cardTitle(AppLanguage language);
QString credentialsTitle(AppLanguage language);
QString shortcutTitle(AppLanguage language);
QString invalidAddress(AppLanguage language);
// The key editor edits the answer-service key, or the speech key the shared service uses.
bool editsAnalysisKey(const AppSettings& settings);
// Changes whenever the key editor must start afresh: another service or another endpoint.
QString editorIdentity(const AppSettings& settings);
// The shortcut to card 2 shows until used while the card starts less than 80 px above the
// bottom of the page.
bool showsShortcut(bool used, int credentialsTop, int pageHeight);

} // namespace OnboardingAnswerRules

} // namespace cw
