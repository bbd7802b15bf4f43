#pragma once

#include <QObject>
#include <QPointer>

class QPushButton;
class QWidget;

namespace cw {

// The keys an ordinary window of ours answers, as a dialog does, when the focused control has
// no use for them: Ctrl+W (and Escape, where asked) close the window as its title bar's close
// button does, and Return or Enter on a focused button presses that button as Space does
// (ui/ButtonKeys); from any other control it presses the window's default button. A control
// that uses the key itself (a text editor's Return, a shortcut field while it records) keeps
// it. A text field's Return is the field's own: it does what the field does with it (saving an
// address, asking a question) or nothing, and never moves the window on; nor does Return on a
// combo box, whose choice is being made.
class WindowKeys : public QObject {
    Q_OBJECT

public:
    enum class Escape { closes, ignored };

    // Watches `window` for as long as it exists.
    static void install(QWidget* window, Escape escape);

    // The button Return presses in `window`: its visible, enabled default button nearest the
    // focus; nullptr when it has none.
    static QPushButton* defaultButton(QWidget* window);

    // Whether Return typed into `control` belongs to it: a field that takes typed text (a line
    // edit, a spin box, a text box) or a combo box.
    static bool ownsReturn(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowKeys(QWidget* window, Escape escape);

    QWidget* m_window;
    Escape m_escape;
    // The control a Return was typed into, noted before that control acted on it: a field's
    // own Return action may move the focus on (or hide the field and let it go) before the key,
    // left unused, comes back up to the window.
    QPointer<QWidget> m_returnFrom;
    quint64 m_returnStamp = 0;
};

} // namespace cw
