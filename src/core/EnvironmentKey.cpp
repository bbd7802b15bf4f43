#include "core/EnvironmentKey.h"

#include <QByteArray>

#include <mutex>

namespace cw {

std::optional<QString> EnvironmentKey::take()
{
    static std::optional<QString> value;
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsSet(variable))
            value = qEnvironmentVariable(variable);
        qunsetenv(variable);
    });
    return value;
}

} // namespace cw
