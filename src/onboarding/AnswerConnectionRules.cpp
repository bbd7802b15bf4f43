/*
 * Validates and stores the answer service's connection address, without widgets. Each typed field
 * is checked by building an endpoint from it plus a fixed counterpart that is known to be good, so
 * the check's own message belongs to that field. canSave builds the endpoint from both trimmed
 * fields and also requires that they differ from what stored() reads. save repeats canSave on
 * fresh host settings before making one setSettings call. Compatible services keep a base URL and
 * a path in their own settings fields, while a preset keeps only a base URL in its preset
 * connection and uses the fixed path.
 */
#include "AnswerConnectionRules.h"

#include "OnboardingAnswerHost.h"

#include "core/L10n.h"
#include "core/ServiceEndpoint.h"
#include "core/ServiceGuide.h"
#include "core/SidekinError.h"

namespace cw::AnswerConnectionRules {
namespace {

// Each field is checked with a counterpart that is known to be good, so its error stands
// beside the field that causes it.
const QString goodBaseURL = QStringLiteral("https://localhost");
const QString goodPath = QStringLiteral("chat/completions");

// Returns an empty string when ServiceEndpoint::make accepts the pair; a SidekinError it throws
// becomes its message, and other exception types are not caught here.
QString endpointError(const QString& baseURL, const QString& path)
{
    try {
        ServiceEndpoint::make(baseURL, path);
        return {};
    } catch (const SidekinError& error) {
        return error.message();
    }
}

} // namespace

bool hasAddress(ReasoningService service) { return isPreset(service) || service == ReasoningService::compatible; }
bool hasPath(ReasoningService service) { return service == ReasoningService::compatible; }

Address stored(const AppSettings& settings)
{
    if (settings.reasoningService == ReasoningService::compatible)
        return {settings.compatibleBaseURL, settings.compatiblePath};
    // Presets report the fixed path, and canSave puts the same fixed path in for them, so only the
    // base URL is compared.
    if (const auto connection = settings.presetConnection())
        return {connection->baseURL, goodPath};
    // The service is neither compatible nor a preset with a connection, so the address is empty.
    return {};
}

QString baseURLError(const QString& baseURL)
{
    return baseURL.trimmed().isEmpty() ? QString() : endpointError(baseURL, goodPath);
}

QString pathError(const QString& path)
{
    return path.trimmed().isEmpty() ? QString() : endpointError(goodBaseURL, path);
}

bool canSave(const AppSettings& settings, const Address& typed)
{
    if (!hasAddress(settings.reasoningService))
        return false;
    // For a service without a path field, the typed path is ignored and the fixed one is used.
    const QString path = hasPath(settings.reasoningService) ? typed.path : goodPath;
    const Address trimmed{typed.baseURL.trimmed(), path.trimmed()};
    return endpointError(trimmed.baseURL, trimmed.path).isEmpty() && trimmed != stored(settings);
}

void save(OnboardingAnswerHost& host, const Address& typed)
{
    AppSettings settings = host.settings();
    // canSave rereads the host's current settings, so an unchanged or unusable address is never
    // written.
    if (!canSave(settings, typed))
        return;
    if (settings.reasoningService == ReasoningService::compatible) {
        settings.compatibleBaseURL = typed.baseURL.trimmed();
        settings.compatiblePath = typed.path.trimmed();
    } else if (auto connection = settings.presetConnection()) {
        connection->baseURL = typed.baseURL.trimmed();
        // The edited connection goes back through setPresetConnection before the single
        // setSettings call below.
        settings.setPresetConnection(connection);
    }
    host.setSettings(settings);
}

QString title(AppLanguage language)
{
    return ServiceGuide::text(QStringLiteral("Connection address"), QStringLiteral("连接地址"), language);
}
QString baseURLLabel(AppLanguage language) { return L10n::text(QStringLiteral("API Base URL"), language); }
QString pathLabel(AppLanguage language) { return L10n::text(QStringLiteral("API path"), language); }
QString hint(AppLanguage language)
{
    return L10n::text(QStringLiteral("Use an HTTPS service supporting streamed Chat Completions. The base URL and path are "
                                     "joined; include /v1 only once."),
                      language);
}
QString saveTitle(AppLanguage language) { return L10n::text(QStringLiteral("Save connection"), language); }
QString savedMessage(AppLanguage language)
{
    return L10n::text(QStringLiteral("Connection saved. Credentials are scoped to this endpoint."), language);
}

} // namespace cw::AnswerConnectionRules
