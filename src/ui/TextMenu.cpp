#include "ui/TextMenu.h"

#include <QAction>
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
        QObject::connect(all, &QAction::triggered, menu, [selectAll = entries.selectAll] { selectAll(); });
    }
    return menu;
}

void popup(QMenu* menu, const QPoint& globalPos)
{
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

} // namespace cw::TextMenu
