#pragma once

class QWidget;

namespace cw::TabOrder {

// Puts the controls inside `root` that Tab reaches in the order its layouts place them (a
// column top to bottom, a row left to right, nested as laid out), which is the order the user
// reads them. By default Tab follows the order controls were made in, so a part made later (a
// tip, a card for another service) would be reached after everything else. Controls outside
// any layout of `root` keep their place. Call it again after such a part is made.
void followLayout(QWidget* root);

} // namespace cw::TabOrder
