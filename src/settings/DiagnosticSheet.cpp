/*
 * Runs the detailed bug report dialog. The user writes a description; when first shown, the sheet
 * finds crash reports in the background and lists them, each with a checkbox and a collapsible raw
 * preview. It then exports a ZIP with the chosen reports, the capture journal and the notes. All
 * outside work goes through a Services bundle, so each step can be swapped out, and standard()
 * wires the real ones. The logical state lives in m_state, which handlers and the two background
 * callbacks change, and refresh() projects it onto the widgets after each change. The export runs
 * in the background; when it ends, the sheet updates its message and may ask the file manager to
 * show the archive.
 */
#include "settings/DiagnosticSheet.h"

#include "core/CaptureDiagnostics.h"
#include "core/DebugLog.h"
#include "core/L10n.h"
#include "diagnostics/FileReveal.h"
#include "settings/SheetText.h"
#include "settings/DiagnosticTasks.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/MultiLineBox.h"
#include "ui/Theme.h"
#include "ui/WindowBackgroundView.h"
#include "support/LocaleDates.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

DiagnosticSheet::Services DiagnosticSheet::Services::standard()
{
    // Each member is a plain function object, so a caller can start from these and replace just
    // one.
    Services services;
    services.scan = [] { return DiagnosticBundle::scan(); };
    // Returns the chosen path, or an empty string when the user cancels; exportArchive treats an
    // empty string as no export.
    services.chooseDestination = [](QWidget* parent) {
        const QString zip = L10n::text(QStringLiteral("ZIP archive"), AppLanguage::system);
        // A bare name would put the dialog in whatever folder the program was started from.
        const QString proposed = QDir::home().filePath(QStringLiteral("Cuewright-support.zip"));
        // The filter reads as the localized label followed by (*.zip).
        return QFileDialog::getSaveFileName(parent, QString(), proposed, zip + QStringLiteral(" (*.zip)"));
    };
    services.journal = [] { return CaptureDiagnostics::journal(); };
    // A function pointer stored in the std::function member. It may throw, and runExport catches
    // that.
    services.write = &DiagnosticBundle::write;
    // Wrapped in a lambda so the done callback is moved on to the free revealFile.
    services.reveal = [](const QString& path, QObject* context, std::function<void(bool)> done) {
        revealFile(path, context, std::move(done));
    };
    return services;
}

