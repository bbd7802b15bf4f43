#pragma once

#include "core/AppSettings.h"

#include <QString>

namespace cw {

class OnboardingAnswerHost;

// The answer service's connection address as the configuration card edits it, without
// widgets: which services have one, what is stored, whether what the user typed makes an
// endpoint, and the one settings write that stores it.
namespace AnswerConnectionRules {

struct Address {
    QString baseURL;
    QString path;
    bool operator==(const Address&) const = default;
};

// Qwen, GLM and Kimi (base URL) and the custom compatible service (base URL and path).
bool hasAddress(ReasoningService service);
bool hasPath(ReasoningService service);

// What the settings hold for the selected service; empty for a service without an address.
Address stored(const AppSettings& settings);

// Why a typed base URL or API path makes no endpoint (the endpoint check's own sentence);
// empty when it does, and for an empty field (nothing typed is not an error yet).
QString baseURLError(const QString& baseURL);
QString pathError(const QString& path);

// Both fields make an endpoint and differ from what is stored.
bool canSave(const AppSettings& settings, const Address& typed);
// Stores the typed address (trimmed) for the selected service, in one settings write.
void save(OnboardingAnswerHost& host, const Address& typed);

QString title(AppLanguage language);
QString baseURLLabel(AppLanguage language);
QString pathLabel(AppLanguage language);
QString hint(AppLanguage language);
QString saveTitle(AppLanguage language);
QString savedMessage(AppLanguage language);

} // namespace AnswerConnectionRules

} // namespace cw
