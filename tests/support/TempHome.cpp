/*
 * Points HOME and four XDG variables at folders inside the fixture's temporary folder, creating
 * each one, and on destruction puts back each variable's earlier value or unsets it.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QStandardPaths>

namespace cw::test {

TempHome::TempHome()
{
    const std::map<QByteArray, QString> values{
        {"HOME", path()},
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_STATE_HOME", stateHome()},
        {"XDG_CACHE_HOME", cacheHome()},
    };
    for (const auto& [name, value] : values) {
        // Unset is kept apart from set-but-empty, so the destructor can unset the variable instead
        // of restoring an empty value.
        m_saved[name] = qEnvironmentVariableIsSet(name.constData())
                            ? std::optional<QByteArray>(qgetenv(name.constData()))
                            : std::nullopt;
        QDir().mkpath(value);
        qputenv(name.constData(), value.toUtf8());
    }
    QStandardPaths::setTestModeEnabled(false);
}

TempHome::~TempHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace cw::test