// The scan is not started here but on first show, so a sheet that is built and never shown does
// not scan.
DiagnosticSheet::DiagnosticSheet(const QString& report, AppLanguage language, const QString& notes, Services services,
                                 QWidget* parent)
    : QDialog(parent)
    , m_report(report)
    , m_language(language)
    , m_services(std::move(services))
{
    QVBoxLayout* column = sheet::frame(this, text(QStringLiteral("Detailed bug report")), {720, 610}, Theme::Spacing::medium);
    // Labels are parented to the frame's background widget, which holds the column.
    QWidget* background = column->parentWidget();

    column->addWidget(sheet::label(text(QStringLiteral("Detailed bug report")), sheet::titleFont(), background));
    column->addWidget(sheet::label(
        text(QStringLiteral("Raw crash reports contain full stacks and exception/termination reasons, and may contain "
                            "usernames, paths and process information. Review and select only reports from the "
                            "failure. Export locally and share privately; this never uploads or opens GitHub.")),
        sheet::bodyFont(), background));
    column->addWidget(sheet::label(
        text(QStringLiteral("1. Describe the problem → 2. Export ZIP → 3. Send the saved ZIP privately to the author. "
                            "Closing this window does not export or send anything.")),
        sheet::calloutFont(), background));
    column->addWidget(sheet::label(
        text(QStringLiteral("When did it fail? What did you do? Which microphone/headset? Did the app quit or freeze? "
                            "Do not enter secrets or meeting contents.")),
        sheet::captionFont(), background, true));

    m_notes = new MultiLineBox(background);
    m_notes->setObjectName(QStringLiteral("diagnostics-reproduction"));
    AccessibleText::setName(m_notes, text(QStringLiteral("Problem description")));
    m_notes->setFixedHeight(90);
    // Notes passed in are cut to the limit before display, the same as typed text.
    m_notes->setPlainText(DiagnosticBundle::limitNotes(notes));
    // Keeps the text within DiagnosticBundle::limitNotes. When the text is already within the
    // limit, the handler returns at once, so normal typing is untouched.
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        const QString current = m_notes->toPlainText();
        const QString cut = DiagnosticBundle::limitNotes(current);
        if (cut == current)
            return;
        // Blocks textChanged while the cut text is set, so this handler does not run again on its
        // own change. The cursor then goes to the end so typing continues after the cut text.
        const QSignalBlocker blocker(m_notes);
        m_notes->setPlainText(cut);
        m_notes->moveCursor(QTextCursor::End);
    });
    column->addWidget(m_notes);

    m_scanning = new QWidget(background);
    auto* scanningRow = new QHBoxLayout(m_scanning);
    scanningRow->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_scanning);
    // A range of 0 to 0 makes QProgressBar show an indeterminate busy animation.
    spinner->setRange(0, 0);
    spinner->setFixedWidth(80);
    spinner->setTextVisible(false);
    scanningRow->addWidget(spinner);
    scanningRow->addWidget(sheet::label(text(QStringLiteral("Finding matching crash reports…")), sheet::calloutFont(), m_scanning));
    scanningRow->addStretch();
    column->addWidget(m_scanning);

    m_noReport = sheet::label(text(QStringLiteral("No matching crash report found. You can still export the event "
                                                  "history and reproduction steps.")),
                              sheet::calloutFont(), background);
    column->addWidget(m_noReport);
    m_status = sheet::label(QString(), sheet::captionFont(), background, true);
    column->addWidget(m_status);

    auto* scroll = new QScrollArea(background);
    scroll->setObjectName(QStringLiteral("diagnostics-crash-list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(scroll);
    m_list->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(Theme::Spacing::small);
    // The stretch stays last: crash items are inserted before it, which keeps the list packed at
    // the top.
    m_listLayout->addStretch();
    scroll->setWidget(m_list);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    m_consent = new QCheckBox(text(QStringLiteral("Include selected raw crash reports; I understand they may contain "
                                                  "private information")),
                              background);
    m_consent->setObjectName(QStringLiteral("diagnostics-consent"));
    m_consent->setFont(sheet::bodyFont());
    // Consent is recorded only in the state, and the export reads it from there.
    connect(m_consent, &QCheckBox::toggled, this, [this](bool on) { m_state.includeCrashes = on; });
    column->addWidget(m_consent);

    m_message = sheet::label(QString(), sheet::captionFont(), background);
    m_message->setObjectName(QStringLiteral("diagnostics-message"));
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    auto* row = new QHBoxLayout;
    m_close = new QPushButton(text(QStringLiteral("Close")), background);
    m_close->setObjectName(QStringLiteral("diagnostics-close"));
    // Not an auto-default button, so Enter goes to Export, which is the default button.
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &DiagnosticSheet::reject);
    row->addWidget(m_close);
    row->addStretch();
    m_busy = new QProgressBar(background);
    m_busy->setRange(0, 0);
    m_busy->setFixedWidth(48);
    m_busy->setTextVisible(false);
    row->addWidget(m_busy);
    m_export = new QPushButton(text(QStringLiteral("Export ZIP…")), background);
    m_export->setObjectName(QStringLiteral("diagnostics-export-zip"));
    m_export->setDefault(true);
    connect(m_export, &QPushButton::clicked, this, &DiagnosticSheet::exportArchive);
    row->addWidget(m_export);
    column->addLayout(row);

    refresh();
}

QString DiagnosticSheet::text(const QString& english) const
{
    return L10n::text(english, m_language);
}

QString DiagnosticSheet::notes() const
{
    return m_notes->toPlainText();
}

void DiagnosticSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Scans once: m_scanStarted stops a rescan when the sheet is shown again, and a scan already
    // supplied through setScan is not replaced.
    if (!m_scanStarted && !m_state.scan) {
        m_scanStarted = true;
        runScan();
    }
}

void DiagnosticSheet::runScan()
{
    // The callback ignores its result if another scan was set in the meantime, so the first scan
    // to arrive wins.
    inBackground<DiagnosticBundle::Scan>(this, m_services.scan, [this](DiagnosticBundle::Scan scan) {
        if (!m_state.scan)
            setScan(scan);
    });
}

void DiagnosticSheet::setScan(const DiagnosticBundle::Scan& scan)
{
    m_state.scan = scan;
    buildCrashList();
    refresh();
}

void DiagnosticSheet::buildCrashList()
{
    // Each crash becomes one item: a checkbox labelled with the id and localized date, a
    // disclosure button and a hidden read-only preview.
    for (const auto& crash : m_state.scan->crashes) {
        auto* item = new QWidget(m_list);
        auto* layout = new QVBoxLayout(item);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(Theme::Spacing::tight);
        auto* tick = new QCheckBox(crash.id + QStringLiteral(" · ")
                                       + dateText(crash.date, dates::DateStyle::abbreviated, dates::TimeStyle::shortTime, m_language),
                                   item);
        tick->setObjectName(QStringLiteral("diagnostics-crash-") + crash.id);
        tick->setFont(sheet::bodyFont());
        // The id is copied so the toggle handler does not refer to the loop's crash element.
        const QString id = crash.id;
        connect(tick, &QCheckBox::toggled, this, [this, id](bool on) {
            // Selection is kept in the state by id; refresh then updates the controls that depend
            // on it.
            m_state.setSelected(id, on);
            refresh();
        });
        layout->addWidget(tick);

        auto* disclosure = new QToolButton(item);
        disclosure->setText(text(QStringLiteral("Preview raw report")));
        disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        disclosure->setArrowType(Qt::RightArrow);
        disclosure->setCheckable(true);
        AppStyle::setLink(disclosure, Theme::textPrimary(false));
        layout->addWidget(disclosure);

        auto* preview = new QWidget(item);
        auto* previewLayout = new QVBoxLayout(preview);
        previewLayout->setContentsMargins(Theme::Spacing::large, 0, 0, 0);
        auto* raw = new QPlainTextEdit(preview);
        raw->setReadOnly(true);
        raw->setFont(sheet::monospacedCaptionFont());
        raw->setFixedHeight(160);
        raw->setPlainText(crash.preview());
        AccessibleText::setName(raw, disclosure->text());
        previewLayout->addWidget(raw);
        // When the preview was cut short, a note says the export carries the whole file.
        if (crash.previewIsCut())
            previewLayout->addWidget(sheet::label(text(QStringLiteral("Preview truncated; export includes the complete "
                                                                      "selected file. Inspect the exported file before sharing.")),
                                                  sheet::captionFont(), preview, true));
        preview->setVisible(false);
        layout->addWidget(preview);
        // The preview is the connection's context, so the handler goes away together with the
        // item.
        connect(disclosure, &QToolButton::toggled, preview, [disclosure, preview](bool open) {
            disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            preview->setVisible(open);
        });
        // count() - 1 is the position of the trailing stretch, so each item lands just above it.
        m_listLayout->insertWidget(m_listLayout->count() - 1, item);
    }
}

void DiagnosticSheet::refresh()
{
    const bool scanned = m_state.scan.has_value();
    m_scanning->setVisible(!scanned);
    m_noReport->setVisible(m_state.showsNoReport());
    m_status->setVisible(scanned);
    m_status->setText(scanned ? L10n::text(m_state.scan->status, m_language) : QString());
    // After setWidget, the list's parent is the scroll area's viewport, whose parent is the scroll
    // area itself. Hiding that hides the whole list until the scan ends.
    m_list->parentWidget()->parentWidget()->setVisible(scanned);
    m_consent->setVisible(scanned);
    m_consent->setEnabled(m_state.consentEnabled());
    m_message->setVisible(!m_state.message.isEmpty());
    m_message->setText(m_state.message);
    m_close->setEnabled(m_state.closeEnabled());
    m_busy->setVisible(m_state.exporting);
    m_export->setEnabled(m_state.exportEnabled());
}

