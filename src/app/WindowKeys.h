#pragma once

#include <QObject>

class QPushButton;
class QWidget;

namespace cw {

// The keys an ordinary window of ours answers, as a dialog does, when the focused control has
// no use for them: Ctrl+W (and Escape, where asked) close the window as its title bar's close
// button does, and Return or Enter presses the window's default button (Space presses the
// focused one). A control that uses the key itself (a text editor's Return, a shortcut field
// while it records) keeps it.
class WindowKeys : public QObject {
    Q_OBJECT

public:
    enum class Escape { closes, ignored };

    // Watches `window` for as long as it exists.
    static void install(QWidget* window, Escape escape);

    // The button Return presses in `window`: its visible, enabled default button nearest the
    // focus; nullptr when it has none.
    static QPushButton* defaultButton(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowKeys(QWidget* window, Escape escape);

    QWidget* m_window;
    Escape m_escape;
};

} // namespace cw
