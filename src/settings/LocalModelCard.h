#pragma once

#include "ui/CardFrame.h"

#include "core/AppLanguage.h"
#include "core/LocalModelKind.h"

#include <QFrame>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cw {

class BusyIndicator;
class LocalModelManager;

// The panel of one downloadable local model: what it is and how large, where it stands, the
// running download, and the last self-check with its advice; it downloads, checks, deletes
// (after asking) and copies a diagnostic report. All work is the manager's.
class LocalModelCard : public CardFrame {
    Q_OBJECT

public:
    // `remove` runs only after the user confirmed.
    LocalModelCard(LocalModelManager& manager, LocalModelKind kind, AppLanguage language, bool locked,
                   std::function<void()> remove, QWidget* parent = nullptr);

    void setLocked(bool locked);
    void setLanguage(AppLanguage language);
    bool diagnosticsCopied() const { return m_copied; }

    // The status line for the kind, first match wins.
    static QString statusTitle(const LocalModelManager& manager, LocalModelKind kind, AppLanguage language);
    // "42% · status" for a known fraction (rounded down).
    static QString progressText(double fraction, const QString& status);

private:
    void refresh();
    void copyDiagnostics();
    void confirmRemoval();

    LocalModelManager& m_manager;
    const LocalModelKind m_kind;
    AppLanguage m_language;
    bool m_locked;
    std::function<void()> m_remove;
    bool m_copied = false;

    QLabel* m_name;
    QLabel* m_size;
    QLabel* m_statusIcon;
    QLabel* m_status;
    QLabel* m_note;
    QWidget* m_downloadArea;
    QProgressBar* m_progress;
    QLabel* m_progressText;
    QLabel* m_downloadMessage;
    QPushButton* m_cancel;
    QLabel* m_queued;
    QWidget* m_actions;
    QPushButton* m_download;
    QPushButton* m_selfCheck;
    QPushButton* m_delete;
    QLabel* m_message;
    QWidget* m_healthRow;
    QPushButton* m_copy;
    QLabel* m_advice;
};

} // namespace cw
