#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace cw {

// Keeps a view's refresh off the interface thread's path while the view is out of sight: a
// change reported meanwhile only marks the view as behind, and it catches up once, when it is
// shown again. A page of a closed window, or one behind another page, then costs nothing for
// every change of the application it follows (an answer starting and ending, say). Every
// signal a view follows goes through its one instance, so none refreshes a hidden view.
class RefreshWhenShown : public QObject {
public:
    // Owned by `view`.
    RefreshWhenShown(QWidget* view, std::function<void()> refresh);

    // Refreshes now when the view is on screen, otherwise when it is next shown.
    void changed();
    // For a view that brings itself up to date in parts while on screen: true when it is out
    // of sight, and the refresh then waits for its next showing; the caller does nothing now.
    bool putOffWhileHidden();
    bool isBehind() const { return m_behind; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_view;
    std::function<void()> m_refresh;
    bool m_behind = false;
};

} // namespace cw
