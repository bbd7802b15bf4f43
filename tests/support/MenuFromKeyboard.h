#pragma once

// A menu button's menu opened from the keyboard, as a screen reader hears it. The button runs
// its menu in a loop of its own, so the menu is looked at, and closed, from within that loop:
// once it starts on an entry, or after a while if it never does.

#include "support/ScreenReader.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace cw::test {

struct MenuFromKeyboard {
    QString entry;         // the entry it started on; empty when none
    QString firstEntry;    // its first entry
    bool itself = false;   // the button's menu was the one open, not a submenu of it
    QStringList heard;     // the focus events told by then, "role|name" each
};

inline MenuFromKeyboard openMenu(ScreenReader& reader, QToolButton* button, Qt::Key key = Qt::Key_Space)
{
    MenuFromKeyboard out;
    QTimer poll;
    poll.setInterval(10);
    int rounds = 0;
    QObject::connect(&poll, &QTimer::timeout, button, [&] {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if ((!open || !open->activeAction()) && ++rounds < 500)
            return;
        poll.stop();
        QMenu* menu = button->menu();
        out.entry = menu && menu->activeAction() ? menu->activeAction()->text() : QString();
        out.firstEntry = menu && !menu->actions().isEmpty() ? menu->actions().constFirst()->text() : QString();
        out.itself = menu && QApplication::activePopupWidget() == menu;
        reader.settle();
        out.heard = reader.spokenFocus();
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    poll.start();
    ScreenReader::press(button, key);
    return out;
}

} // namespace cw::test
