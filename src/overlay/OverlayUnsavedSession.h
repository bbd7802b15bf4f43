#pragma once

#include "overlay/OverlayNoticeFrame.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace cw {

class AppCoordinator;

// The way out of a session the store could not write, in the overlay while it is pending:
// the store's reason, then Retry (write it again), Export… (to a file the user picks) and
// Discard. Listening does not start again until one of them has closed the session, so the
// bar stays until then; it is hidden otherwise. Discard throws away the only copy of the
// conversation, so the bar asks first and only a confirmed Discard goes ahead.
class OverlayUnsavedSession : public OverlayNoticeFrame {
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

private:
    void retry();
    void exportSession();
    void setConfirmingDiscard(bool confirming);

    AppCoordinator& m_coordinator;
    PathChooser m_chooser;
    // What the last attempt here left to say (a failed export, a retry that failed again).
    std::optional<QString> m_problem;
    QLabel* m_message = nullptr;
    QLabel* m_problemLabel = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_discard = nullptr;
    QPushButton* m_confirmDiscard = nullptr;
    QPushButton* m_keep = nullptr;
    // Discard was pressed: the bar asks whether to throw the conversation away.
    bool m_confirmingDiscard = false;
};

} // namespace cw
