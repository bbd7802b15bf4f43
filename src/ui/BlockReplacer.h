#pragma once

class QWidget;

namespace cw::BlockReplacer {

// The one way a view makes a block anew (a header after an export, a section after a setting
// changed, a part that comes or goes): `replacement` takes the place of `block` in its layout,
// with its stretch and alignment, and `block` leaves the window at once (it is deleted later:
// its own button may be what asked for this). When the focus was inside `block`, it stays on
// the replacement's control of the same name (or at the same place among its Tab stops), never
// thrown elsewhere; and the replacement's controls take their drawn place in the window's Tab
// order. Either may be null: a block that comes where there was none (`replacement` is laid
// out already), or one that goes (the focus goes on to the next control in the drawn order).
void replace(QWidget* block, QWidget* replacement);

} // namespace cw::BlockReplacer
