/*
 * Shows the diagnostic summary and offers three things to do with it: save it as a text file, open
 * a prefilled public issue page, or go on to the detailed sheet. The summary is built once, on the
 * first show, on the thread pool through inBackground, and it lands only if setReport has not
 * already supplied one. Every outside effect goes through the Services functions, so standard()
 * wires in the real ones and a caller can replace any of them. refresh keeps the save and browser
 * buttons disabled while the report is empty, and shows the latest error under the summary.
 */
#include "settings/FeedbackSheet.h"

#include "core/L10n.h"
#include "diagnostics/DiagnosticReport.h"
#include "settings/DiagnosticSheet.h"
#include "settings/DiagnosticTasks.h"
#include "settings/SheetText.h"
#include "ui/AccessibleText.h"
#include "ui/Theme.h"
#include "ui/WindowBackgroundView.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace cw {

FeedbackSheet::Services FeedbackSheet::Services::standard()
{
    Services services;
    services.makeReport = [](const AppSettings& settings) { return DiagnosticReport::make(settings); };
    services.chooseDestination = [](QWidget* parent) {
        // A bare name would put the dialog in whatever folder the program was started from.
        const QString proposed = QDir::home().filePath(QStringLiteral("Cuewright-diagnostics.txt"));
        return QFileDialog::getSaveFileName(parent, QString(), proposed);
    };
    // QSaveFile writes to a temporary file; commit fails if any write failed, and until it
    // succeeds the file at the path keeps its old contents.
    services.save = [](const QString& path, const QString& text) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(text.toUtf8());
        return file.commit();
    };
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // The detailed sheet starts with no notes and with its own standard services.
    services.makeDetailed = [](const QString& report, AppLanguage language, QWidget* parent) {
        return new DiagnosticSheet(report, language, QString(), DiagnosticSheet::Services::standard(), parent);
    };
    return services;
}

FeedbackSheet::FeedbackSheet(const AppSettings& settings, Services services, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_services(std::move(services))
{
    // The frame's column sits inside a background widget, and every control below is parented to
    // that widget rather than to the dialog.
    QVBoxLayout* column = sheet::frame(this, text(QStringLiteral("Send feedback")), {680, 520}, 14);
    QWidget* background = column->parentWidget();

    column->addWidget(sheet::label(text(QStringLiteral("Send feedback")), sheet::titleFont(), background));
    column->addWidget(sheet::label(
        text(QStringLiteral("GitHub Issues are public and require a GitHub account. Review this summary before opening "
                            "GitHub; you submit it yourself in the browser. No audio, conversation, documents, "
                            "credentials or raw logs are included.")),
        sheet::calloutFont(), background));

    m_summary = new QPlainTextEdit(background);
    m_summary->setObjectName(QStringLiteral("diagnostics-summary"));
    m_summary->setReadOnly(true);
    m_summary->setFont(sheet::monospacedCaptionFont());
    m_summary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The placeholder is what the user sees until the background report arrives.
    m_summary->setPlaceholderText(text(QStringLiteral("Preparing report…")));
    // Framed as every field is, so the ring shows when Tab reaches it.
    AccessibleText::setName(m_summary, text(QStringLiteral("Diagnostic summary")));
    column->addWidget(m_summary, 1);

    m_errorLabel = sheet::label(QString(), sheet::bodyFont(), background);
    m_errorLabel->setObjectName(QStringLiteral("diagnostics-error"));
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, Theme::failureText(false));
    m_errorLabel->setPalette(red);
    column->addWidget(m_errorLabel);

    auto* detailed = new QPushButton(text(QStringLiteral("Export detailed ZIP for private support…")), background);
    detailed->setObjectName(QStringLiteral("diagnostics-detailed"));
    // Without auto-default, a focused button does not become the dialog's default, so Return does
    // not trigger it.
    detailed->setAutoDefault(false);
    connect(detailed, &QPushButton::clicked, this, &FeedbackSheet::openDetailed);
    auto* detailedRow = new QHBoxLayout;
    detailedRow->addWidget(detailed);
    detailedRow->addStretch();
    column->addLayout(detailedRow);

    auto* row = new QHBoxLayout;
    m_save = new QPushButton(text(QStringLiteral("Export summary TXT…")), background);
    m_save->setObjectName(QStringLiteral("diagnostics-save"));
    m_save->setAutoDefault(false);
    connect(m_save, &QPushButton::clicked, this, &FeedbackSheet::saveSummary);
    row->addWidget(m_save);
    m_github = new QPushButton(text(QStringLiteral("Open GitHub feedback")), background);
    m_github->setObjectName(QStringLiteral("diagnostics-github"));
    m_github->setAutoDefault(false);
    connect(m_github, &QPushButton::clicked, this, &FeedbackSheet::openIssuePage);
    row->addWidget(m_github);
    row->addStretch();
    auto* close = new QPushButton(text(QStringLiteral("Close")), background);
    close->setObjectName(QStringLiteral("diagnostics-feedback-close"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &FeedbackSheet::reject);
    row->addWidget(close);
    column->addLayout(row);

    // The report is still empty here, so this leaves save and browser disabled and hides the error
    // label.
    refresh();
}

QString FeedbackSheet::text(const QString& english) const
{
    return L10n::text(english, m_settings.language);
}

void FeedbackSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Builds at most once per sheet, and not at all when setReport ran before the first show.
    if (!m_started && m_report.isEmpty()) {
        m_started = true;
        buildReport();
    }
}

