#pragma once

// A screen reader's end of the desktop's accessibility bus (AT-SPI), as Orca holds it: it
// switches the desktop's accessibility on, registers for the events it speaks, records those
// this program sends in the order they come (with the object each is about, asked for at once
// as a reader asks), and reads names, roles, descriptions, texts and states from the bus, not
// from QAccessible: Qt's bridge passes on only part of what QAccessible holds.
//
// Tests that use it run on the xcb platform under the harness's Xvfb and session bus, locked
// against each other (RESOURCE_LOCK atspi): switching accessibility on wakes the bridge of
// every Qt program on the bus.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <utility>

class QAccessibleInterface;
class QWidget;

namespace cw::test {

class ScreenReader : public QObject {
    Q_OBJECT

public:
    // One event of this program, as it came.
    struct Event {
        QString kind;   // AT-SPI's name for it: "object:state-changed", "object:property-change", "focus", "window:activate", ...
        QString detail; // "focused", "expanded", "accessible-name", ...; empty when the kind has none
        int value = 0;  // the first number it carries: a state's new value
        QVariant data;  // what else it carries (a window's title, an inserted text)
        QString sender; // the program's name on the bus
        QString path;   // the object it is about
        // That object as the reader found it when the event came: gone, it has no role.
        QString role;
        QString name;
        QString description;

        bool is(const QString& eventKind, const QString& eventDetail = {}) const
        {
            return kind == eventKind && (eventDetail.isEmpty() || detail == eventDetail);
        }
        // "role|name", as a reader speaks an object.
        QString spoken() const { return role + QLatin1Char('|') + name; }
        // "kind:detail=value role|name", for a failure's message.
        QString told() const;
    };
    // One object as it is now.
    struct Object {
        QString spoken; // "role|name"
        QString description;
        QStringList states; // AT-SPI's names of the states it holds
    };

    ScreenReader();
    ~ScreenReader() override;

    // Switches the desktop's accessibility on (the program's bridge wakes up as it does under
    // Orca); empty when done, or else what is missing.
    QString start();
    // Registers for `events` (AT-SPI's names: "focus:", "object:state-changed:focused") and
    // records what of them this program sends from now on; empty when done.
    QString listen(const QStringList& events = spokenEvents());
    // Stops recording and deregisters what it registered: the program stops sending it.
    void unlisten();
    // Unlistens and switches the desktop's accessibility off: the other programs of the suite
    // run without a screen reader.
    void stop();

    // The events Orca registers for that Qt's bridge sends.
    static QStringList spokenEvents();

    // This program's own connection to the bus, once its bridge has made one.
    bool findProgram();

    // The path on the bus of an object of this program.
    static QString path(QObject* object);
    static QString path(QAccessibleInterface* object);

    // An object of this program read from the bus.
    QString name(const QString& path);
    QString description(const QString& path);
    QString role(const QString& path);
    QStringList interfaces(const QString& path);
    // What a reader takes as its text; null when it has no text.
    QString text(const QString& path);
    QStringList states(const QString& path);
    // The object's parent on the bus (empty for the program's root).
    QString parent(const QString& path);
    // The objects a reader finds inside it, in order (the program's root holds its windows).
    QStringList children(const QString& path);
    // Its relations to other objects: AT-SPI's name of each ("labelled-by") and the other's path.
    QList<std::pair<QString, QString>> relations(const QString& path);
    Object read(const QString& path);
    // The path is copied: reading runs the bus's replies, which may add to the events it lies in.
    Object read(const Event& event) { return read(QString(event.path)); }

    // Until every event the program sent before now has come and been looked at: a call to
    // the program's bridge is answered after the events it sent before it.
    void settle();
    void clear();
    const QList<Event>& events() const { return m_events; }
    QList<Event> events(const QString& kind, const QString& detail = {}) const;
    int count(const QString& kind, const QString& detail = {}) const;
    // The states a reader holds for the object at `path` that held `states` before the events
    // recorded, once it has taken the first `count` of them (all of them when -1): each state
    // change of the object turns its state on or off in the order it came, as the reader's cache
    // takes it; nothing is read afresh. Sorted.
    QStringList followed(const QString& path, QStringList states, qsizetype count = -1) const;
    // The objects that took the focus, in order: "role|name" of each.
    QStringList spokenFocus() const;
    int focusCount() const;
    // What the program told as notifications (AccessibleControls::announce), in order.
    QStringList announcements() const;
    // Every event recorded, one a line, for a failure's message.
    QString told() const;

    // A key pressed and released on `widget` as a user presses it. While a screen reader
    // listens, the program's bridge hands every key to it first and passes the key on once
    // told to: the key has been handled once its release came.
    static void press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

private Q_SLOTS:
    void received(const QDBusMessage& message);

private:
    QDBusMessage setEnabled(bool on);
    QString registry(const QString& method, const QStringList& events);
    bool ours(const QString& sender);
    // A call on the bus, answered while this program goes on: its own bridge answers too.
    QDBusMessage ask(const QString& service, const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments = {});
    QVariant property(const QString& service, const QString& path, const QString& name);
    // Asks for the object an event is about without waiting: a reader asks as it hears.
    void lookUp(int index);

    std::unique_ptr<QDBusConnection> m_bus;
    QString m_program;
    QStringList m_registered;
    QHash<QString, bool> m_senders;
    QList<Event> m_events;
    int m_generation = 0; // one more on each clear: answers for cleared events are dropped
    int m_lookingUp = 0;
};

} // namespace cw::test
