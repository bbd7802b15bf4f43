#pragma once

#include "core/AppLanguage.h"
#include "core/OperatingMode.h"
#include "core/ScenarioProfile.h"

#include <QString>
#include <QStringList>

#include <array>

namespace cw {

class OnboardingHost;

// The language and introduction steps without widgets: which option rows exist, which is
// selected, and what each choice writes (guide state saved at once, settings through the host).
namespace OnboardingIntroRules {

inline constexpr std::array<AppLanguage, 4> languageRows{AppLanguage::system, AppLanguage::simplifiedChinese,
                                                         AppLanguage::traditionalChinese, AppLanguage::english};
// Only "Follow system" is translated; the others name themselves in their own language.
QString languageLabel(AppLanguage row, AppLanguage interface);
QString languageObjectName(AppLanguage row);
QString greeting(AppLanguage interface, const QStringList& preferredLanguages);
QString welcome(AppLanguage interface);
QString selectedValue(bool selected, AppLanguage interface);

enum class Usage { remote, inPerson, typing };
inline constexpr std::array<Usage, 3> usageRows{Usage::remote, Usage::inPerson, Usage::typing};
QString usageTitle(Usage usage, AppLanguage interface);
QString usageIcon(Usage usage);
QString usageObjectName(Usage usage);
bool usageSelected(const OnboardingHost& host, Usage usage);
inline constexpr std::array<ScenarioProfile, 3> scenarios{ScenarioProfile::interview, ScenarioProfile::meeting,
                                                          ScenarioProfile::defense};
QString scenarioLabel(ScenarioProfile scenario, AppLanguage interface);
QString scenarioTitle(AppLanguage interface);
QString scenarioCaption(AppLanguage interface);

void chooseLanguage(OnboardingHost& host, AppLanguage language);
void chooseUsage(OnboardingHost& host, Usage usage);
void chooseScenario(OnboardingHost& host, ScenarioProfile scenario);

} // namespace OnboardingIntroRules

} // namespace cw
