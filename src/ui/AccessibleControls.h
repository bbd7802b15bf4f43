#pragma once

#include <QString>

class QAbstractButton;
class QWidget;

namespace cw {

// What a screen reader gets from the controls whose meaning Qt's own accessibility leaves out
// on Linux: a combo box is named by its label and carries its current text as its value and
// its text (Qt names it by its value there and drops the name it was given; its bridge carries
// the text, not the value; a new choice the keys make while it is closed is announced, as the
// bridge tells it only in events a screen reader drops), a button that shows the choice of its
// menu is a combo box named by what it picks with that choice as its value and text, a sidebar
// row that shows a page is a page tab, selected while its page shows, a stack of pages is a
// plain container, and a window made of a bare widget is a window.
namespace AccessibleControls {

// Makes the above what every control of the application reports (once per application; the
// app style calls it when it is installed).
void install();

// A button whose menu picks a value and whose text shows the value picked.
void setChoiceButton(QAbstractButton* button);
// Sets the shown choice and tells a screen reader the value changed.
void setChoice(QAbstractButton* button, const QString& text);

// A row that opens one page of a window; `selected` while that page is the one shown.
void setPageTab(QAbstractButton* button);
void setSelected(QAbstractButton* button, bool selected);

// Has a screen reader say `text` now, as a notification of `owner`'s window (a change the focus
// does not follow, such as the next step of a guide whose Continue button keeps the focus).
void announce(QWidget* owner, const QString& text);
bool isSelected(const QAbstractButton* button);

} // namespace AccessibleControls

} // namespace cw
