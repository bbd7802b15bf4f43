#include "app/WindowKeys.h"

#include "ui/ButtonKeys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>

namespace cw {

void WindowKeys::install(QWidget* window, Escape escape) { new WindowKeys(window, escape); }

WindowKeys::WindowKeys(QWidget* window, Escape escape) : QObject(window), m_window(window), m_escape(escape)
{
    // Ctrl+W as a shortcut: a control that takes typed keys (a combo box searching its items)
    // would otherwise swallow it. A field recording a shortcut claims it first.
    auto* close = new QShortcut(QKeySequence::Close, window);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, window, &QWidget::close);
    // Escape and Return reach the window only when the control with the focus left them unused
    // (a pop-up closing, a text editor's new line).
    window->installEventFilter(this);
}

QPushButton* WindowKeys::defaultButton(QWidget* window)
{
    QList<QPushButton*> candidates;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->isDefault() && button->window() == window && button->isVisibleTo(window) && button->isEnabled())
            candidates.append(button);
    // A panel with its own default button inside the window: the one beside the focus wins.
    QWidget* focus = window->focusWidget();
    for (QWidget* area = focus ? focus : window; area; area = area == window ? nullptr : area->parentWidget())
        for (QPushButton* button : std::as_const(candidates))
            if (area->isAncestorOf(button))
                return button;
    return nullptr;
}

bool WindowKeys::ownsReturn(const QWidget* control)
{
    if (!control)
        return false;
    // A line edit hands Return on after its own returnPressed and editingFinished, as it does in
    // a dialog; here that would press the window's default button behind the field's back. A
    // spin box, or a combo box being typed into, does the same through its line edit.
    if (qobject_cast<const QLineEdit*>(control) || qobject_cast<const QAbstractSpinBox*>(control))
        return true;
    // A combo box owns its choice: Return on it chooses nothing else, and it must not move the
    // window on while its choice is being made.
    if (qobject_cast<const QComboBox*>(control))
        return true;
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(control))
        return !text->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(control))
        return !text->isReadOnly();
    return false;
}

bool WindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    // Before a key press reaches the focused control, the control (and, when it leaves it
    // alone, each of its parents up to here) is asked whether it wants the key before the
    // shortcuts: this is where the control the key goes to is still the focused one.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (ButtonKeys::isReturn(*key)) {
            m_returnFrom = m_window->focusWidget();
            m_returnStamp = key->timestamp();
        }
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_Escape && m_escape == Escape::closes) {
        m_window->close();
        return true;
    }
    if (ButtonKeys::isReturn(*key)) {
        const bool noted = m_returnStamp == key->timestamp();
        // The control the key was typed into is still there: Qt stops a key's way up to the
        // window once the control it was sent to is deleted, and one its own action let go
        // (deleteLater) is deleted only after the key has been handled.
        const QPointer<QWidget> from = noted ? m_returnFrom : QPointer<QWidget>(m_window->focusWidget());
        m_returnFrom = nullptr;
        if (ownsReturn(from))
            return false;
        // A focused button left the key unused (only a default push button takes it itself):
        // the key is the button's, never the default button's as well.
        if (ButtonKeys::press(from))
            return true;
        QPushButton* button = defaultButton(m_window);
        if (!button)
            return false;
        button->click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace cw
