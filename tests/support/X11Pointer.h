#pragma once

// The pointer of the harness's X server, moved and clicked as a user does it (xdotool).

#include "support/X11Tray.h"

#include <QApplication>
#include <QCursor>
#include <QPoint>
#include <QTest>
#include <QWidget>

namespace cw::test {

// Clicks where the control is when the pointer rests on it: a layout still settling (a message
// shown by the step before) can move it after the pointer was sent to its old place.
inline void click(const QWidget* widget)
{
    QPoint at(-1, -1);
    const bool arrived = QTest::qWaitFor(
        [widget, &at] {
            const QPoint centre = widget->mapToGlobal(widget->rect().center());
            if (centre != at) {
                at = centre;
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
                return false;
            }
            return QCursor::pos() == at && QApplication::widgetAt(at) == widget;
        },
        5000);
    if (!arrived)
        qWarning("the pointer did not come to rest on %s", qPrintable(widget->objectName()));
    runTool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace cw::test
