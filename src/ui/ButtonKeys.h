#pragma once

class QKeyEvent;
class QWidget;

namespace cw {

// Return and Enter on a focused button press that button, as Space does: a push or tool button
// is clicked (a menu button opens its menu), a check box or switch toggles, a segment is chosen,
// and the window's default button is not pressed as well. Qt's own dialogs do so only for a
// push button left to take Return while it has the focus (autoDefault); a check box there
// presses the dialog's default button behind the user's back.
namespace ButtonKeys {

// Whether `event` is Return or Enter without a modifier.
bool isReturn(const QKeyEvent& event);

// Presses `control` when it is a button: whether it is one (the key is then its own, even
// when it cannot act on it now).
bool press(QWidget* control);

// Has `dialog` press its focused button on Return, for as long as it exists. Our own windows
// get this from their window keys (app/WindowKeys).
void install(QWidget* dialog);

} // namespace ButtonKeys

} // namespace cw
