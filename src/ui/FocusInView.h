#pragma once

namespace cw::FocusInView {

// Every control the keyboard reaches (Tab, Shift+Tab, a shortcut to it) comes into view in each
// scrolled area that holds it: a ring drawn above or below what is shown would leave nothing on
// screen changed. Qt does this only for Tab pressed inside the area, not for the focus that
// comes into it from outside (from a sidebar, from a panel's header). A control comes in whole
// where it fits (a text box too, where Qt would show only its caret's line), and the caret of a
// text box the user types in stays in view. Installed once for the application; a click leaves
// the page where it is.
void install();

} // namespace cw::FocusInView
