#pragma once

#include <QFrame>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace cw {

class AppCoordinator;

// The way out of a session the store could not write, in the overlay while it is pending:
// the store's reason, then Retry (write it again), Export… (to a file the user picks) and
// Discard. Listening does not start again until one of them has closed the session, so the
// bar stays until then; it is hidden otherwise.
class OverlayUnsavedSession : public QFrame {
    Q_OBJECT

public:
    // Asks where the export goes, starting from `suggested`; empty when the user cancels.
    using PathChooser = std::function<QString(QWidget* parent, const QString& suggested)>;

    explicit OverlayUnsavedSession(AppCoordinator& coordinator, QWidget* parent = nullptr);

    // A save dialog unless replaced (tests, the screenshot tour).
    void setPathChooser(PathChooser chooser) { m_chooser = std::move(chooser); }
    // The file name offered first: in the documents folder, named after the session's start.
    QString suggestedPath() const;

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void retry();
    void exportSession();
    void discard();

    AppCoordinator& m_coordinator;
    PathChooser m_chooser;
    // What the last attempt here left to say (a failed export, a retry that failed again).
    std::optional<QString> m_problem;
    QLabel* m_message = nullptr;
    QLabel* m_problemLabel = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_discard = nullptr;
};

} // namespace cw
