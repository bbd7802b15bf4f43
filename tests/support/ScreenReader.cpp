/*
 * The screen reader's side of the accessibility bus. start asks the session bus for the
 * accessibility bus's address, opens a named connection to it and switches accessibility on.
 * listen then hooks received to the Object, Window and Focus event signals of any sender and
 * registers each event name with the registry. Each event whose sender runs in this process is
 * appended to m_events, and lookUp sends three asynchronous calls for its object's role, name and
 * description; settle runs the event loop until those are answered, and clear bumps m_generation
 * so that late answers are dropped. The read methods (name, states, children, relations and the
 * rest) call the program's connection through ask, whose nested event loop lets this program's own
 * bridge answer; stop undoes start in reverse order.
 */
#include "support/ScreenReader.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace cw::test {

namespace {

const QString a11yService = QStringLiteral("org.a11y.Bus");
const QString a11yPath = QStringLiteral("/org/a11y/bus");
const QString connectionName = QStringLiteral("cw-screen-reader");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString eventInterface = QStringLiteral("org.a11y.atspi.Event.");

// "StateChanged" as AT-SPI names events: "state-changed".
QString dashed(const QString& member)
{
    QString out;
    for (const QChar c : member) {
        if (c.isUpper() && !out.isEmpty())
            out += QLatin1Char('-');
        out += c.toLower();
    }
    return out;
}

} // namespace

QString ScreenReader::Event::told() const
{
    // The three-string arg fills %1 to %3, and the next two calls fill %4 and %5; the colon
    // appears only with a detail. Kind "object:state-changed", detail "focused", value 1, role
    // "push button", name "OK" give "object:state-changed:focused=1 push button|OK".
    return QStringLiteral("%1%2%3=%4 %5").arg(kind, detail.isEmpty() ? QString() : QStringLiteral(":"), detail).arg(value).arg(spoken());
}

ScreenReader::ScreenReader() = default;

// Stopping here means a test that returns early still deregisters and switches accessibility off
// for the rest of the suite.
ScreenReader::~ScreenReader() { stop(); }

QString ScreenReader::start()
{
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        return QStringLiteral("no session bus (run the suite through scripts/test)");
    // The result is not checked; when the service cannot be started, GetAddress fails and its
    // error is returned.
    session.interface()->startService(a11yService);
    QDBusInterface launcher(a11yService, a11yPath, a11yService, session);
    const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
    if (!address.isValid())
        return QStringLiteral("no accessibility bus: ") + address.error().message();
    // A connection of its own, named so that stop can close it with disconnectFromBus under the
    // same name.
    m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address.value(), connectionName));
    if (!m_bus->isConnected())
        return QStringLiteral("no accessibility bus at %1: %2").arg(address.value(), m_bus->lastError().message());
    // The reply's error text is returned when setting IsEnabled failed; an empty string means
    // accessibility is on.
    const QDBusMessage enabled = setEnabled(true);
    return enabled.type() == QDBusMessage::ErrorMessage ? enabled.errorMessage() : QString();
}

QString ScreenReader::listen(const QStringList& events)
{
    if (!m_bus)
        return QStringLiteral("the screen reader has not started");
    // The signal hookups are made only while nothing is registered, so a second listen adds event
    // names without hooking the slot again. An empty service and path match every sender and
    // object; received filters by process.
    if (m_registered.isEmpty())
        for (const char* kind : {"Object", "Window", "Focus"})
            if (!m_bus->connect(QString(), QString(), eventInterface + QLatin1String(kind), QString(), this,
                                SLOT(received(QDBusMessage))))
                return QStringLiteral("cannot listen to %1 events").arg(QLatin1String(kind));
    // registry stops at the first name the registry refuses, yet every name is kept in
    // m_registered, so unlisten deregisters them all.
    const QString failed = registry(QStringLiteral("RegisterEvent"), events);
    m_registered += events;
    return failed;
}

