#pragma once

#include <QString>

class QWidget;

namespace cw {

// What a screen reader calls a widget and what it reads as its description, changed only when
// the text differs. Qt tells the accessibility bus of every call, equal text or not, and views
// that refresh all their texts on each change of state would send hundreds of name changes that
// change nothing: a screen reader's queue floods and it drops the events that matter, such as
// the title of the step that just showed. Every view sets these texts through here.
namespace AccessibleText {

void setName(QWidget* widget, const QString& name);
void setDescription(QWidget* widget, const QString& description);

// What Qt itself tells the bus, held to the changes a screen reader can use: the names,
// descriptions and values of widgets no screen reader has come across stay off the bus (a block
// made anew, such as a page of the guide, tells one for each label, button and combo box it is
// made of before it ever shows; a reader reads them as the block shows), and a name is told
// once however many times Qt tells it (a button with a name of its own tells its new text as a
// name change too), and the parts of an object that reads as one, ignoring its parts (the
// label, per cent and bar of a progress bar), tell none of theirs. A step of the application's
// one chain of accessibility events (AccessibleEvents); AccessibleControls installs it.
void install();

} // namespace AccessibleText

} // namespace cw
