#pragma once

#include "core/AnalysisThinking.h"
#include "core/ReasoningService.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace cw {

// Base URL, model and thinking level of one of the chat-completions services whose
// endpoint the user may change (Qwen, GLM, Kimi). Stored inside the settings document.
struct AnalysisConnection {
    QString baseURL; // without the final "chat/completions"
    QString model;
    AnalysisThinking thinking = AnalysisThinking::modelDefault;

    // The chat-completions endpoint; throws SidekinError when the base URL is not acceptable.
    QUrl endpoint() const;

    QJsonObject toJson() const;
    // All three keys are required; nullopt for a missing key, a wrong type or an unknown
    // thinking level.
    static std::optional<AnalysisConnection> fromJson(const QJsonValue& value);

    // The settings defaults: the mainland-China endpoints with the recommended model.
    static const AnalysisConnection& qwen();
    static const AnalysisConnection& glm();
    static const AnalysisConnection& kimi();

    bool operator==(const AnalysisConnection&) const = default;
};

// The route (vendor and region) of a full chat-completions endpoint text, for the six
// known endpoints of the preset services ("qwen-cn", "glm-intl", ...); nullopt otherwise.
std::optional<QString> analysisRoute(const QString& endpointText);

// The endpoint texts of the route table, in table order (route, endpoint).
QList<std::pair<QString, QString>> analysisRouteTable();

// Qwen, GLM and Kimi keep a connection of their own in the settings.
bool isPreset(ReasoningService service);
// The vendor's price page and model-configuration page, where there is one.
std::optional<QString> pricingURL(ReasoningService service);
std::optional<QString> configurationURL(ReasoningService service);

} // namespace cw
