#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace cw {

// The menu of every text the user can select, drawn or a label: "Copy" (enabled only with
// something selected), then "Select All", in the interface language.
//
// A menu is a heap child of its owner, shown without a loop of its own, and deletes itself
// when it closes: a store change that deletes the owner while the menu is open takes the menu
// with it, and nothing the menu would do outlives what it acts on.
namespace TextMenu {

struct Entries {
    // Words an entry in the interface language.
    std::function<QString(const QString&)> text;
    bool canCopy = false;
    std::function<void()> copy;
    // None: no "Select All" (the pointer is over no text, a selection elsewhere is copied).
    std::function<void()> selectAll;
    // Only where the text keeps the keyboard for Ctrl+C and Ctrl+A does the menu name them.
    bool namesShortcuts = false;
};

// The menu, built for `owner` (not shown); a caller may add entries of its own after these.
QMenu* make(QWidget* owner, const Entries& entries);

// Shows a menu built for an owner at `globalPos`, to be deleted when it closes.
void popup(QMenu* menu, const QPoint& globalPos);

// A menu opened from the keyboard (no pointer button held as it shows) starts on its first
// entry, so a screen reader hears it at once, as a menu bar's menu does; opened by the pointer
// it starts on none. Every showing of `menu`.
void startFromKeyboard(QMenu* menu);

} // namespace TextMenu

} // namespace cw
