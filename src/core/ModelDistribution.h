#pragma once

#include "core/AppPaths.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace cw {

// A model distribution of the user's own (a host serving copies of the model files): when
// "model-distribution.json" in the data folder names one, it is tried before the published
// sources. None is built in: only the published addresses are known to exist.
class ModelDistribution {
public:
    struct Configuration {
        std::optional<QString> modelScopeBaseURL;
        std::optional<QString> ossBaseURL;
        static std::optional<Configuration> fromJson(const QByteArray& bytes);
    };

    // Reads the setting on every call, so an edited file applies to the next download.
    // Only an https address with a host and no user, password, query or fragment is taken;
    // nullopt without a usable one.
    static std::optional<QUrl> baseURL(const AppPaths::Inputs& inputs = AppPaths::Inputs::current());
    // The setting's file: in the release data folder ("…/Cuewright", or "…/Cuewright/Development"
    // in a development build), never in the mock or preview folders.
    static QString overridePath(const AppPaths::Inputs& inputs = AppPaths::Inputs::current());
};

} // namespace cw
