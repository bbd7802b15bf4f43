#pragma once

#include "core/AppPaths.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace cw {

// The maker's own model distribution: a file host tried before any other source. Its base
// address is built in and can be replaced by "model-distribution.json" in the data folder.
class ModelDistribution {
public:
    struct Configuration {
        std::optional<QString> modelScopeBaseURL;
        std::optional<QString> ossBaseURL;
        static std::optional<Configuration> fromJson(const QByteArray& bytes);
    };

    static QUrl defaultBaseURL();
    // Reads the override on every call, so an edited file applies to the next download.
    // Only an https address with a host and no user, password, query or fragment is taken.
    static std::optional<QUrl> baseURL(const AppPaths::Inputs& inputs = AppPaths::Inputs::current());
    // The override file: in the release data folder ("…/Cuewright", or "…/Cuewright/Development"
    // in a development build), never in the mock or preview folders.
    static QString overridePath(const AppPaths::Inputs& inputs = AppPaths::Inputs::current());
};

} // namespace cw
