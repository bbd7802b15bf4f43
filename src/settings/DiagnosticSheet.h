#pragma once

#include "core/AppLanguage.h"
#include "diagnostics/DiagnosticBundle.h"
#include "settings/DiagnosticSheetState.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace cw {

// The detailed diagnostic sheet: the user describes the problem, ticks the recent crash
// records that belong to it, agrees to include them, and exports the private support
// archive. Nothing is uploaded; the saved file is shown in the file manager.
class DiagnosticSheet : public QDialog {
    Q_OBJECT

public:
    // What the sheet reaches outside itself; the defaults are the real ones.
    struct Services {
        std::function<DiagnosticBundle::Scan()> scan;              // runs off the GUI thread
        std::function<QString(QWidget* parent)> chooseDestination; // empty when cancelled
        std::function<QByteArray()> journal;
        std::function<void(const QString& destination, const QString& report, const QByteArray& journal,
                           const QString& notes, const QList<DiagnosticBundle::Crash>& crashes)>
            write; // runs off the GUI thread; throws on failure
        // Shows the saved file; `done` follows later (never once `context` is gone) with
        // whether the file manager confirmed it.
        std::function<void(const QString& path, QObject* context, std::function<void(bool shown)> done)> reveal;
        static Services standard();
    };

    DiagnosticSheet(const QString& report, AppLanguage language, const QString& notes = {},
                    Services services = Services::standard(), QWidget* parent = nullptr);

    const DiagnosticSheetState& state() const { return m_state; }
    QString notes() const;

    // Shows a finished scan (the tour, tests) instead of waiting for the one started on show.
    void setScan(const DiagnosticBundle::Scan& scan);
    void exportArchive();

    void reject() override;

Q_SIGNALS:
    void exportFinished(bool succeeded);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text(const QString& english) const;
    void runScan();
    void runExport(QString destination, QString summary, QByteArray journal, QString notes,
                   QList<DiagnosticBundle::Crash> crashes);
    void exportEnded(const QString& destination, bool succeeded);
    void buildCrashList();
    void refresh();

    QString m_report;
    AppLanguage m_language;
    Services m_services;
    DiagnosticSheetState m_state;
    bool m_scanStarted = false;
    int m_exports = 0; // a late answer about an earlier export changes nothing

    QPlainTextEdit* m_notes = nullptr;
    QWidget* m_scanning = nullptr;
    QLabel* m_noReport = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QCheckBox* m_consent = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_close = nullptr;
    QProgressBar* m_busy = nullptr;
    QPushButton* m_export = nullptr;
};

} // namespace cw
