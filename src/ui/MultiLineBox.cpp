/*
 * Keeps tab characters out of user input. Tab moves focus, and composed or pasted text that
 * contains tabs is rebuilt with spaces before the standard handler inserts it; text without tabs
 * passes through unchanged.
 */
#include "ui/MultiLineBox.h"

#include <QInputMethodEvent>
#include <QMimeData>

namespace cw {

MultiLineBox::MultiLineBox(QWidget* parent) : QPlainTextEdit(parent) { setTabChangesFocus(true); }

QString MultiLineBox::withoutTabs(QString text) { return text.replace(QLatin1Char('\t'), QLatin1Char(' ')); }

void MultiLineBox::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().contains(QLatin1Char('\t'))) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The copy keeps the preedit text, its attributes and the replacement range, so only the
    // committed tabs change.
    QInputMethodEvent clean(event->preeditString(), event->attributes());
    clean.setCommitString(withoutTabs(event->commitString()), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&clean);
}

void MultiLineBox::insertFromMimeData(const QMimeData* source)
{
    // A plain-text box inserts only the plain text of what is pasted or dropped.
    if (!source || !source->hasText() || !source->text().contains(QLatin1Char('\t'))) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // The replacement carries only the text, so other formats of the source are not offered to the
    // base handler.
    QMimeData clean;
    clean.setText(withoutTabs(source->text()));
    QPlainTextEdit::insertFromMimeData(&clean);
}

} // namespace cw
