#pragma once

#include <QProcessEnvironment>

namespace cw::test {

// The tests run with the offscreen platform; a program they start must reach the real X server.
inline QProcessEnvironment onX11()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

} // namespace cw::test
