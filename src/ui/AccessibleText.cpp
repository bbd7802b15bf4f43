#include "ui/AccessibleText.h"

#include "ui/AccessibleEvents.h"

#include <QAccessible>
#include <QVariant>
#include <QWidget>

namespace cw::AccessibleText {

namespace {

// Set once a widget has shown while a screen reader listened (Qt tells the bus as it shows or
// hides): from then on the reader may hold its name.
constexpr const char* seenProperty = "cw_accessibleSeen";
// The name the bus was last told for an object.
constexpr const char* toldNameProperty = "cw_accessibleToldName";

bool unseen(QObject* object)
{
    if (!object || !object->isWidgetType())
        return false;
    const auto* widget = static_cast<const QWidget*>(object);
    return !widget->isVisible() && !widget->property(seenProperty).toBool();
}

// A part of an object that reads as one, ignoring its parts (a progress bar made of a label, a
// per cent and a bar): no reader reaches it, and its changes only flood the reader's queue.
bool partOfOne(QAccessibleEvent* event)
{
    QObject* object = event->object();
    if (!object || !object->isWidgetType())
        return false;
    QAccessibleInterface* accessible = event->accessibleInterface();
    QAccessibleInterface* whole = accessible ? accessible->parent() : nullptr;
    return whole && whole->childCount() == 0;
}

void filter(QAccessibleEvent* event, const AccessibleEvents::Next& next)
{
    switch (event->type()) {
    case QAccessible::ObjectShow:
    case QAccessible::ObjectHide:
        if (QObject* object = event->object()) {
            if (!object->property(seenProperty).toBool())
                object->setProperty(seenProperty, true);
            // What a screen reader reads of it now is its name as it is.
            if (QAccessibleInterface* accessible = event->accessibleInterface(); accessible && event->type() == QAccessible::ObjectShow)
                object->setProperty(toldNameProperty, accessible->text(QAccessible::Name));
        }
        break;
    case QAccessible::NameChanged: {
        if (unseen(event->object()) || partOfOne(event))
            return;
        // Qt tells a button's new text as a name change even while the name it was given stays
        // (a name set after the text then tells the same change again): told once.
        QObject* object = event->object();
        QAccessibleInterface* accessible = event->accessibleInterface();
        if (!object || !accessible)
            break;
        const QString name = accessible->text(QAccessible::Name);
        const QVariant told = object->property(toldNameProperty);
        if (told.isValid() && told.toString() == name)
            return;
        object->setProperty(toldNameProperty, name);
        break;
    }
    case QAccessible::DescriptionChanged:
    // A combo box's new choice is told to the bus as a change of its name.
    case QAccessible::ValueChanged:
        if (unseen(event->object()) || partOfOne(event))
            return;
        break;
    default:
        break;
    }
    next(event);
}

} // namespace

void setName(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

void setDescription(QWidget* widget, const QString& description)
{
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

void install() { AccessibleEvents::setFilter(AccessibleEvents::Step::texts, filter); }

} // namespace cw::AccessibleText