void ScreenReader::unlisten()
{
    if (!m_bus || m_registered.isEmpty())
        return;
    // Deregistered while the connection is still up; errors are ignored because nothing more can
    // be done while ending.
    registry(QStringLiteral("DeregisterEvent"), m_registered);
    m_registered.clear();
    for (const char* kind : {"Object", "Window", "Focus"})
        m_bus->disconnect(QString(), QString(), eventInterface + QLatin1String(kind), QString(), this, SLOT(received(QDBusMessage)));
}

void ScreenReader::stop()
{
    if (!m_bus)
        return;
    // The order matters: unlisten needs m_bus, and setEnabled goes over the session bus. m_program
    // is cleared because the program's name belongs to the connection being dropped.
    unlisten();
    setEnabled(false);
    m_bus.reset();
    QDBusConnection::disconnectFromBus(connectionName);
    m_program.clear();
}

QStringList ScreenReader::spokenEvents()
{
    return {QStringLiteral("focus:"),
            QStringLiteral("object:state-changed:"),
            QStringLiteral("object:property-change:accessible-name"),
            QStringLiteral("object:property-change:accessible-description"),
            QStringLiteral("object:selection-changed"),
            QStringLiteral("object:value-changed"),
            QStringLiteral("object:text-changed:"),
            QStringLiteral("object:children-changed:"),
            QStringLiteral("window:activate"),
            QStringLiteral("window:deactivate")};
}

QDBusMessage ScreenReader::setEnabled(bool on)
{
    // The Status property lives on the launcher service of the session bus, not on the
    // accessibility bus, so the call does not need m_bus.
    QDBusInterface status(a11yService, a11yPath, QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    return status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                       QVariant::fromValue(QDBusVariant(on)));
}

QString ScreenReader::registry(const QString& method, const QStringList& events)
{
    for (const QString& event : events) {
        // One registry call per event name; going through ask keeps events flowing while it waits.
        const QDBusMessage reply = ask(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                       QStringLiteral("org.a11y.atspi.Registry"), method, {event});
        if (reply.type() == QDBusMessage::ErrorMessage)
            return reply.errorMessage();
    }
    return {};
}

bool ScreenReader::findProgram()
{
    if (!m_bus)
        return false;
    // Unique names start with ':'. This reader's own connection is skipped because ours() would
    // accept it too: it runs in the same process. Among the rest, the one whose root answers
    // "application" is the bridge.
    const QDBusReply<QStringList> names = m_bus->interface()->registeredServiceNames();
    for (const QString& name : names.value()) {
        if (!name.startsWith(u':') || name == m_bus->baseService() || !ours(name))
            continue;
        if (ask(name, rootPath, accessibleInterface, QStringLiteral("GetRoleName")).arguments().value(0).toString()
            == QLatin1String("application")) {
            m_program = name;
            return true;
        }
    }
    return false;
}

bool ScreenReader::ours(const QString& sender)
{
    // Cached per sender, so each connection costs one call. An error reply has no arguments, so
    // the PID reads as 0, and false is cached for it.
    if (!m_senders.contains(sender)) {
        // Asked of the bus itself, which answers at once: nothing of this program runs meanwhile.
        const QDBusMessage pid = m_bus->call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"))
                << sender,
            QDBus::Block, 10000);
        m_senders.insert(sender, pid.arguments().value(0).toLongLong() == QCoreApplication::applicationPid());
    }
    return m_senders.value(sender);
}

QDBusMessage ScreenReader::ask(const QString& service, const QString& path, const QString& interface, const QString& method,
                               const QVariantList& arguments)
{
    // Without a connection an empty message comes back. Its arguments are empty, so callers end up
    // with null or empty values.
    if (!m_bus)
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    // An asynchronous call and a local loop instead of a blocking call: the bridge that answers
    // runs in this thread, so blocking would wait out the 10 s timeout. The loop also delivers
    // received(), so m_events may grow during any read.
    QDBusPendingCallWatcher watcher(m_bus->asyncCall(call, 10000));
    if (!watcher.isFinished()) {
        QEventLoop loop;
        connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return watcher.reply();
}

QVariant ScreenReader::property(const QString& service, const QString& path, const QString& name)
{
    // Properties.Get wraps its value in a variant, which is unwrapped here. A failed call gives an
    // invalid QVariant, so toString yields an empty string.
    return ask(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {accessibleInterface, name})
        .arguments()
        .value(0)
        .value<QDBusVariant>()
        .variant();
}

QString ScreenReader::path(QObject* object) { return path(QAccessible::queryAccessibleInterface(object)); }

QString ScreenReader::path(QAccessibleInterface* object)
{
    // The path is built from QAccessible's unique id for the object; a null interface gives an
    // empty path.
    return object ? QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(object)) : QString();
}

