#pragma once

#include "core/AppSettings.h"

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cw {

class DiagnosticSheet;

// The sheet through which the user reports a problem: it builds the diagnostic summary in
// the background and shows it; the user saves it, opens the prefilled public issue page in
// the browser, or goes on to the detailed sheet for a private archive. It sends nothing.
class FeedbackSheet : public QDialog {
    Q_OBJECT

public:
    struct Services {
        std::function<QString(const AppSettings&)> makeReport;     // runs off the GUI thread
        std::function<QString(QWidget* parent)> chooseDestination; // empty when cancelled
        std::function<bool(const QString& path, const QString& text)> save;
        std::function<bool(const QUrl& url)> openUrl;
        // Builds the detailed sheet for the current summary (the tour and tests replace it).
        std::function<DiagnosticSheet*(const QString& report, AppLanguage language, QWidget* parent)> makeDetailed;
        static Services standard();
    };

    explicit FeedbackSheet(const AppSettings& settings, Services services = Services::standard(),
                           QWidget* parent = nullptr);

    QString report() const { return m_report; }
    QString error() const { return m_error; }
    // Shows a built summary (the tour, tests) instead of waiting for the one started on show.
    void setReport(const QString& report);

    void saveSummary();
    void openIssuePage();
    void openDetailed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString text(const QString& english) const;
    void buildReport();
    void setError(const QString& error);
    void refresh();

    AppSettings m_settings;
    Services m_services;
    QString m_report;
    QString m_error;
    bool m_started = false;

    QPlainTextEdit* m_summary = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_github = nullptr;
};

} // namespace cw
