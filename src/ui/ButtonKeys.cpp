#include "ui/ButtonKeys.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace cw::ButtonKeys {

namespace {

// Return comes up to the dialog only when the focused control left it unused: a button that
// took it as its own (a push button while it is the default) has already acted.
class DialogFilter : public QObject {
public:
    explicit DialogFilter(QWidget* dialog) : QObject(dialog), m_dialog(dialog) { dialog->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && event->type() == QEvent::KeyPress && isReturn(*static_cast<QKeyEvent*>(event)))
            return press(m_dialog->focusWidget());
        return false;
    }

private:
    QWidget* m_dialog;
};

} // namespace

bool isReturn(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
           && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool press(QWidget* control)
{
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button)
        return false;
    button->click();
    return true;
}

void install(QWidget* dialog) { new DialogFilter(dialog); }

} // namespace cw::ButtonKeys
