#include "ui/AccessibleBus.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace cw::AccessibleBus {

namespace {

// The name Qt 6.4's bridge gives its connection to the accessibility bus.
const QString bridgeConnection = QStringLiteral("a11y");

// An object on the bus as events carry it: the program's name there and the object's path.
QVariant reference(const QDBusConnection& bus, const QString& path)
{
    QDBusArgument out;
    out.beginStructure();
    out << bus.baseService() << QDBusObjectPath(path);
    out.endStructure();
    return QVariant::fromValue(out);
}

} // namespace

void stateChanged(QAccessibleInterface* object, const QString& state, bool on)
{
    if (!object || !QAccessible::isActive())
        return;
    const QDBusConnection bridge(bridgeConnection);
    if (!bridge.isConnected())
        return;
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(object));
    // As the bridge words its own state changes: the state, its new value, the object, and the
    // program's root.
    QDBusMessage event
        = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    event << state << int(on) << 0 << QVariant::fromValue(QDBusVariant(reference(bridge, path)))
          << reference(bridge, QStringLiteral("/org/a11y/atspi/accessible/root"));
    bridge.send(event);
}

} // namespace cw::AccessibleBus