QString ScreenReader::name(const QString& path)
{
    // The program is found on first need; received also sets it from each event's sender.
    if (m_program.isEmpty())
        findProgram();
    return property(m_program, path, QStringLiteral("Name")).toString();
}

QString ScreenReader::description(const QString& path)
{
    if (m_program.isEmpty())
        findProgram();
    return property(m_program, path, QStringLiteral("Description")).toString();
}

QString ScreenReader::role(const QString& path)
{
    if (m_program.isEmpty())
        findProgram();
    return ask(m_program, path, accessibleInterface, QStringLiteral("GetRoleName")).arguments().value(0).toString();
}

QStringList ScreenReader::interfaces(const QString& path)
{
    if (m_program.isEmpty())
        findProgram();
    return ask(m_program, path, accessibleInterface, QStringLiteral("GetInterfaces")).arguments().value(0).toStringList();
}

QString ScreenReader::text(const QString& path)
{
    // Only objects with the Text interface are asked; GetText from 0 to -1 asks for the whole
    // text.
    if (!interfaces(path).contains(QStringLiteral("org.a11y.atspi.Text")))
        return {};
    const QString all = ask(m_program, path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1})
                            .arguments()
                            .value(0)
                            .toString();
    // An object with a Text interface whose reply carries no string still gives "" rather than
    // null, so null keeps meaning "no Text interface".
    return all.isNull() ? QStringLiteral("") : all;
}

QStringList ScreenReader::states(const QString& path)
{
    // AT-SPI's states, by their numbers.
    static const char* const names[] = {
        "invalid", "active", "armed", "busy", "checked", "collapsed", "defunct", "editable", "enabled", "expandable",
        "expanded", "focusable", "focused", "has-tooltip", "horizontal", "iconified", "modal", "multi-line", "multiselectable",
        "opaque", "pressed", "resizable", "selectable", "selected", "sensitive", "showing", "single-line", "stale",
        "transient", "vertical", "visible", "manages-descendants", "indeterminate", "required", "truncated", "animated",
        "invalid-entry", "supports-autocompletion", "selectable-text", "is-default", "visited", "checkable", "has-popup",
        "read-only"};
    if (m_program.isEmpty())
        findProgram();
    const QList<uint> words
        = qdbus_cast<QList<uint>>(ask(m_program, path, accessibleInterface, QStringLiteral("GetState")).arguments().value(0));
    QStringList out;
    // GetState gives 32-bit words, and state n is bit n%32 of word n/32: "focused" (12) is bit 12
    // of word 0, "read-only" (43) is bit 11 of word 1. Missing words count as off; bits past the
    // table are ignored.
    for (int bit = 0; bit < int(std::size(names)); ++bit)
        if (bit / 32 < words.size() && (words[bit / 32] >> (bit % 32)) & 1u)
            out << QString::fromLatin1(names[bit]);
    return out;
}

namespace {

// An object as the bus carries it, (so): its program's name and its path.
QString referencedPath(const QDBusArgument& argument)
{
    // Reads one (so) structure and advances the argument, so callers can call it in a loop over an
    // array; the service name is dropped.
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return path.path();
}

} // namespace

QString ScreenReader::parent(const QString& path)
{
    if (m_program.isEmpty())
        findProgram();
    const QVariant parent = property(m_program, path, QStringLiteral("Parent"));
    const QString out = parent.canConvert<QDBusArgument>() ? referencedPath(parent.value<QDBusArgument>()) : QString();
    // The bridge gives this null path when there is no parent, and it is turned into an empty
    // string.
    return out == QLatin1String("/org/a11y/atspi/null") ? QString() : out;
}