void DiagnosticSheet::reject()
{
    // Escape and the close button do nothing while an export runs.
    if (m_state.closeEnabled())
        QDialog::reject();
}

void DiagnosticSheet::exportArchive()
{
    // Returns early whenever the state says export is not allowed, however this was called.
    if (!m_state.exportEnabled())
        return;
    const QString destination = m_services.chooseDestination(this);
    // A cancelled file dialog leaves the state untouched.
    if (destination.isEmpty())
        return;
    // All inputs, including the notes text, are gathered on the UI thread before the work leaves
    // it, so the background writer reads no widget or member state.
    const auto crashes = m_state.crashesToInclude();
    const QByteArray journal = m_services.journal();
    const QString summary = m_state.archiveSummary(m_report);
    // Exporting is set before refresh, which shows the busy bar; the state's close and export
    // checks read this flag.
    m_state.exporting = true;
    m_state.message.clear();
    refresh();
    runExport(destination, summary, journal, notes(), crashes);
}

void DiagnosticSheet::runExport(QString destination, QString summary, QByteArray journal, QString notes,
                                QList<DiagnosticBundle::Crash> crashes)
{
    // The write function is copied out of m_services so the worker captures only values and never
    // this.
    auto write = m_services.write;
    // [=] copies the destination, summary, journal, notes, crash list and write function into the
    // closure.
    std::function<bool()> work = [=] {
        try {
            write(destination, summary, journal, notes, crashes);
            return true;
        } catch (const std::exception& error) {
            // The underlying error is not shown: one sentence tells what to check. The
            // library's own words (libzip's, the system's) are for support, in the debug log.
            DebugLog::log(QStringLiteral("diagnostics.export_failed: ") + QString::fromUtf8(error.what()));
            return false;
        } catch (...) {
            // Any exception not derived from std::exception is also reported as a failure, without
            // a log line.
            return false;
        }
    };
    // The outcome returns through exportEnded, with the destination kept for the message.
    inBackground<bool>(this, work, [this, destination](bool succeeded) { exportEnded(destination, succeeded); });
}

void DiagnosticSheet::exportEnded(const QString& destination, bool succeeded)
{
    // Cleared on both outcomes before the message is chosen.
    m_state.exporting = false;
    if (succeeded) {
        // Where it was saved at once; "shown in the file manager" only once the file manager
        // (or the folder's handler) confirmed it. A file manager that never answers leaves the
        // path, and the sheet is usable all the while.
        m_state.message = text(QStringLiteral("ZIP saved to {path}. Review it, then send it privately to the author. "
                                              "Nothing has been sent automatically."))
                              .replace(QStringLiteral("{path}"), destination);
        if (m_services.reveal) {
            // Each successful export gets a number, and an answer from the file manager counts
            // only if no later export has finished since. Example: the first export's reveal
            // answers after a second export ended, so exportNumber 1 differs from m_exports 2. The
            // message then stays as the second export set it.
            const int exportNumber = ++m_exports;
            m_services.reveal(destination, this, [this, exportNumber](bool shown) {
                // A false answer leaves the saved-to-path message in place.
                if (!shown || exportNumber != m_exports)
                    return;
                m_state.message = text(QStringLiteral("ZIP saved and shown in the file manager. Review it, then send "
                                                      "it privately to the author. Nothing has been sent automatically."));
                refresh();
            });
        }
    } else {
        m_state.message = text(QStringLiteral("Export failed. Check the destination and free disk space."));
    }
    refresh();
    // Emitted after the message and widgets have been updated, carrying the export's outcome.
    Q_EMIT exportFinished(succeeded);
}

} // namespace cw
