#include "overlay/OverlayUnsavedSession.h"

#include "coordinator/AppCoordinator.h"
#include "core/L10n.h"
#include "core/SidekinError.h"
#include "overlay/OverlayControls.h"
#include "stores/SessionStore.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;

namespace {

const QString defaultReason = QStringLiteral("Session history could not be saved.");
const QString exportFailed = QStringLiteral("Export failed. Check the destination and free disk space.");

QString askForPath(QWidget* parent, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, QString(), suggested,
                                        QStringLiteral("Markdown (*.md);;TXT (*.txt)"));
}

} // namespace

OverlayUnsavedSession::OverlayUnsavedSession(AppCoordinator& coordinator, QWidget* parent)
    : QFrame(parent), m_coordinator(coordinator), m_chooser(askForPath)
{
    setObjectName(QStringLiteral("overlay-unsaved-session"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(11, 9, 11, 9);
    column->setSpacing(6);
    m_message = label(this, caption, Theme::textPrimary(false), true);
    m_message->setObjectName(QStringLiteral("overlay-unsaved-message"));
    column->addWidget(m_message);
    m_problemLabel = label(this, caption2, Theme::failure(), true);
    m_problemLabel->setObjectName(QStringLiteral("overlay-unsaved-problem"));
    column->addWidget(m_problemLabel);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    const auto button = [this, buttons](const char* name) {
        auto* made = new QPushButton(this);
        made->setObjectName(QString::fromLatin1(name));
        made->setFlat(true);
        made->setCursor(Qt::PointingHandCursor);
        made->setFont(Fonts::ui(caption, QFont::Medium));
        buttons->addWidget(made);
        return made;
    };
    m_retry = button("overlay-unsaved-retry");
    m_export = button("overlay-unsaved-export");
    buttons->addStretch(1);
    m_discard = button("overlay-unsaved-discard");
    column->addLayout(buttons);
    connect(m_retry, &QPushButton::clicked, this, &OverlayUnsavedSession::retry);
    connect(m_export, &QPushButton::clicked, this, &OverlayUnsavedSession::exportSession);
    connect(m_discard, &QPushButton::clicked, this, &OverlayUnsavedSession::discard);

    connect(&coordinator, &AppCoordinator::hasUnsavedSessionChanged, this, [this] {
        m_problem.reset();
        refresh();
    });
    connect(&coordinator, &AppCoordinator::settingsChanged, this, &OverlayUnsavedSession::refresh);
    refresh();
}

QString OverlayUnsavedSession::suggestedPath() const
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QDateTime started = m_coordinator.sessionStartedAt().value_or(QDateTime::currentDateTime());
    return QDir(folder).filePath(QStringLiteral("Cuewright session ")
                                 + started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm")) + QStringLiteral(".md"));
}

void OverlayUnsavedSession::retry()
{
    if (m_coordinator.retryUnsavedSession())
        return;
    m_problem = m_coordinator.sessions().lastError().value_or(defaultReason);
    refresh();
}

void OverlayUnsavedSession::exportSession()
{
    const QString path = m_chooser ? m_chooser(window(), suggestedPath()) : QString();
    if (path.isEmpty())
        return;
    try {
        m_coordinator.exportUnsavedSession(path);
    } catch (const SidekinError& error) {
        // The session stays pending; the user may pick another place.
        m_problem = L10n::text(exportFailed, m_coordinator.settings().language) + QStringLiteral(" (")
                    + error.message() + QLatin1Char(')');
        refresh();
    }
}

void OverlayUnsavedSession::discard() { m_coordinator.discardUnsavedSession(); }

void OverlayUnsavedSession::refresh()
{
    const bool pending = m_coordinator.hasUnsavedSession();
    setVisible(pending);
    if (!pending)
        return;
    const AppSettings& s = m_coordinator.settings();
    const AppLanguage language = s.language;
    const bool dark = Theme::isDark(s.background, palette());
    const QString reason = m_coordinator.sessions().lastError().value_or(defaultReason);
    m_message->setText(L10n::text(reason, language));
    AppStyle::setTextColour(m_message, Theme::textPrimary(dark));
    m_problemLabel->setVisible(m_problem.has_value() && *m_problem != reason);
    m_problemLabel->setText(m_problem.value_or(QString()));
    m_retry->setText(buttonText(L10n::text(QStringLiteral("Retry"), language)));
    m_export->setText(buttonText(L10n::text(QStringLiteral("Export…"), language)));
    m_discard->setText(buttonText(L10n::text(QStringLiteral("Discard"), language)));
    AppStyle::setLink(m_retry, Theme::accentText(dark));
    AppStyle::setLink(m_export, Theme::accentText(dark));
    AppStyle::setLink(m_discard, Theme::failureText(dark));
    AppStyle::setTextColour(m_problemLabel, Theme::failureText(dark));
    setAccessibleName(m_message->text());
}

void OverlayUnsavedSession::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Theme::warning();
    fill.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    QFrame::paintEvent(event);
}

} // namespace cw
