#pragma once

#include "core/AppLanguage.h"
#include "core/ListeningService.h"

#include <QString>

#include <optional>

namespace cw {

class OnboardingHost;

// The models page without widgets: the three capability cards' texts and which of their
// controls may be used now.
namespace OnboardingModelsRules {

enum class Card { speech, knowledge, kib };

QString cardTitle(Card card, AppLanguage language);
QString cardIcon(Card card);
QString cardObjectName(Card card);
// Where the card has an "Advanced" link (the speech and knowledge cards): its identifier.
QString advancedObjectName(Card card);
QString advancedTitle(AppLanguage language);
// What a screen reader hears for the card's link: the card's title and what the link opens.
QString advancedAccessibleName(Card card, AppLanguage language);
// The speech card's link waits while typing first; the others are always usable.
bool advancedEnabled(const OnboardingHost& host, Card card);

QString speechName(ListeningService service, AppLanguage language);
QString speechLanguageText(AppLanguage language);
// The text that replaces the speech row (or the Kib toggle) when the user starts by typing.
std::optional<QString> typingText(const OnboardingHost& host, Card card);
QString knowledgeLabel(AppLanguage language);
QString kibLabel(ListeningService service, AppLanguage language);

bool editable(const OnboardingHost& host);
// Without cloud speech, question detection needs the local runtime this machine can run.
bool kibEnabled(const OnboardingHost& host);
// What the Kib switch shows: the setting where question detection can run here, off where it
// cannot (the setting is kept for a service that detects by itself).
bool kibShownOn(const OnboardingHost& host);

void setKnowledge(OnboardingHost& host, bool wanted);
void setKib(OnboardingHost& host, bool on);

} // namespace OnboardingModelsRules

} // namespace cw
