// Screenshots of the interface kit: the brand title, switches, the three backgrounds, every
// answer-service logo and brand badge, and an animated number caught mid-change.
#include "Tour.h"

#include "core/L10n.h"
#include "ui/AppStyle.h"
#include "ui/AnalysisProviderBrand.h"
#include "ui/AnalysisProviderLogo.h"
#include "ui/AppBrandTitle.h"
#include "ui/Fonts.h"
#include "ui/StaggeredBlurNumber.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"
#include "ui/WindowBackgroundView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace cw::tour {
namespace {

// Builds the common page: a WindowBackgroundView of fixed width with a vertical layout of wide
// margins and large spacing, returned empty so each shot adds its widgets through root->layout().
// With the defaults the page is white and 420 wide; only a white page gets a fixed light palette
// here.
QWidget* page(AppBackground background = AppBackground::white, int width = 420)
{
    auto* root = new WindowBackgroundView(background, false);
    root->setFixedWidth(width);
    // A white page is a light surface whatever the desktop's scheme, as the windows using it.
    if (background == AppBackground::white)
        AppStyle::setFixedPalette(root, Theme::lightPalette(Qt::white));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(Theme::Spacing::wide, Theme::Spacing::wide, Theme::Spacing::wide, Theme::Spacing::wide);
    layout->setSpacing(Theme::Spacing::large);
    return root;
}

// A small secondary-text label naming what sits above it; `dark` picks the secondary colour for a
// dark surface, so the caller passes the scheme of the background the label lands on.
QLabel* caption(const QString& text, QWidget* parent, bool dark = false)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Fonts::ui(11));
    AppStyle::setTextColour(label, Theme::textSecondary(dark));
    return label;
}

// A colourful stand-in for the desktop, so translucent backgrounds show what lies behind.
class Wallpaper : public QWidget {
public:
    // Fixed at 560 by 300; the backgrounds shot lays its grid of two views over it.
    Wallpaper()
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setFixedSize(560, 300);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, QColor(0x2b, 0x5f, 0xd9));
        gradient.setColorAt(0.5, QColor(0xe0, 0x6c, 0x9f));
        gradient.setColorAt(1, QColor(0xf5, 0xb9, 0x4a));
        painter.fillRect(rect(), gradient);
        painter.setPen(QPen(QColor(255, 255, 255, 120), 10));
        // Diagonal white stripes at 60-pixel steps: each runs from (x, bottom) to (x + 300, top),
        // so with the height of 300 they lean at 45 degrees, and starting x at -300 lets the first
        // stripe, from (-300, 300) to (0, 0), reach the top-left corner.
        for (int x = -300; x < width(); x += 60)
            painter.drawLine(x, height(), x + 300, 0);
    }
};

