#pragma once

class QWidget;

namespace cw::TabOrder {

// Puts the controls inside `root` that Tab reaches in the order its layouts place them (a
// column top to bottom, a row left to right, nested as laid out), which is the order the user
// reads them. By default Tab follows the order controls were made in, so a part made later (a
// tip, a card for another service) would be reached after everything else. A control placed
// by hand over a laid-out part (a field's clear button, a floating "jump" button, rows placed
// by a column of their own) comes after what is laid out there, top to bottom.
void followLayout(QWidget* root);

// The one way a view makes a block anew (a header after an export, a section after a setting
// changed, a part that comes or goes): `replacement` takes the place of `block` in its layout
// and `block` leaves the window at once (it is deleted later: its own button may be what
// asked for this). When the focus was inside `block`, it stays on the replacement's control of
// the same name (or at the same place among its Tab stops), never thrown elsewhere; and the
// window's Tab order is its drawn order again. Either may be null: a block that comes where
// there was none (`replacement` is laid out already), or one that goes (the focus goes on to
// the next control in the drawn order).
void replaceBlock(QWidget* block, QWidget* replacement);

} // namespace cw::TabOrder
