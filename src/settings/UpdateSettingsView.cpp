/*
 * Shows the update section card. It holds a header with a check button, the current and latest
 * versions, a status line, a progress row with cancel, collapsible release notes, install and
 * download buttons with a link to the official release page, and the automatic-check switch with
 * its notes. On every controller or language change, refresh pulls a whole UpdateSectionState from
 * the controller and applies it. Button and switch handlers only call the controller, through a
 * QPointer that makes them no-ops once it is gone. The notes' expanded state is the one thing the
 * view keeps itself, in the toggle's checked flag.
 */
#include "settings/UpdateSettingsView.h"

#include "core/UpdateRelease.h"
#include "settings/UpdateViewStyle.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"
#include "ui/Switch.h"
#include "updates/AppUpdateController.h"
#include "updates/UpdateViewState.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

namespace {

// Every text label here comes from this helper with wrapping on; single-line ones turn it off
// after creation.
QLabel* plainLabel(QWidget* parent)
{
    auto* label = new MeasuredLabel(parent);
    // Release notes and statuses are outside text: never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

UpdateSettingsView::UpdateSettingsView(AppUpdateController& updates, AppLanguage language, QWidget* parent)
    : QFrame(parent), m_updates(&updates), m_language(language)
{
    setObjectName(UpdateSectionState::identifier);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setPixmap(updateview::downloadSymbol(false, 18, devicePixelRatioF()));
    m_title = plainLabel(this);
    m_title->setWordWrap(false);
    m_title->setFont(Fonts::ui(14, QFont::DemiBold));
    m_check = new QPushButton(this);
    m_check->setObjectName(QStringLiteral("check-for-updates"));
    header->addWidget(m_icon);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_check);
    column->addLayout(header);

    auto* versions = new QHBoxLayout;
    versions->setSpacing(18);
    m_current = plainLabel(this);
    m_current->setWordWrap(false);
    m_latest = plainLabel(this);
    m_latest->setWordWrap(false);
    updateview::makeSecondary(m_latest);
    versions->addWidget(m_current);
    versions->addWidget(m_latest);
    versions->addStretch(1);
    column->addLayout(versions);

    m_status = plainLabel(this);
    m_status->setObjectName(QStringLiteral("update-status"));
    column->addWidget(m_status);
    m_message = plainLabel(this);
    updateview::makeCaption(m_message);
    column->addWidget(m_message);

    m_progressRow = new QWidget(this);
    auto* progressRow = new QHBoxLayout(m_progressRow);
    progressRow->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setTextVisible(false);
    // A thin bar with no percentage text; the status line carries the words.
    m_progress->setMaximumHeight(8);
    m_cancel = new QPushButton(m_progressRow);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_cancel);
    column->addWidget(m_progressRow);

    m_notesToggle = new QToolButton(this);
    m_notesToggle->setCheckable(true);
    AppStyle::setLink(m_notesToggle, Theme::textPrimary(false));
    m_notesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_notesToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_notesToggle);
    m_notes = plainLabel(this);
    m_notes->setObjectName(QStringLiteral("update-notes"));
    // The notes can be selected and copied with the mouse or keyboard.
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_notes->setFont(Fonts::ui(12));
    m_notes->setContentsMargins(0, 6, 0, 0);
    // Notes start collapsed; only the toggle opens them.
    m_notes->setVisible(false);
    column->addWidget(m_notes);
    connect(m_notesToggle, &QToolButton::toggled, this, &UpdateSettingsView::setNotesExpanded);

    m_actions = new QWidget(this);
    auto* actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(12);
    m_install = new QPushButton(m_actions);
    m_install->setObjectName(QStringLiteral("install-update"));
    AppStyle::setProminent(m_install);
    m_download = new QPushButton(m_actions);
    m_download->setObjectName(QStringLiteral("download-update"));
    AppStyle::setProminent(m_download);
    m_releasePage = new QLabel(m_actions);
    m_releasePage->setTextFormat(Qt::RichText);
    m_releasePage->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The handler ignores the activated link and opens officialPage directly, so the href written
    // in refresh only serves the label's markup.
    connect(m_releasePage, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(UpdateRelease::officialPage()); });
    actions->addWidget(m_install);
    actions->addWidget(m_download);
    actions->addWidget(m_releasePage);
    actions->addStretch(1);
    column->addWidget(m_actions);

    m_busyNote = plainLabel(this);
    updateview::makeCaption(m_busyNote);
    column->addWidget(m_busyNote);

    m_automatic = new TrailingSwitch(QString(), this);
    m_automatic->setObjectName(QStringLiteral("automatic-update-checks"));
    column->addWidget(m_automatic);
    m_quietNote = plainLabel(this);
    updateview::makeCaption(m_quietNote);
    column->addWidget(m_quietNote);
    m_lastCheck = plainLabel(this);
    updateview::makeCaption(m_lastCheck);
    column->addWidget(m_lastCheck);

    connect(m_check, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->checkForUpdates();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->cancelDownload();
    });
    connect(m_install, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->restartToInstall();
    });
    connect(m_download, &QPushButton::clicked, this, [this] {
        if (m_updates)
            m_updates->downloadUpdate();
    });
    connect(m_automatic->control(), &QAbstractButton::clicked, this, [this](bool on) {
        if (m_updates)
            m_updates->setAutomaticChecks(on);
        refresh(); // the switch follows the engine's setting, not the click
    });
    connect(&updates, &AppUpdateController::changed, this, &UpdateSettingsView::refresh);
    refresh();
}

