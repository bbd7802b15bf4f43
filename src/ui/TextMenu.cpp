/*
 * Builds the context menu for selectable text and shows it so that it deletes itself on close.
 * make() adds "Copy" (enabled by `canCopy`) and, only when a `selectAll` callback is given, a
 * separator and "Select All", naming Ctrl+C and Ctrl+A only with `namesShortcuts`. popup() marks
 * the menu for deletion, installs the keyboard-start filter and shows it without blocking. The
 * filter waits for each Show and, when no pointer button is held, sends the menu a Down key
 * afterwards.
 */
#include "ui/TextMenu.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <QKeySequence>
#include <QMenu>

namespace cw::TextMenu {

QMenu* make(QWidget* owner, const Entries& entries)
{
    auto* menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("text-menu"));
    QAction* copy = menu->addAction(entries.text(QStringLiteral("Copy")));
    copy->setObjectName(QStringLiteral("text-menu-copy"));
    copy->setEnabled(entries.canCopy);
    if (entries.namesShortcuts)
        copy->setShortcut(QKeySequence::Copy);
    // The callback is copied into the lambda, and the menu is the connection's context, so the
    // connection ends with the menu; an empty `copy` makes the entry do nothing.
    QObject::connect(copy, &QAction::triggered, menu, [copy = entries.copy] {
        if (copy)
            copy();
    });
    if (entries.selectAll) {
        menu->addSeparator();
        QAction* all = menu->addAction(entries.text(QStringLiteral("Select All")));
        all->setObjectName(QStringLiteral("text-menu-select-all"));
        if (entries.namesShortcuts)
            all->setShortcut(QKeySequence::SelectAll);
        // This entry exists only when `selectAll` is set, so the callback needs no empty check
        // here.
        QObject::connect(all, &QAction::triggered, menu, [selectAll = entries.selectAll] { selectAll(); });
    }
    return menu;
}

void popup(QMenu* menu, const QPoint& globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    startFromKeyboard(menu);
    menu->popup(globalPos);
}

namespace {

class KeyboardStart : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && event->type() == QEvent::Show && QGuiApplication::mouseButtons() == Qt::NoButton) {
            // Once the menu is up: showing it sets up its own state first. Down is what the
            // keyboard starts a menu with: it lands on the first entry without opening the
            // submenu that entry may hold, as setting the entry active would.
            QTimer::singleShot(0, menu, [menu] {
                // By the time the deferred call runs, the menu may already have closed, or an
                // entry may have become active, so the Down key is skipped in those cases.
                if (!menu->isVisible() || menu->activeAction())
                    return;
                QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
                QCoreApplication::sendEvent(menu, &down);
            });
        }
        // Never consumes the event, so the menu still handles its own Show.
        return false;
    }
};

} // namespace

void startFromKeyboard(QMenu* menu)
{
    const QObjectList& children = menu->children();
    // A filter is installed only when none is among the menu's children, so showing the same menu
    // again does not add a second filter that would send Down twice and skip the first entry. The
    // filter is a child of the menu and dies with it.
    if (std::none_of(children.cbegin(), children.cend(), [](const QObject* child) { return dynamic_cast<const KeyboardStart*>(child); }))
        menu->installEventFilter(new KeyboardStart(menu));
}

} // namespace cw::TextMenu
