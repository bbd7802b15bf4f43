#pragma once

#include <QColor>
#include <QIcon>

class QLabel;
class QWidget;

namespace cw::updateview {

// Plain-widget styling for the update views until the shared interface kit takes over.
QColor secondaryText(const QWidget* widget);
QColor failureText();
QColor accent();
// The caption style: a smaller font in the secondary colour.
void makeCaption(QLabel* label);
void makeSecondary(QLabel* label);
// "arrow.down.circle" and "arrow.down.circle.fill", from the icon theme or drawn.
QIcon downloadIcon(bool filled);

} // namespace cw::updateview