QStringList ScreenReader::children(const QString& path)
{
    if (m_program.isEmpty())
        findProgram();
    QStringList out;
    const QDBusArgument list
        = ask(m_program, path, accessibleInterface, QStringLiteral("GetChildren")).arguments().value(0).value<QDBusArgument>();
    // An error or an empty reply is not an array, so it yields no children.
    if (list.currentType() != QDBusArgument::ArrayType)
        return out;
    list.beginArray();
    while (!list.atEnd())
        out << referencedPath(list);
    list.endArray();
    return out;
}

QList<std::pair<QString, QString>> ScreenReader::relations(const QString& path)
{
    // AT-SPI's relation types by their numbers, the few a reader speaks from.
    static const QHash<uint, QString> names{{1, QStringLiteral("label-for")}, {2, QStringLiteral("labelled-by")},
                                           {5, QStringLiteral("member-of")}};
    if (m_program.isEmpty())
        findProgram();
    QList<std::pair<QString, QString>> out;
    // The set is a(ua(so)): each relation carries a type and an array of targets. One pair is made
    // per target, so a relation with two targets gives two pairs with the same name.
    const QDBusArgument set = ask(m_program, path, accessibleInterface, QStringLiteral("GetRelationSet"))
                                  .arguments()
                                  .value(0)
                                  .value<QDBusArgument>();
    if (set.currentType() != QDBusArgument::ArrayType)
        return out;
    set.beginArray();
    while (!set.atEnd()) {
        uint type = 0;
        set.beginStructure();
        set >> type;
        set.beginArray();
        while (!set.atEnd())
            out.append({names.value(type, QString::number(type)), referencedPath(set)});
        set.endArray();
        set.endStructure();
    }
    set.endArray();
    return out;
}

ScreenReader::Object ScreenReader::read(const QString& path)
{
    // Four separate calls; spoken is built as "role|name", as Event::spoken is.
    return {role(path) + QLatin1Char('|') + name(path), description(path), states(path)};
}

void ScreenReader::received(const QDBusMessage& message)
{
    // Only this program's events: other programs of the suite may share the bus.
    if (m_registered.isEmpty() || !ours(message.service()))
        return;
    m_program = message.service();
    // "org.a11y.atspi.Event.Object" with member "StateChanged" becomes kind
    // "object:state-changed". Focus events keep "focus" alone, without their member.
    const QString family = message.interface().mid(eventInterface.size()).toLower();
    const QString member = dashed(message.member());
    const QVariantList arguments = message.arguments();
    Event event;
    event.kind = family == QLatin1String("focus") ? family : family + QLatin1Char(':') + member;
    // The event's arguments by position: 0 is the detail string, 1 the value, 3 a variant with the
    // extra data.
    event.detail = arguments.value(0).toString();
    event.value = arguments.value(1).toInt();
    event.data = arguments.value(3).value<QDBusVariant>().variant();
    event.sender = message.service();
    event.path = message.path();
    m_events.append(event);
    // Asked for at once with the new event's index, so the object is described as it was when the
    // event came.
    lookUp(int(m_events.size()) - 1);
}

void ScreenReader::lookUp(int index)
{
    const Event& event = m_events[index];
    // The index and generation are captured rather than the event: m_events may reallocate or be
    // cleared before an answer comes. An answer is kept only if no clear came since, the index is
    // still in range and the reply is not an error.
    const int generation = m_generation;
    const auto asked = [&](const QString& interface, const QString& method, const QVariantList& arguments,
                           void (*keep)(Event&, const QDBusMessage&)) {
        QDBusMessage call = QDBusMessage::createMethodCall(event.sender, event.path, interface, method);
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, 10000), this);
        // Counts answers still pending; settle waits for it to return to zero. Each watcher is
        // owned by this object and deleted after its answer.
        ++m_lookingUp;
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, index, generation, keep] {
            watcher->deleteLater();
            --m_lookingUp;
            if (generation == m_generation && index < m_events.size() && watcher->reply().type() == QDBusMessage::ReplyMessage)
                keep(m_events[index], watcher->reply());
        });
    };
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    asked(accessibleInterface, QStringLiteral("GetRoleName"), {},
          [](Event& e, const QDBusMessage& reply) { e.role = reply.arguments().value(0).toString(); });
    asked(properties, QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Name")},
          [](Event& e, const QDBusMessage& reply) { e.name = reply.arguments().value(0).value<QDBusVariant>().variant().toString(); });
    asked(properties, QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Description")},
          [](Event& e, const QDBusMessage& reply) {
              e.description = reply.arguments().value(0).value<QDBusVariant>().variant().toString();
          });
}

