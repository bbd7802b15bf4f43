#pragma once

class QWidget;

namespace cw {

// Controls that change a value with the mouse wheel (spin boxes, sliders, combo boxes) take the
// wheel only while they have the keyboard focus; otherwise it scrolls what holds them, so
// scrolling down a page never changes a value that passes under the pointer. A click or Tab
// gives them the focus, the wheel alone does not; a click on blank page area (anything that
// takes no focus) takes it from them again, as the user is done with the control.
namespace WheelFocusGuard {

// Guards `widget` when it is such a control (the app style calls this for every widget).
void attach(QWidget* widget);
void detach(QWidget* widget);

} // namespace WheelFocusGuard

} // namespace cw
