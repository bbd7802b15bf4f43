#pragma once

#include <QList>

class QWidget;

namespace cw::TabOrder {

// The controls inside `root` (and `root` itself) that can take the focus by Tab, in the order
// they are drawn, as followLayout() puts them.
QList<QWidget*> drawnStops(QWidget* root);

// Puts the controls inside `root` that Tab reaches in the order its layouts place them (a
// column top to bottom, a row left to right, nested as laid out), which is the order the user
// reads them. By default Tab follows the order controls were made in, so a part made later (a
// tip, a card for another service) would be reached after everything else. A control placed
// by hand over a laid-out part (a field's clear button, a floating "jump" button, rows placed
// by a column of their own) comes after what is laid out there, top to bottom.
void followLayout(QWidget* root);

// Puts the controls of `block`, a part of a window whose Tab order is its drawn order, where
// the block is drawn: right after the last control drawn before it, in their own drawn order.
// Only the block's controls move: its cost is the block's, not the window's, so a window that
// gains a card at a time does not order all its cards again for each.
void followLayoutOfBlock(QWidget* block);

} // namespace cw::TabOrder