void ScreenReader::settle()
{
    // A round trip to the root is answered only after the events the bridge sent before it, so
    // those have arrived once ask returns; two rounds take in events that the first round's
    // processing set off.
    for (int round = 0; round < 2; ++round) {
        QCoreApplication::processEvents();
        if (!m_program.isEmpty())
            ask(m_program, rootPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {accessibleInterface, QStringLiteral("Name")});
    }
    // The objects the events were about, as the program told them.
    const QDeadlineTimer deadline(10000);
    // Waits up to 10 s in 50 ms slices for the lookUp answers, then runs once more to apply the
    // last ones.
    while (m_lookingUp > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
}

void ScreenReader::clear()
{
    m_events.clear();
    // Answers to events sent before the clear now fail the generation check in lookUp.
    ++m_generation;
}

QList<ScreenReader::Event> ScreenReader::events(const QString& kind, const QString& detail) const
{
    QList<Event> out;
    std::copy_if(m_events.cbegin(), m_events.cend(), std::back_inserter(out), [&](const Event& e) { return e.is(kind, detail); });
    return out;
}

int ScreenReader::count(const QString& kind, const QString& detail) const { return int(events(kind, detail).size()); }

QStringList ScreenReader::spokenFocus() const
{
    QStringList out;
    for (const Event& event : m_events)
        if (event.is(QStringLiteral("object:state-changed"), QStringLiteral("focused")) && event.value == 1)
            out << event.spoken();
    return out;
}

int ScreenReader::focusCount() const
{
    return int(std::count_if(m_events.cbegin(), m_events.cend(), [](const Event& e) {
        return e.is(QStringLiteral("object:state-changed"), QStringLiteral("focused")) && e.value == 1;
    }));
}

QStringList ScreenReader::announcements() const
{
    QStringList out;
    for (const Event& event : m_events)
        if (event.is(QStringLiteral("object:state-changed"), QStringLiteral("showing")) && event.value == 1
            && event.role == QLatin1String("notification"))
            out << event.name;
    return out;
}

QStringList ScreenReader::followed(const QString& path, QStringList states, qsizetype count) const
{
    // A negative count means all events; a larger one is clipped to the number recorded.
    const qsizetype end = count < 0 ? m_events.size() : std::min(count, m_events.size());
    for (qsizetype at = 0; at < end; ++at) {
        const Event& event = m_events[at];
        if (event.path != path || event.kind != QLatin1String("object:state-changed"))
            continue;
        // Removing before adding keeps each state once. From {"focusable"}, focused=1 gives
        // {"focusable","focused"}, and a later focused=0 gives {"focusable"} again.
        states.removeAll(event.detail);
        if (event.value)
            states.append(event.detail);
    }
    states.sort();
    return states;
}

QString ScreenReader::told() const
{
    QStringList lines;
    for (const Event& event : m_events)
        lines << event.told();
    return lines.join(QLatin1Char('\n'));
}

void ScreenReader::press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // The filter only notes the release of that key and returns false, so the widget still gets
    // every event.
    struct Arrival : QObject {
        Qt::Key key = Qt::Key_unknown;
        bool released = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == key)
                released = true;
            return false;
        }
    } arrival;
    arrival.key = key;
    // The QPointer ends the wait when the key destroys the widget (e.g. closes its dialog) and
    // keeps removeEventFilter off a deleted widget.
    const QPointer<QWidget> target(widget);
    widget->installEventFilter(&arrival);
    QTest::keyClick(widget, key, modifiers);
    // On timeout the macro fails the test and returns from press.
    QTRY_VERIFY_WITH_TIMEOUT(arrival.released || !target, 10000);
    if (target)
        target->removeEventFilter(&arrival);
}

} // namespace cw::test
