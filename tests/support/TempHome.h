#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace cw::test {

// Points HOME and the XDG folders at a fresh temporary folder for the fixture's life and
// restores them afterwards, so no test reads or writes the real home.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString dataHome() const { return path() + QStringLiteral("/.local/share"); }
    QString configHome() const { return path() + QStringLiteral("/.config"); }
    QString stateHome() const { return path() + QStringLiteral("/.local/state"); }
    QString cacheHome() const { return path() + QStringLiteral("/.cache"); }

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace cw::test