void UpdateSettingsView::setLanguage(AppLanguage language)
{
    m_language = language;
    refresh();
}

void UpdateSettingsView::setNotesExpanded(bool expanded)
{
    // setChecked runs only on a real difference, so a call made from the toggled signal does not
    // toggle again.
    if (m_notesToggle->isChecked() != expanded)
        m_notesToggle->setChecked(expanded);
    m_notesToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    // The notes stay hidden while the toggle itself is hidden, even if it is still checked.
    m_notes->setVisible(expanded && !m_notesToggle->isHidden());
}

void UpdateSettingsView::refresh()
{
    if (!m_updates)
        return;
    const UpdateSectionState state = UpdateSectionState::of(*m_updates, m_language);
    m_title->setText(state.title);
    m_check->setText(state.checkText);
    AccessibleText::setName(m_check, state.checkText);
    m_check->setEnabled(state.checkEnabled);
    m_current->setText(state.currentVersionText);
    m_latest->setText(state.latestVersionText);

    m_status->setText(state.statusText);
    // Starting from the view's palette on each pass drops a failure colour from an earlier status
    // once the status is no longer a failure.
    QPalette statusPalette = palette();
    if (state.statusIsFailure)
        statusPalette.setColor(QPalette::WindowText, Theme::failureText(false));
    m_status->setPalette(statusPalette);
    m_message->setVisible(state.message.has_value());
    m_message->setText(state.message.value_or(QString()));

    m_progressRow->setVisible(state.showsProgress);
    if (state.progress) {
        m_progress->setRange(0, 1000);
        // The fraction maps onto 0–1000, and the cast truncates: 0.4237 becomes 423.
        m_progress->setValue(int(*state.progress * 1000));
    } else {
        // A range of 0 to 0 makes QProgressBar show a busy animation instead of a fill.
        m_progress->setRange(0, 0); // indeterminate
    }
    m_cancel->setVisible(state.showsCancel);
    m_cancel->setText(state.cancelText);

    m_notesToggle->setVisible(state.showsRelease);
    m_notesToggle->setText(state.notesTitle);
    m_notes->setText(state.notes);
    // The user's expand choice survives refreshes; the notes show only while a release is shown
    // and the toggle is checked.
    m_notes->setVisible(state.showsRelease && m_notesToggle->isChecked());
    // The action row stays visible when only the release page link applies.
    m_actions->setVisible(state.showsRelease || state.showsReleasePage);
    m_install->setVisible(state.showsInstall);
    m_install->setText(state.installText);
    AccessibleText::setName(m_install, state.installText);
    m_install->setEnabled(state.installEnabled);
    m_download->setVisible(state.showsDownload);
    m_download->setText(state.downloadText);
    AccessibleText::setName(m_download, state.downloadText);
    m_download->setEnabled(state.downloadEnabled);
    m_releasePage->setVisible(state.showsReleasePage);
    // The section is always light: the link is written in the light scheme's link colour, which
    // a label would otherwise take from the desktop's palette.
    m_releasePage->setText(QStringLiteral("<a style=\"color: %1\" href=\"%2\">%3</a>")
                               .arg(Theme::accentText(false).name(),
                                    UpdateRelease::officialPage().toString(QUrl::FullyEncoded),
                                    state.releasePageText.toHtmlEscaped()));
    // The accessible name uses the plain text, not the link markup.
    AccessibleText::setName(m_releasePage, state.releasePageText);

    m_busyNote->setVisible(state.busyNote.has_value());
    m_busyNote->setText(state.busyNote.value_or(QString()));
    m_automatic->setText(state.automaticText);
    // The switch is set from the controller on every pass, which overrides the clicked state when
    // the controller kept its old setting.
    m_automatic->setChecked(state.automaticOn);
    m_automatic->setEnabled(state.automaticEnabled);
    AccessibleText::setName(m_automatic->control(), state.automaticText);
    m_quietNote->setText(state.quietNote);
    m_lastCheck->setVisible(state.lastCheckText.has_value());
    m_lastCheck->setText(state.lastCheckText.value_or(QString()));
}

void UpdateSettingsView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    // The fill is the text colour at 3.5% opacity, so it tints lightly against either a light or a
    // dark palette.
    fill.setAlphaF(0.035);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10); // the section card of the About page
    painter.fillPath(shape, fill);
    QFrame::paintEvent(event);
}

void UpdateSettingsView::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // After a palette or font change, the secondary styling is applied again to the latest-version
    // label and the four captions.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        updateview::makeSecondary(m_latest);
        for (QLabel* caption : {m_message, m_busyNote, m_quietNote, m_lastCheck})
            updateview::makeSecondary(caption);
    }
}

} // namespace cw