// Built during static initialization, before main runs, this registrar appends the five "uikit"
// shots to shots(); only the backgrounds shot is taken once per background, and only the numbers
// shot has a settle step.
const Registrar registrar{
    Shot{QStringLiteral("uikit"), QStringLiteral("brand-title"), false,
         [](const Context&) -> QWidget* {
             QWidget* root = page();
             // Three titles at different size pairs, stacked on one white page.
             root->layout()->addWidget(new AppBrandTitle(24, 15));
             root->layout()->addWidget(new AppBrandTitle(22, 15));
             root->layout()->addWidget(new AppBrandTitle(40, 28));
             return root;
         },
         {}},
    Shot{QStringLiteral("uikit"), QStringLiteral("switches"), false,
         [](const Context& context) -> QWidget* {
             QWidget* root = page();
             // English source strings with their checked state; each goes through L10n::text for
             // the shot's language, so the Chinese shots show the translated rows.
             const std::pair<const char*, bool> rows[] = {
                 {"Hide at the right screen edge", true},
                 {"Show Cuewright in the system tray", false},
                 {"Try to hide the floating window from meeting screen sharing and recording", true},
             };
             for (const auto& [text, on] : rows) {
                 auto* row = new TrailingSwitch(L10n::text(QString::fromUtf8(text), context.language), root);
                 row->setChecked(on);
                 root->layout()->addWidget(row);
             }
             // A fourth switch, left unchecked and disabled, shows the dimmed look.
             auto* disabled = new TrailingSwitch(L10n::text(QStringLiteral("Knowledge"), context.language), root);
             disabled->setEnabled(false);
             root->layout()->addWidget(disabled);
             return root;
         },
         {}},
    Shot{QStringLiteral("uikit"), QStringLiteral("backgrounds"), true,
         [](const Context& context) -> QWidget* {
             // The wallpaper itself is the returned top-level widget, so the grab includes the
             // gradient around and behind the two translucent views.
             auto* wallpaper = new Wallpaper;
             auto* layout = new QGridLayout(wallpaper);
             layout->setContentsMargins(28, 28, 28, 28);
             layout->setSpacing(20);
             // Column 0 holds the overlay variant with the panel radius, column 1 the window
             // variant with the card radius.
             const std::pair<bool, const char*> variants[] = {{true, "overlay"}, {false, "window"}};
             int column = 0;
             for (const auto& [overlay, name] : variants) {
                 auto* view = new WindowBackgroundView(context.background, overlay, wallpaper);
                 view->setCornerRadius(overlay ? Theme::Radius::panel : Theme::Radius::card);
                 // The texts take the scheme of the background they sit on, as the windows' do.
                 const bool dark = Theme::isDark(context.background, view->palette());
                 auto* inner = new QVBoxLayout(view);
                 inner->setContentsMargins(18, 18, 18, 18);
                 auto* brand = new AppBrandTitle(22, 15, view);
                 brand->setTextColor(Theme::textPrimary(dark));
                 inner->addWidget(brand);
                 auto* title = new QLabel(L10n::text(label(context.background), context.language), view);
                 title->setFont(Fonts::ui(15, QFont::DemiBold));
                 AppStyle::setTextColour(title, Theme::textPrimary(dark));
                 inner->addWidget(title);
                 auto* detailText = new QLabel(L10n::text(detail(context.background), context.language), view);
                 detailText->setWordWrap(true);
                 AppStyle::setTextColour(detailText, Theme::textPrimary(dark));
                 inner->addWidget(detailText);
                 // The variant's name in small secondary text, coloured for the same scheme as the
                 // texts above it.
                 inner->addWidget(caption(QString::fromLatin1(name), view, dark));
                 // The stretch keeps the texts at the top when the grid row is taller than they
                 // need.
                 inner->addStretch(1);
                 layout->addWidget(view, 0, column++);
             }
             return wallpaper;
         },
         {}},
    Shot{QStringLiteral("uikit"), QStringLiteral("provider-logos"), false,
         [](const Context& context) -> QWidget* {
             // On the light grey of the windows that show them (the guide, Settings), so the white
             // logo tiles stand out.
             QWidget* root = page(AppBackground::glass, 560);
             // page() fixes a palette only for white pages, so this glass page is given its light
             // grey one here.
             AppStyle::setFixedPalette(root, Theme::lightPalette(QColor(0xf6, 0xf6, 0xf8)));
             // Created without a parent; adding it to root's layout below takes it into that
             // layout.
             auto* grid = new QGridLayout;
             grid->setHorizontalSpacing(Theme::Spacing::large);
             grid->setVerticalSpacing(Theme::Spacing::medium);
             // Seven services, each with a sample model name; the last name is far longer than the
             // rest, so its row shows how the brands lay out an overlong identifier.
             const std::pair<ReasoningService, const char*> services[] = {
                 {ReasoningService::sharedOpenAI, "gpt-5-mini"},     {ReasoningService::separateOpenAI, "gpt-5"},
                 {ReasoningService::deepSeek, "deepseek-chat"},      {ReasoningService::qwen, "qwen-plus-latest"},
                 {ReasoningService::glm, "glm-4.5-air"},              {ReasoningService::kimi, "kimi-k2-turbo-preview"},
                 {ReasoningService::compatible, "my-local-model-with-a-very-long-identifier-q4_k_m"},
             };
             int row = 0;
             for (const auto& [service, model] : services) {
                 // Each row holds the bare logo in column 0, the full brand fixed at 260 wide in
                 // column 1 and the compact brand (third argument true) in column 2, all for the
                 // same service and model.
                 grid->addWidget(new AnalysisProviderLogo(service, 24), row, 0);
                 auto* full = new AnalysisProviderBrand(service, QString::fromLatin1(model), false);
                 full->setLanguage(context.language);
                 full->setFixedWidth(260);
                 grid->addWidget(full, row, 1);
                 auto* compact = new AnalysisProviderBrand(service, QString::fromLatin1(model), true);
                 compact->setLanguage(context.language);
                 grid->addWidget(compact, row, 2);
                 ++row;
             }
             // The cast matches what page() installs, a QVBoxLayout; the plain QLayout interface
             // has no addLayout.
             static_cast<QVBoxLayout*>(root->layout())->addLayout(grid);
             return root;
         },
         {}},
    Shot{QStringLiteral("uikit"), QStringLiteral("numbers"), false,
         [](const Context&) -> QWidget* {
             QWidget* root = page();
             // Three numbers in one column: the first with a prefix and a suffix, the second named
             // below so the settle step can find it, the third built with one extra trailing
             // argument set to true.
             auto* settled = new StaggeredBlurNumber(QStringLiteral("12.5"), QStringLiteral("$"), QStringLiteral(" / 1M"), 22, 2);
             root->layout()->addWidget(settled);
             auto* changing = new StaggeredBlurNumber(QStringLiteral("128"), {}, QStringLiteral(" ms"), 22, 3);
             changing->setObjectName(QStringLiteral("changing"));
             root->layout()->addWidget(changing);
             auto* leading = new StaggeredBlurNumber(QStringLiteral("7"), {}, QStringLiteral(" ms"), 22, 3, true);
             root->layout()->addWidget(leading);
             return root;
         },
         [](QWidget* root) {
             // The second number after its change has finished: a shot never shows digits in motion.
             auto* changing = root->findChild<StaggeredBlurNumber*>(QStringLiteral("changing"));
             // The settle step gives the second number a manual clock before changing it, so the
             // change's timing follows only clock->advance; advancing by 5000 carries it past the
             // change, and repaint() paints it at once, before main's grab.
             auto clock = std::make_shared<ManualClock>();
             changing->setClock(clock);
             changing->setNumber(QStringLiteral("96"));
             clock->advance(5000);
             changing->repaint();
         }},
};

} // namespace
} // namespace cw::tour
