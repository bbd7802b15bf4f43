#pragma once

#include "core/AppLanguage.h"
#include "core/EmbeddingService.h"
#include "core/ListeningService.h"
#include "core/ServiceVerification.h"
#include "knowledge/KnowledgeDocument.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cw::servicesrules {

// The English or the Chinese text of a pair written side by side, for the interface language.
QString bilingual(const char16_t* english, const char16_t* chinese, AppLanguage language);

// The Services page's roles: 0 speech recognition, 1 answer triggers, 2 knowledge base,
// 3 analysis and answers; anything else shows the first.
int normalizedRole(int role);
QStringList roleTitles(AppLanguage language);

QString liveEngineSummary(ListeningService service, AppLanguage language);
QStringList liveEngineTags(ListeningService service, AppLanguage language);
QString liveEngineOption(ListeningService service, AppLanguage language);

// Whether the embedding that indexing needs has passed its check.
bool knowledgeConfigured(EmbeddingService service, bool hasAPIKey, const ServiceVerification& cloud,
                         const ServiceVerification& local);

// A batch's progress, kept in 0…1 (NaN and negatives give 0), and its whole per cent,
// rounded down.
double clampProgress(double progress);
int progressPercent(double progress);

// User-perceived characters (extended grapheme clusters).
int characterCount(const QString& text);
QString firstCharacters(const QString& text, int limit);
inline constexpr int instructionLimit = 4000;

} // namespace cw::servicesrules
