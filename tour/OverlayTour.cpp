// Screenshots of the overlay panel in the three backgrounds. The panel's own content (header,
// transcript, answers) comes later; here the panel holds a small stand-in view.
#include "Tour.h"

#include "core/L10n.h"
#include "overlay/OverlayWindow.h"
#include "ui/AppBrandTitle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"
#include "ui/WindowBackgroundView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace cw::tour {
namespace {

QWidget* standIn(const Context& context, const QString& status)
{
    auto* root = new WindowBackgroundView(context.background, true);
    root->setCornerRadius(Theme::Radius::panel);
    const bool dark = Theme::isDark(context.background, root->palette());
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(Theme::Spacing::large, Theme::Spacing::large, Theme::Spacing::large, Theme::Spacing::large);
    layout->setSpacing(Theme::Spacing::medium);
    auto* title = new AppBrandTitle(22, 15, root);
    title->setTextColor(Theme::textPrimary(dark));
    layout->addWidget(title);
    auto* edge = new TrailingSwitch(L10n::text(QStringLiteral("Hide at the right screen edge"), context.language), root);
    edge->setBackground(context.background);
    edge->label()->setStyleSheet(QStringLiteral("color: %1").arg(Theme::textPrimary(dark).name()));
    layout->addWidget(edge);
    auto* hint = new QLabel(L10n::text(QStringLiteral("Drag any edge or corner to resize"), context.language), root);
    hint->setWordWrap(true);
    hint->setFont(Fonts::ui(12));
    hint->setStyleSheet(QStringLiteral("color: %1").arg(Theme::textSecondary(dark).name()));
    layout->addWidget(hint);
    if (!status.isEmpty()) {
        auto* row = new QHBoxLayout;
        auto* icon = new QLabel(root);
        icon->setPixmap(Icons::tinted(QStringLiteral("exclamationmark.triangle"), 14, Theme::warning()));
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(L10n::text(status, context.language), root);
        text->setWordWrap(true);
        text->setFont(Fonts::ui(12));
        text->setStyleSheet(QStringLiteral("color: %1").arg(Theme::textPrimary(dark).name()));
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    layout->addStretch(1);
    return root;
}

OverlayWindow* panel(const Context& context, OverlayEnvironment env, const QString& status = {})
{
    auto* window = new OverlayWindow(env);
    window->setContent(standIn(context, status));
    window->reveal();
    return window;
}

const Registrar registrar{
    Shot{QStringLiteral("overlay"), QStringLiteral("panel"), true,
         [](const Context& context) -> QWidget* { return panel(context, {}); }, {}},
    Shot{QStringLiteral("overlay"), QStringLiteral("docking-unavailable"), false,
         [](const Context& context) -> QWidget* {
             OverlayEnvironment env;
             env.dockingAvailable = false;
             auto* window = new OverlayWindow(env);
             window->setContent(standIn(context, window->dockingStatusText()));
             window->reveal();
             return window;
         },
         {}},
    Shot{QStringLiteral("overlay"), QStringLiteral("capture-unprotected"), false,
         [](const Context& context) -> QWidget* {
             auto* window = new OverlayWindow;
             window->setCaptureExcluded(true);
             window->setContent(
                 standIn(context, WindowCaptureProtection::describe(window->captureProtectionStatus())));
             window->reveal();
             return window;
         },
         {}},
};

} // namespace
} // namespace cw::tour
