#pragma once

// Whether Tab in a window goes the way the window is drawn: the stops Tab reaches (shown,
// enabled, taking Tab), following Qt's focus chain once round from the first one drawn,
// against the same stops in the drawn order (a column top to bottom, a row left to right).

#include "ui/TabOrder.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

namespace cw::test {

inline QString stopName(const QWidget* stop)
{
    QString name = stop->objectName();
    for (const QWidget* up = stop->parentWidget(); name.isEmpty() && up; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            name = up->objectName() + QStringLiteral(">") + QString::fromLatin1(stop->metaObject()->className());
    return name.isEmpty() ? QString::fromLatin1(stop->metaObject()->className()) : name;
}

// The stops Tab reaches in `window` in the drawn order.
inline QList<QWidget*> drawnStops(QWidget* window)
{
    QList<QWidget*> out;
    for (QWidget* stop : TabOrder::drawnStops(window))
        if (stop != window && stop->isVisibleTo(window) && stop->isEnabled())
            out.append(stop);
    return out;
}

// The same stops in the order Tab goes, from the first one drawn.
inline QList<QWidget*> tabStops(QWidget* window)
{
    const QList<QWidget*> drawn = drawnStops(window);
    if (drawn.isEmpty())
        return {};
    const QSet<QWidget*> stops(drawn.cbegin(), drawn.cend());
    QList<QWidget*> out{drawn.first()};
    for (QWidget* at = drawn.first()->nextInFocusChain(); at && at != drawn.first(); at = at->nextInFocusChain())
        if (stops.contains(at))
            out.append(at);
    return out;
}

inline QStringList stopNames(const QList<QWidget*>& stops)
{
    QStringList out;
    for (const QWidget* stop : stops)
        out << stopName(stop);
    return out;
}

} // namespace cw::test
