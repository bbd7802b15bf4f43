#include "app/WindowKeys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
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

bool WindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_Escape && m_escape == Escape::closes) {
        m_window->close();
        return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        QPushButton* button = defaultButton(m_window);
        if (!button)
            return false;
        button->click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace cw
