#pragma once

#include "core/AppLanguage.h"

#include <QPoint>
#include <QString>

#include <functional>

class QLabel;
class QMenu;
class QWidget;

namespace cw {

// The text menu (TextMenu) of the panel's selectable text: the transcript's lines and an
// answer card's question, answer, error and sources. It names no shortcut: the panel never
// holds the keyboard for its text, so a Ctrl+C pressed after it would go to whichever window
// has the keyboard.
namespace OverlayTextMenu {

// The menu, built for `owner` (not shown).
QMenu* make(QWidget* owner, AppLanguage language, bool canCopy, std::function<void()> copy,
            std::function<void()> selectAll);
// Shows that menu at `globalPos`; it deletes itself when closed.
void popup(QWidget* owner, const QPoint& globalPos, AppLanguage language, bool canCopy, std::function<void()> copy,
           std::function<void()> selectAll);

// Gives a selectable label this menu in place of the toolkit's own; `language` is asked each
// time it opens.
void attach(QLabel* label, std::function<AppLanguage()> language);

// What a label's selection reads as plain text (line breaks as line breaks, no-break spaces as
// spaces), and the number of characters it shows.
QString selectedPlainText(const QLabel& label);
int shownLength(const QLabel& label);

} // namespace OverlayTextMenu

} // namespace cw
