/*
 * Finds the user's distribution override file and turns it into a checked base URL. baseURL builds
 * the path with overridePath, reads the whole file and parses it with Configuration::fromJson. It
 * then takes modelScopeBaseURL before ossBaseURL and vets the chosen address. Any failure along
 * the way gives nullopt, not an error.
 */
#include "core/ModelDistribution.h"

#include <QFile>
#include <QJsonDocument>

namespace cw {

std::optional<ModelDistribution::Configuration> ModelDistribution::Configuration::fromJson(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Malformed JSON, or a top-level array or scalar, rejects the whole file, not just one key.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    Configuration configuration;
    for (const auto& [key, field] : {std::pair{QStringLiteral("modelScopeBaseURL"), &Configuration::modelScopeBaseURL},
                                     std::pair{QStringLiteral("ossBaseURL"), &Configuration::ossBaseURL}}) {
        // A missing key or an explicit null leaves that field unset. Any other non-string value,
        // such as a number, makes the whole configuration nullopt.
        if (!object.contains(key) || object.value(key).isNull())
            continue;
        if (!object.value(key).isString())
            return std::nullopt;
        configuration.*field = object.value(key).toString();
    }
    return configuration;
}

QString ModelDistribution::overridePath(const AppPaths::Inputs& inputs)
{
    QString folder = inputs.applicationSupport + QStringLiteral("/Cuewright");
    if (AppPaths::isDevelopment(inputs))
        folder += QStringLiteral("/Development");
    return folder + QStringLiteral("/model-distribution.json");
}

std::optional<QUrl> ModelDistribution::baseURL(const AppPaths::Inputs& inputs)
{
    QFile file(overridePath(inputs));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto configuration = Configuration::fromJson(file.readAll());
    if (!configuration)
        return std::nullopt;
    const std::optional<QString> text =
        configuration->modelScopeBaseURL ? configuration->modelScopeBaseURL : configuration->ossBaseURL;
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()
        || !url.userName().isEmpty() || !url.password().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

} // namespace cw
