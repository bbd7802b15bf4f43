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

} // namespace AccessibleText

} // namespace cw