void FeedbackSheet::buildReport()
{
    // The worker gets its own copies of the function and the settings, because inBackground
    // requires the work to own everything it touches; only the completion touches this sheet, and
    // only while it still exists.
    auto make = m_services.makeReport;
    const AppSettings settings = m_settings;
    inBackground<QString>(this, [make, settings] { return make(settings); }, [this](QString report) {
        // A report that setReport supplied while the worker ran wins, and the built one is
        // dropped.
        if (m_report.isEmpty())
            setReport(report);
    });
}

void FeedbackSheet::setReport(const QString& report)
{
    m_report = report;
    m_summary->setPlainText(report);
    refresh();
}

void FeedbackSheet::setError(const QString& error)
{
    // Stays until the sheet closes, even after a later success.
    m_error = error;
    refresh();
}

void FeedbackSheet::refresh()
{
    // Both actions need text to act on: with an empty report there is nothing to save or to put
    // into the issue.
    m_save->setEnabled(!m_report.isEmpty());
    m_github->setEnabled(!m_report.isEmpty());
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
}

void FeedbackSheet::saveSummary()
{
    // The buttons are disabled while the report is empty, but these methods are public and are
    // checked again.
    if (m_report.isEmpty())
        return;
    const QString path = m_services.chooseDestination(this);
    // An empty path means the dialog was cancelled: nothing is saved and no error is shown.
    if (path.isEmpty())
        return;
    if (!m_services.save(path, m_report))
        setError(text(QStringLiteral("Could not save report. Choose another location.")));
}

void FeedbackSheet::openIssuePage()
{
    if (m_report.isEmpty())
        return;
    const auto url = DiagnosticReport::issueURL(m_report);
    // The same error covers both cases: issueURL giving no address for this report, and openUrl
    // returning false.
    if (!url || !m_services.openUrl(*url))
        setError(text(QStringLiteral("Could not open browser. Export the report and visit the project's Issues page.")));
}

void FeedbackSheet::openDetailed()
{
    // Unlike the other two actions, this one does not wait for the report; whatever report is
    // current, possibly still empty, is handed over.
    DiagnosticSheet* sheet = m_services.makeDetailed(m_report, m_settings.language, this);
    // Each click makes a new sheet owned by this one; closing deletes it, and open() shows it
    // window-modal without blocking here.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

} // namespace cw
