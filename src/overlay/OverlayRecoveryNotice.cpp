/*
 * Shows the coordinator's recovery notice in a tinted strip with an OK link that calls the
 * coordinator's dismissRecoveryNotice. The strip rebuilds its text, colours and tint from the
 * coordinator on every notice or settings change. It hides itself whenever the coordinator holds
 * no notice.
 */
#include "overlay/OverlayRecoveryNotice.h"

#include "coordinator/AppCoordinator.h"
#include "core/L10n.h"
#include "overlay/OverlayControls.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;

OverlayRecoveryNotice::OverlayRecoveryNotice(AppCoordinator& coordinator, QWidget* parent)
    : OverlayNoticeFrame(parent), m_coordinator(coordinator)
{
    setObjectName(QStringLiteral("overlay-recovery-notice"));
    m_message = label(this, caption, Theme::textPrimary(false), true);
    m_message->setObjectName(QStringLiteral("overlay-recovery-message"));
    // Index 0 puts the message above the button row that the base constructor already added.
    column()->insertWidget(0, m_message);
    // The stretch before OK pushes the button to the row's right end.
    buttonRow()->addStretch(1);
    m_dismiss = addButton("overlay-recovery-dismiss");
    connect(m_dismiss, &QPushButton::clicked, &coordinator, &AppCoordinator::dismissRecoveryNotice);
    connect(&coordinator, &AppCoordinator::recoveryNoticeChanged, this, &OverlayRecoveryNotice::refresh);
    // Settings drive the language and the background, which decide the text and colours.
    connect(&coordinator, &AppCoordinator::settingsChanged, this, &OverlayRecoveryNotice::refresh);
    // Run once now so visibility and text are right before the first show.
    refresh();
}

void OverlayRecoveryNotice::refresh()
{
    const std::optional<QString>& notice = m_coordinator.recoveryNotice();
    // Visibility is set before the early return, so a cleared notice hides the strip and leaves
    // the old text untouched.
    setVisible(notice.has_value());
    if (!notice)
        return;
    const AppSettings& s = m_coordinator.settings();
    const bool dark = Theme::isDark(s.background, palette());
    // Stored is good news; a conversation still waiting for the disk is a warning.
    setTint(*notice == AppCoordinator::recoveredNotice ? Theme::accent() : Theme::warning());
    // The notice string serves both as the key for translation and, above, as the value compared
    // with recoveredNotice.
    m_message->setText(L10n::text(*notice, s.language));
    AppStyle::setTextColour(m_message, Theme::textPrimary(dark));
    m_dismiss->setText(buttonText(L10n::text(QStringLiteral("OK"), s.language)));
    AppStyle::setLink(m_dismiss, Theme::accentText(dark));
    // The accessible name follows the translated message.
    AccessibleText::setName(this, m_message->text());
}

} // namespace cw
