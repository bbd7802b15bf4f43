/*
 * Builds and drives the guide's window: a header with brand, preview caption and download status,
 * a page area, and a footer with Back, step progress, Skip or Later, and Continue. refresh is the
 * single update path, called on store changes, host watches, hotkey changes and after every action
 * through act; it rebuilds the page only when the step or pageKey, a string of everything the page
 * shows, changes. buildPage makes a two-column page from leftContent and rightContent, and
 * showPage swaps it in, keeping keyboard focus and sliding between snapshots on step changes.
 * Widgets holding typed state are reparented into new pages instead of rebuilt.
 */
#include "OnboardingView.h"

#include "OnboardingPermissionsView.h"
#include "OnboardingReadyView.h"

#include "OnboardingComponents.h"
#include "OnboardingConversationPreview.h"
#include "OnboardingIntroRules.h"
#include "OnboardingLabel.h"
#include "OnboardingModelsView.h"
#include "OnboardingSetupViews.h"
#include "OnboardingViewRules.h"
#include "OnboardingVisuals.h"

#include "core/ServiceGuide.h"
#include "hotkeys/HotkeyStore.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingPermissions.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"
#include "support/RawEnum.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/AppBrandTitle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/AppStyle.h"
#include "ui/TabOrder.h"
#include "ui/Theme.h"
#include "ui/WorkIndicator.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QComboBox>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace cw {
namespace {

using Intro = OnboardingIntroRules::Usage;
using Panel = OnboardingDetailRules::Panel;

// The title's font made smaller, a whole pixel at a time and to no less than `minimumScale` of
// its size, until `text` fits one line of `width`; the letter spacing shrinks with it.
QFont oneLineFont(QFont font, const QString& text, int width, qreal minimumScale)
{
    // The letter spacing scales with the size: spacing -0.7 at full size 32 becomes -0.7 × 28 / 32
    // ≈ -0.61 at size 28.
    const int full = font.pixelSize();
    const qreal spacing = font.letterSpacing();
    // The lower limit is ceil(full × minimumScale); for 32 and 0.7 that is 23, and if even 23 does
    // not fit the font is returned at 23.
    for (int size = full; size >= int(std::ceil(full * minimumScale)); --size) {
        font.setPixelSize(size);
        font.setLetterSpacing(QFont::AbsoluteSpacing, spacing * size / full);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
            break;
    }
    return font;
}

// The two pages while one replaces the other, drawn from snapshots: the old page drifts
// and fades out, the new one slides and fades in. Nested effects of the pages themselves
// stay untouched, and nothing in it takes clicks.
class PageTransitionLayer : public QWidget {
public:
    explicit PageTransitionLayer(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("onboarding-transition"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    void start(QPixmap leaving, QPixmap arriving, bool forward)
    {
        m_leaving = std::move(leaving);
        m_arriving = std::move(arriving);
        m_forward = forward;
        setProgress(0);
    }
    void setProgress(qreal progress)
    {
        m_progress = progress;
        update();
    }
    void clear()
    {
        m_leaving = {};
        m_arriving = {};
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Moving forward the old page drifts up to 20 px left while the new one arrives from 30 px
        // right; moving back mirrors both.
        const int direction = m_forward ? 1 : -1;
        // The two opacities cross: at progress 0.25 the old snapshot is drawn at 0.75 and the new
        // at 0.25.
        painter.setOpacity(1.0 - m_progress);
        painter.drawPixmap(QPointF(-direction * 20 * m_progress, 0), m_leaving);
        painter.setOpacity(m_progress);
        painter.drawPixmap(QPointF(direction * 30 * (1.0 - m_progress), 0), m_arriving);
    }

private:
    QPixmap m_leaving, m_arriving;
    bool m_forward = true;
    qreal m_progress = 0;
};

} // namespace

// m_presented starts at the store's current step, so the first refresh finds no step change,
// leaves `forward` empty and shows its page without a slide.
OnboardingView::OnboardingView(OnboardingHost& host, Callbacks callbacks, bool reduceMotion, std::shared_ptr<Clock> clock,
                               QWidget* parent)
    : QWidget(parent), m_host(host), m_callbacks(std::move(callbacks)), m_reduceMotion(reduceMotion),
      m_clock(std::move(clock)), m_presented(host.onboarding().state().step)
{
    setObjectName(QStringLiteral("onboarding-window"));
    setMinimumSize(1040, 660);
    resize(1040, 668);
    // A fixed light look: the whole palette, so nothing takes a dark desktop's colours.
    AppStyle::setFixedPalette(this, Theme::lightPalette(QColor(0xf6, 0xf6, 0xf8)));

    const OnboardingStep step = m_presented;
    const AppLanguage language = host.settings().language;
    // The atmosphere is made first and lowered again on every resize, so it stays under the
    // header, the pages and the footer.
    m_atmosphere = new OnboardingAtmosphere(step, m_reduceMotion, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(36, 28, 36, 0);
    m_brand = new AppBrandTitle(28, 19, this);
    m_brand->setTextColor(Theme::textPrimary(false));
    header->addWidget(m_brand);
    header->addStretch(1);
    m_previewCaption = onboardingLabel({}, Fonts::ui(11), Theme::textSecondary(false), this);
    m_previewCaption->setObjectName(QStringLiteral("onboarding-preview-caption"));
    m_previewCaption->setWordWrap(false);
    header->addWidget(m_previewCaption);
    m_downloadStatus = new QPushButton(this);
    m_downloadStatus->setObjectName(QStringLiteral("onboarding-download-status"));
    m_downloadStatus->setFont(Fonts::ui(11));
    AppStyle::setLink(m_downloadStatus, Theme::textSecondary(false));
    {
        // A small running bar before the caption.
        auto* row = new QHBoxLayout(m_downloadStatus);
        row->setContentsMargins(0, 0, 0, 0);
        // The bar lives in the button's own layout; the spaces that refresh puts before the
        // caption leave room for it.
        row->addWidget(new WorkIndicator(m_downloadStatus, 4, Theme::accent()), 0, Qt::AlignVCenter);
        row->addStretch(1);
    }
    // Every header and footer action goes through act, which refreshes the window afterwards
    // unless the action deleted it.
    connect(m_downloadStatus, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::showDownloads(m_host); }); });
    header->addWidget(m_downloadStatus);
    root->addLayout(header);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("onboarding-page-area"));
    m_pageArea->installEventFilter(this);
    // The layer is a child of the page area and sized with it by placePages, so snapshots line up
    // with the real page.
    m_layer = new PageTransitionLayer(m_pageArea);
    root->addWidget(m_pageArea, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(36, 0, 36, 26);
    footer->setSpacing(14);
    m_back = new QPushButton(this);
    m_back->setObjectName(QStringLiteral("onboarding-back"));
    connect(m_back, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::back(m_host); }); });
    footer->addWidget(m_back);
    m_progress = new OnboardingStepProgress(step, language, m_reduceMotion, this);
    footer->addSpacing(6);
    footer->addWidget(m_progress, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    footer->addSpacing(16);
    m_skip = new OnboardingQuietButton(m_reduceMotion, this);
    m_skip->setObjectName(QStringLiteral("onboarding-skip-download"));
    connect(m_skip, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::skipDownload(m_host); }); });
    footer->addWidget(m_skip);
    m_later = new OnboardingQuietButton(m_reduceMotion, this);
    m_later->setObjectName(QStringLiteral("onboarding-defer"));
    connect(m_later, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::later(m_host, m_callbacks.close); }); });
    footer->addWidget(m_later);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("onboarding-next"));
    m_next->setDefault(true);
    m_next->setMinimumHeight(32);
    m_next->setMinimumWidth(96);
    connect(m_next, &QPushButton::clicked, this, [this] { act([this] { OnboardingViewRules::next(m_host, m_callbacks.close); }); });
    footer->addWidget(m_next);
    root->addLayout(footer);

    m_transition = new QVariantAnimation(this);
    m_transition->setStartValue(0.0);
    m_transition->setEndValue(1.0);
    // Progress runs from 0 to 1 and is pushed to the layer on every step of the animation.
    m_transition->setDuration(OnboardingMotion::scaled(380));
    m_transition->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_transition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { static_cast<PageTransitionLayer*>(m_layer)->setProgress(value.toReal()); });
    // At the end the snapshots are dropped and the real new page, hidden during the slide, is
    // shown.
    connect(m_transition, &QVariantAnimation::finished, this, [this] {
        static_cast<PageTransitionLayer*>(m_layer)->clear();
        if (m_page)
            m_page->show();
    });

    connect(&m_host.onboarding(), &OnboardingStore::stateChanged, this, &OnboardingView::refresh);
    // Busy flags, settings, downloads with their progress, transfer and failures: all through
    // the host, so the window moves with the work it shows.
    m_host.watch(this, [this] { refresh(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            becameActive();
    });
    // Fills the header, footer and page from the current state before the window is shown.
    refresh();
}

OnboardingView::~OnboardingView() = default;

OnboardingConversationPreview* OnboardingView::conversationPreview() const { return m_preview; }

void OnboardingView::setHotkeys(const HotkeyStore* hotkeys)
{
    // Removes every connection from the old store to this view, the destroyed handler included, so
    // a replaced store no longer triggers refreshes.
    if (m_hotkeys)
        disconnect(m_hotkeys, nullptr, this, nullptr);
    m_hotkeys = hotkeys;
    if (m_hotkeys) {
        // The ready note names the shortcuts as they are now.
        connect(m_hotkeys, &HotkeyStore::combosChanged, this, &OnboardingView::refresh);
        connect(m_hotkeys, &HotkeyStore::toggleOverlayChanged, this, &OnboardingView::refresh);
        // If the store dies first, readyShortcuts falls back to the default combos and the cleared
        // key forces the page to rebuild with them.
        connect(m_hotkeys, &QObject::destroyed, this, [this] {
            m_hotkeys = nullptr;
            m_pageKey.clear();
            refresh();
        });
    }
    // A cleared key guarantees a rebuild, so the ready note picks up the new store's shortcuts.
    m_pageKey.clear();
    refresh();
}

OnboardingPermissions& OnboardingView::permissions()
{
    // Created on first use by the permissions or ready page and shared by both; becameActive
    // refreshes it only once it exists.
    if (!m_permissions)
        m_permissions = std::make_unique<OnboardingPermissions>(m_host.isMock());
    return *m_permissions;
}

// While a slide runs, showPage keeps same-step redraws hidden until the finished handler shows
// them.
bool OnboardingView::isChangingPage() const { return m_transition->state() == QAbstractAnimation::Running; }

void OnboardingView::becameActive()
{
    // Permissions granted and models changed outside the guide show at once.
    if (m_permissions)
        m_permissions->refresh();
    m_host.refreshLocalModels();
    m_host.refreshAppleSpeech(m_host.settings().appleSpeechLanguage);
}

void OnboardingView::act(const std::function<void()>& action)
{
    // The window may close (and be deleted by its owner) inside the action.
    QPointer<OnboardingView> alive(this);
    // `alive` becomes null if the view is deleted during the action, so refresh is never called on
    // a destroyed window.
    action();
    if (alive)
        refresh();
}

void OnboardingView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The atmosphere covers the whole window, and lowering keeps it behind every sibling.
    m_atmosphere->setGeometry(rect());
    m_atmosphere->lower();
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // Resizes of the page area come from the window's layout; following them keeps the page and
    // the transition layer filling it.
    if (watched == m_pageArea && event->type() == QEvent::Resize)
        placePages();
    return QWidget::eventFilter(watched, event);
}

void OnboardingView::placePages()
{
    const QRect area = m_pageArea->rect();
    if (m_page)
        m_page->setGeometry(area);
    m_layer->setGeometry(area);
}

void OnboardingView::refresh()
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const OnboardingStep step = m_host.onboarding().state().step;

    m_previewCaption->setVisible(m_host.isMock());
    m_previewCaption->setText(OnboardingViewRules::previewCaption(language));
    m_downloadStatus->setVisible(OnboardingViewRules::showsDownloadStatus(m_host));
    // The leading spaces shift the caption clear of the running bar inside the button.
    m_downloadStatus->setText(QStringLiteral("      ") + OnboardingViewRules::downloadStatusTitle(language));

    m_back->setText(OnboardingViewRules::backTitle(language));
    // Back pressed onto the first step goes out of use: the keyboard goes to Continue, which
    // holds it across steps, not on to whatever follows Back.
    const bool backEnabled = OnboardingViewRules::backEnabled(m_host);
    if (!backEnabled && m_back->hasFocus() && OnboardingViewRules::nextEnabled(m_host))
        m_next->setFocus(Qt::OtherFocusReason);
    m_back->setEnabled(backEnabled);
    m_progress->setStep(step, language);
    m_atmosphere->setStep(step);
    const bool skip = OnboardingViewRules::showsSkipDownload(m_host);
    m_skip->setVisible(skip);
    m_skip->setText(OnboardingViewRules::skipDownloadTitle(language));
    m_later->setVisible(!skip);
    m_later->setText(OnboardingViewRules::laterTitle(language));
    // "&" in a title is a character, not a keyboard mnemonic.
    m_next->setText(OnboardingViewRules::nextTitle(m_host).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_next->setEnabled(OnboardingViewRules::nextEnabled(m_host));
    // Accessible names drop the padding spaces and undo the doubled ampersands, so a screen reader
    // hears the plain title.
    for (QPushButton* button : {m_back, static_cast<QPushButton*>(m_skip), static_cast<QPushButton*>(m_later), m_next, m_downloadStatus})
        AccessibleText::setName(button, button->text().trimmed().replace(QStringLiteral("&&"), QStringLiteral("&")));

    // The on-device speech state follows the chosen language.
    if (m_checkedAppleLanguage != settings.appleSpeechLanguage) {
        m_checkedAppleLanguage = settings.appleSpeechLanguage;
        m_host.refreshAppleSpeech(settings.appleSpeechLanguage);
    }

    std::optional<bool> forward;
    if (step != m_presented) {
        // Set only on a step change, true when the new step's value is higher; it stays empty for
        // redraws of the same step, which showPage never slides.
        forward = int(step) > int(m_presented);
        // A reopened step starts with no panel open.
        m_panel = Panel::none;
        m_panelMoved = false;
        // The footer's button keeps the focus across steps: alone, its new name is all that is heard.
        if (isVisible())
            AccessibleControls::announce(this, OnboardingViewRules::title(step, language).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    // The page is drawn again only when something it shows changed.
    const QString key = pageKey(step);
    if (forward || key != m_pageKey) {
        m_pageKey = key;
        m_presented = step;
        showPage(buildPage(step), forward);
    }
    // Runs on every refresh, rebuilt or not, so download progress and transfer lines move inside
    // the current models page without a rebuild.
    if (m_page && step == OnboardingStep::models)
        if (auto* models = m_page->findChild<OnboardingModelsView*>())
            models->updateWork();
}

QString OnboardingView::pageKey(OnboardingStep step) const
{
    const AppSettings settings = m_host.settings();
    const OnboardingState& state = m_host.onboarding().state();
    // Parts are joined with '|' and lists inside them with ',', so any change in one of these
    // values gives a different key and a rebuild.
    QStringList parts{QString::number(int(step)), rawValue(settings.language), rawValue(settings.scenario), rawValue(settings.mode),
                      QString::number(state.prefersTyping), QString::number(OnboardingViewRules::locked(m_host))};
    // The ready note shows the shortcuts' display strings, so changing a hotkey changes the key.
    if (step == OnboardingStep::ready)
        parts << readyShortcuts().join(QLatin1Char(','));
    if (step == OnboardingStep::models) {
        // Everything the models page and its panels show.
        const OnboardingSetupSnapshot setup = OnboardingSetup::snapshot(m_host);
        const OnboardingSetupInventory inventory = m_host.inventory();
        const OnboardingWorkDetail work = m_host.workDetail();
        parts << rawValue(settings.listeningService) << rawValue(settings.embeddingService) << rawValue(settings.appleSpeechLanguage)
              << rawValue(settings.liveSpeechLanguage) << QString::number(settings.automaticSuggestions) << QString::number(state.wantsKnowledge)
              << QString::number(state.speechScenario ? int(*state.speechScenario) : -1)
              << QString::number(state.speechManuallySelected.value_or(false)) << QString::number(int(m_panel))
              << QString::number(OnboardingSetup::canEdit(m_host)) << QString::number(inventory.cloudKeyConfigured)
              << QString::number(inventory.appleBusy) << QString::number(inventory.appleChecked) << QString::number(inventory.appleInstalled)
              << QString::number(inventory.appleFailed) << QString::number(inventory.ruviInstalled)
              << QString::number(m_host.isMock());
        // Every capability and resource contributes its model or name, status and flag, so a
        // change in any one of them redraws the page.
        for (const auto& capability : setup.capabilities)
            parts << capability.model << QString::number(int(capability.status)) << QString::number(capability.enabled);
        for (const auto& resource : setup.resources)
            parts << resource.name << QString::number(int(resource.status)) << QString::number(resource.bytes.value_or(-1));
        parts << setup.backgroundOnly.join(QLatin1Char(',')) << QString::number(setup.needsRuviLoad);
        // Whether a fraction and a transfer line are known shapes the page; their values
        // move in place (OnboardingModelsView::updateWork).
        parts << QString::number(work.modelProgress.has_value()) << work.modelMessage << QString::number(work.modelTransfer.isEmpty())
              << QString::number(work.ruviProgress.has_value()) << QString::number(work.ruviTransfer.isEmpty()) << work.ruviMessage;
        // Each service's health stage and each model failure message is part of the key, so a new
        // stage or failure rebuilds the page.
        for (auto it = work.health.cbegin(); it != work.health.cend(); ++it)
            parts << rawValue(it.key()) << rawValue(it.value().stage);
        for (auto it = work.modelFailures.cbegin(); it != work.modelFailures.cend(); ++it)
            parts << rawValue(it.key()) << it.value();
    }
    return parts.join(QLatin1Char('|'));
}

QWidget* OnboardingView::buildPage(OnboardingStep step)
{
    const AppLanguage language = m_host.settings().language;
    auto* page = new QWidget(m_pageArea);
    page->setObjectName(QStringLiteral("onboarding-page-%1").arg(int(step)));
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(40, 16, 40, 16);
    row->setSpacing(36);

    auto* left = new QWidget(page);
    // The fixed width is set before the title is fitted, so left->width() already reads 310 when
    // oneLineFont and elidedText use it.
    left->setFixedWidth(310);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(step == OnboardingStep::analysis ? 14 : 18);
    column->addStretch(1);
    QFont titleFont = Fonts::ui(32, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.7);
    const QString titleText = OnboardingViewRules::title(step, language);
    auto* title = onboardingLabel(titleText, titleFont, Theme::textPrimary(false), left);
    title->setObjectName(QStringLiteral("onboarding-title"));
    if (step == OnboardingStep::analysis) {
        // One line: the title shrinks to fit the column, and what still does not fit is cut
        // with an ellipsis rather than wrapped.
        title->setWordWrap(false);
        title->setFont(oneLineFont(titleFont, titleText, left->width(), 0.7));
        title->setText(QFontMetrics(title->font()).elidedText(titleText, Qt::ElideRight, left->width()));
        // The accessible name keeps the full title only when the visible text was cut.
        if (title->text() != titleText)
            AccessibleText::setName(title, titleText);
    }
    column->addWidget(title);
    column->addWidget(onboardingLabel(OnboardingViewRules::subtitle(step, language), Fonts::ui(14), Theme::textSecondary(false), left));
    if (QWidget* content = leftContent(step, left))
        column->addWidget(content);
    // A locked state adds a short note under the column's content.
    if (OnboardingViewRules::locked(m_host)) {
        auto* note = onboardingLabel(OnboardingViewRules::lockedNote(language), Fonts::ui(11), Theme::textSecondary(false), left);
        note->setObjectName(QStringLiteral("onboarding-locked-note"));
        column->addWidget(note);
    }
    column->addStretch(1);
    row->addWidget(left);

    auto* right = new QWidget(page);
    auto* rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(3, 3, 3, 3);
    // rightContent may return null when the answer pages are not set; the right column then stays
    // empty.
    if (QWidget* content = rightContent(step, right))
        rightColumn->addWidget(content, 1);
    row->addWidget(right, 1);
    return page;
}

void OnboardingView::showPage(QWidget* page, std::optional<bool> movingForward)
{
    QPointer<QWidget> old = m_page;
    std::optional<FocusPlace> focused;
    // Focus is remembered only for same-step redraws; on step changes it goes to Continue below.
    // The walk stops at the nearest ancestor with an object name, storing that name and, when it
    // is not the focused widget itself, the widget's index among that ancestor's drawn tab stops.
    if (QWidget* focus = QApplication::focusWidget(); !movingForward && old && focus && old->isAncestorOf(focus)) {
        focused = FocusPlace{};
        for (QWidget* part = focus; part != old; part = part->parentWidget())
            if (!part->objectName().isEmpty()) {
                focused = FocusPlace{part->objectName(), part == focus ? -1 : TabOrder::drawnStops(part).indexOf(focus)};
                break;
            }
    }
    m_page = page;
    // The new page gets the area's geometry before it is snapshotted or shown.
    placePages();
    // Made after the footer, the page would be reached after it: Tab goes as the window is drawn.
    TabOrder::followLayout(this);
    // A slide needs a step change, an old page, motion allowed and a visible window.
    const bool slide = movingForward && old && !m_reduceMotion && isVisible();
    QPixmap leaving;
    if (slide)
        leaving = old->grab();
    if (movingForward)
        m_forward = *movingForward;
    if (!slide) {
        // A redraw of the same step waits for a running slide to end; anything else swaps now.
        if (movingForward) {
            // A step change without a slide ends any running slide so the new page shows at once.
            m_transition->stop();
            static_cast<PageTransitionLayer*>(m_layer)->clear();
        }
        // A same-step redraw during a slide stays hidden; the transition's finished handler shows
        // m_page.
        page->setVisible(!isChangingPage());
        // The focus goes to its place on the new page before the old one goes: leaving with
        // it, it would stop on whatever comes next (a focus change a screen reader says).
        if (QWidget* kept = std::exchange(m_keptFocus, nullptr); kept && kept->isVisible())
            kept->setFocus(Qt::OtherFocusReason);
        else if (page->isVisible())
            placeFocus(page, focused);
    }
    // A control of the old page that changed the step (a Review button) goes with that page:
    // the keyboard goes to Continue, which holds it across steps as the footer's buttons do,
    // and the step's title is heard with it. Qt would give it to whatever comes next (Back).
    if (QWidget* focus = QApplication::focusWidget(); movingForward && old && focus && old->isAncestorOf(focus))
        (m_next->isEnabled() ? m_next : m_back)->setFocus(Qt::OtherFocusReason);
    // A button of the old page may be the sender of this very redraw: detach now, delete later.
    if (old) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    if (!slide)
        return;
    // Shown and laid out just long enough to snapshot it at its final geometry, then hidden until
    // the slide ends.
    page->show();
    if (page->layout())
        page->layout()->activate();
    const QPixmap arriving = page->grab();
    page->hide();
    m_transition->stop();
    // Uses the direction stored in m_forward above, so the layer moves the same way as the step.
    static_cast<PageTransitionLayer*>(m_layer)->start(leaving, arriving, m_forward);
    m_layer->show();
    // Raised within the page area so the snapshots cover the hidden new page.
    m_layer->raise();
    m_transition->start();
}

void OnboardingView::placeFocus(QWidget* page, const std::optional<FocusPlace>& focused)
{
    // Returns the first visible, enabled descendant with that object name; an empty name, as from
    // a focus with no named ancestor, finds nothing.
    const auto named = [](QWidget* root, const QString& name) -> QWidget* {
        if (name.isEmpty())
            return nullptr;
        for (QWidget* widget : root->findChildren<QWidget*>(name))
            if (widget->isVisible() && widget->isEnabled())
                return widget;
        return nullptr;
    };
    const auto at = [&named](QWidget* root, const FocusPlace& place) -> QWidget* {
        QWidget* part = named(root, place.name);
        if (!part || place.stop < 0)
            return part;
        // An index beyond the stops gives null through value(), as does a disabled stop, so no
        // focus is set.
        QWidget* stop = TabOrder::drawnStops(part).value(place.stop);
        return stop && stop->isEnabled() ? stop : nullptr;
    };
    // The flag is consumed here, so only the first placement after a panel opens, closes or
    // switches moves the focus.
    const bool moved = std::exchange(m_panelMoved, false);
    auto* models = page->findChild<OnboardingModelsView*>();
    OnboardingAdvancedPanel* panel = models ? models->panel() : nullptr;
    QWidget* target = nullptr;
    if (panel) {
        // An open panel holds the keyboard: its first control as it opens, the same one as it
        // is drawn again.
        if (!moved && !focused)
            return;
        // On opening the panel's first tab stop takes the focus; on a redraw the remembered place
        // does, with the first stop as fallback.
        target = moved ? nullptr : at(panel, *focused);
        if (const QList<QWidget*> stops = panel->tabStops(); !target && !stops.isEmpty())
            target = stops.first();
    } else if (moved) {
        // After a panel closes, the focus returns to the control recorded when it was opened.
        target = named(page, m_panelOpener);
    } else if (focused) {
        target = at(page, *focused);
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

QWidget* OnboardingView::optionRow(const QString& objectName, const QString& icon, const QString& title, bool selected,
                                   std::function<void()> action, QWidget* parent)
{
    const AppLanguage language = m_host.settings().language;
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    AccessibleText::setName(button, title);
    AccessibleText::setDescription(button, OnboardingIntroRules::selectedValue(selected, language));
    button->setCheckable(true);
    button->setChecked(selected);
    button->setCursor(Qt::PointingHandCursor);
    // A selected tile is tinted with the accent at 8% alpha, others with the text colour at 3.5%.
    QColor fill = selected ? Theme::accent() : Theme::textPrimary(false);
    fill.setAlphaF(selected ? 0.08 : 0.035);
    AppStyle::setTile(button, fill);
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(13, 13, 13, 13);
    layout->setSpacing(10);
    auto* image = new QLabel(button);
    image->setFixedWidth(18);
    image->setPixmap(Icons::tinted(icon, 15, Theme::textPrimary(false)));
    layout->addWidget(image);
    auto* text = new QLabel(title, button);
    text->setFont(Fonts::ui(13, QFont::Medium));
    layout->addWidget(text, 1);
    auto* mark = new QLabel(button);
    mark->setPixmap(selected ? Icons::tinted(QStringLiteral("checkmark.circle.fill"), 16, Theme::accent())
                             : Icons::tinted(QStringLiteral("circle"), 16, Theme::textSecondary(false)));
    layout->addWidget(mark);
    // The labels let clicks through, so a click anywhere on the tile reaches the button.
    for (QLabel* label : {image, text, mark})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->setMinimumHeight(44);
    // Run through act, so the view refreshes and the new choice shows on a rebuilt page.
    connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] { act(action); });
    return button;
}

QWidget* OnboardingView::leftContent(OnboardingStep step, QWidget* parent)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(9);
    switch (step) {
    case OnboardingStep::language:
        // Changing the language stays possible while listening runs.
        for (AppLanguage row : OnboardingIntroRules::languageRows)
            column->addWidget(optionRow(OnboardingIntroRules::languageObjectName(row), QStringLiteral("globe"),
                                        OnboardingIntroRules::languageLabel(row, language), settings.language == row,
                                        [this, row] { OnboardingIntroRules::chooseLanguage(m_host, row); }, box));
        break;
    case OnboardingStep::introduction: {
        const bool locked = OnboardingViewRules::locked(m_host);
        auto* rows = new QWidget(box);
        auto* rowColumn = new QVBoxLayout(rows);
        rowColumn->setContentsMargins(0, 0, 0, 0);
        rowColumn->setSpacing(9);
        for (Intro usage : OnboardingIntroRules::usageRows)
            rowColumn->addWidget(optionRow(OnboardingIntroRules::usageObjectName(usage), OnboardingIntroRules::usageIcon(usage),
                                           OnboardingIntroRules::usageTitle(usage, language),
                                           OnboardingIntroRules::usageSelected(m_host, usage),
                                           [this, usage] { OnboardingIntroRules::chooseUsage(m_host, usage); }, rows));
        // A locked state disables every usage row and, below, the scenario picker.
        rows->setEnabled(!locked);
        column->addWidget(rows);
        auto* pickerRow = new QHBoxLayout;
        pickerRow->addWidget(onboardingLabel(OnboardingIntroRules::scenarioTitle(language), Fonts::ui(13), Theme::textPrimary(false), box));
        auto* picker = new QComboBox(box);
        picker->setObjectName(QStringLiteral("onboarding-scenario"));
        AccessibleText::setName(picker, OnboardingIntroRules::scenarioTitle(language));
        for (ScenarioProfile scenario : OnboardingIntroRules::scenarios)
            picker->addItem(OnboardingIntroRules::scenarioLabel(scenario, language), int(scenario));
        // The item is found by the enum value stored as its data; with no match the index is -1
        // and nothing is selected.
        picker->setCurrentIndex(picker->findData(int(settings.scenario)));
        picker->setEnabled(!locked);
        // activated fires only on a user's choice, not on the setCurrentIndex above, so building
        // the page changes no setting.
        connect(picker, &QComboBox::activated, this, [this, picker](int index) {
            const auto scenario = ScenarioProfile(picker->itemData(index).toInt());
            act([this, scenario] { OnboardingIntroRules::chooseScenario(m_host, scenario); });
        });
        pickerRow->addWidget(picker, 1);
        column->addSpacing(9);
        column->addLayout(pickerRow);
        column->addWidget(onboardingLabel(OnboardingIntroRules::scenarioCaption(language), Fonts::ui(11), Theme::textSecondary(false), box));
        break;
    }
    case OnboardingStep::models:
        // This column is built before the cards: the recommendation goes first for both.
        OnboardingModelsView::prepare(m_host);
        column->addWidget(new OnboardingDetectedModelsView(m_host, box));
        break;
    case OnboardingStep::analysis: {
        auto* hints = new QWidget(box);
        hints->setObjectName(QStringLiteral("onboarding-analysis-hints"));
        auto* hintColumn = new QVBoxLayout(hints);
        hintColumn->setContentsMargins(0, 0, 0, 0);
        hintColumn->setSpacing(12);
        for (const auto& [icon, text] : OnboardingViewRules::analysisHints(language)) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            auto* symbol = new QLabel(hints);
            symbol->setPixmap(Icons::tinted(icon, 12, Theme::textSecondary(false)));
            line->addWidget(symbol);
            line->addWidget(onboardingLabel(text, Fonts::ui(12), Theme::textSecondary(false), hints), 1);
            hintColumn->addLayout(line);
        }
        column->addWidget(hints);
        if (QWidget* recommendations = analysisRecommendations(box))
            column->addWidget(recommendations);
        break;
    }
    case OnboardingStep::permissions: {
        const auto note = OnboardingViewRules::permissionsNote(m_host);
        auto* widget = onboardingNote(note.icon, note.title, note.detail, box);
        widget->setObjectName(QStringLiteral("onboarding-permissions-note"));
        column->addWidget(widget);
        break;
    }
    case OnboardingStep::ready: {
        const QStringList shortcuts = readyShortcuts();
        // readyShortcuts always returns two entries: the overlay toggle first, then the reply
        // shortcut.
        const auto note = OnboardingViewRules::readyNote(language, shortcuts.at(0), shortcuts.at(1));
        auto* widget = onboardingNote(note.icon, note.title, note.detail, box);
        widget->setObjectName(QStringLiteral("onboarding-ready-note"));
        column->addWidget(widget);
        break;
    }
    }
    return box;
}

QStringList OnboardingView::readyShortcuts() const
{
    // With no hotkey store the defaults are shown.
    const HotkeyCombo overlay = m_hotkeys ? m_hotkeys->toggleOverlay() : HotkeyStore::defaultToggleOverlay;
    const HotkeyCombo reply = m_hotkeys ? m_hotkeys->combo(SuggestionMode::reply) : HotkeyStore::defaultCombos.at(SuggestionMode::reply);
    return {overlay.display(), reply.display()};
}

QWidget* OnboardingView::rightContent(OnboardingStep step, QWidget* parent)
{
    // The answer-service and ready pages hold what the user typed (a key not yet saved, a
    // practice answer): a redraw for listening, indexing or the mode moves them into the new
    // page instead of building them again. They follow those changes themselves.
    if (step == OnboardingStep::analysis || step == OnboardingStep::ready) {
        // The kept page is reused only for the same step and language; a language change rebuilds
        // it.
        const QString key = QString::number(int(step)) + rawValue(m_host.settings().language);
        if (m_kept && key == m_keptKey) {
            // Moving the page takes the keyboard focus from it; the field being typed in gets it back.
            if (QWidget* focused = QApplication::focusWidget(); focused && m_kept->isAncestorOf(focused))
                m_keptFocus = focused;
            m_kept->setParent(parent);
            m_kept->show();
            return m_kept;
        }
        // The new page, or null without answer pages, becomes the kept one; a null page clears the
        // key so the next redraw tries again.
        QWidget* page = step == OnboardingStep::analysis ? analysisPage(parent) : readyPage(parent);
        m_kept = page;
        m_keptKey = page ? key : QString();
        return page;
    }
    switch (step) {
    case OnboardingStep::language: return languagePage(parent);
    case OnboardingStep::introduction: return introductionPage(parent);
    case OnboardingStep::models: return modelsPage(parent);
    case OnboardingStep::analysis: return analysisPage(parent);
    case OnboardingStep::permissions: return permissionsPage(parent);
    case OnboardingStep::ready: return readyPage(parent);
    }
    return nullptr;
}

QWidget* OnboardingView::languagePage(QWidget* parent)
{
    const AppLanguage language = m_host.settings().language;
    auto* box = new QWidget(parent);
    box->setMinimumHeight(360);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(18);
    column->addStretch(1);
    QFont big = Fonts::ui(74, QFont::Medium);
    big.setLetterSpacing(QFont::AbsoluteSpacing, -3);
    // The greeting also depends on the system's interface languages, not only the chosen one.
    auto* greeting = new QLabel(OnboardingIntroRules::greeting(language, QLocale::system().uiLanguages()), box);
    greeting->setObjectName(QStringLiteral("onboarding-greeting"));
    greeting->setFont(big);
    greeting->setAlignment(Qt::AlignCenter);
    column->addWidget(greeting);
    auto* welcome = onboardingLabel(OnboardingIntroRules::welcome(language), Fonts::ui(15), Theme::textSecondary(false), box);
    welcome->setObjectName(QStringLiteral("onboarding-welcome"));
    welcome->setAlignment(Qt::AlignCenter);
    column->addWidget(welcome);
    column->addStretch(1);
    return box;
}

QWidget* OnboardingView::introductionPage(QWidget* parent)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    // The example restarts only when its scenario or language changes.
    const QString key = rawValue(settings.scenario) + rawValue(language);
    // The preview is reparented rather than rebuilt, so a redraw for another reason does not
    // restart its example.
    if (m_preview && key == m_previewKey) {
        m_preview->setParent(parent);
        m_preview->show();
        return m_preview;
    }
    m_previewKey = key;
    m_preview = new OnboardingConversationPreview(language, settings.scenario, m_reduceMotion, m_clock, parent);
    return m_preview;
}

QWidget* OnboardingView::modelsPage(QWidget* parent)
{
    OnboardingModelsView::KeyEditorFactory keyEditor;
    // The models view gets a key editor only when the answer pages provide a factory.
    if (m_answerPages.cloudKeyEditor)
        keyEditor = [this](QWidget* panel) -> QWidget* {
            // The key panel's editor outlives the page's redraws (saving or removing a key is
            // one), so what it started ends in it: the saved message, the test that follows.
            if (m_keyEditor) {
                if (QWidget* focused = QApplication::focusWidget(); focused && m_keyEditor->isAncestorOf(focused))
                    m_keptFocus = focused;
                m_keyEditor->setParent(panel);
                m_keyEditor->show();
                return m_keyEditor;
            }
            m_keyEditor = m_answerPages.cloudKeyEditor(panel);
            return m_keyEditor;
        };
    // m_panel is passed in, so the rebuilt page opens the same panel as before.
    auto* page = new OnboardingModelsView(m_host, m_panel, parent, std::move(keyEditor));
    // Redrawn after the current signal: the page sending it is replaced.
    connect(page, &OnboardingModelsView::changed, this, &OnboardingView::refresh, Qt::QueuedConnection);
    connect(page, &OnboardingModelsView::panelRequested, this, [this, page](int panel) {
        const Panel requested = Panel(panel);
        if (requested != Panel::none) {
            // The keyboard goes back to what opened the panel when it closes; a panel opened
            // from inside another goes back where that one would have.
            QWidget* focus = QApplication::focusWidget();
            // Counts as opened from the page when the focus is inside the page but outside its
            // open panel; a named control there becomes the place to return to, otherwise a
            // step-default opener is used when no panel was open.
            const bool fromPage = focus && page->isAncestorOf(focus) && !(page->panel() && page->panel()->isAncestorOf(focus));
            if (fromPage && !focus->objectName().isEmpty())
                m_panelOpener = focus->objectName();
            else if (m_panel == Panel::none)
                m_panelOpener = OnboardingModelsView::opener(requested);
        }
        // Marks an open, close or switch so the next placeFocus moves the keyboard.
        m_panelMoved = requested != m_panel;
        m_panel = requested;
        // Queued, because rebuilding now would delete the page that sent this signal.
        QMetaObject::invokeMethod(this, &OnboardingView::refresh, Qt::QueuedConnection);
    });
    return page;
}

// The answer-service, permissions and ready pages are their own views.
void OnboardingView::setAnswerPages(AnswerPages pages)
{
    // Clearing the kept widgets and keys makes the next refresh build every page anew from the new
    // providers.
    m_answerPages = std::move(pages);
    m_kept.clear();
    m_keyEditor.clear();
    m_keptKey.clear();
    m_pageKey.clear();
    refresh();
}

QWidget* OnboardingView::analysisPage(QWidget* parent)
{
    // Without an answer-page host this and the next two pages return null, and the right column
    // stays empty.
    if (!m_answerPages.host)
        return nullptr;
    return new OnboardingAnalysisView(*m_answerPages.host, m_answerPages.editor, m_answerPages.metrics, m_clock, parent);
}

QWidget* OnboardingView::permissionsPage(QWidget* parent)
{
    if (!m_answerPages.host)
        return nullptr;
    return new OnboardingPermissionsView(*m_answerPages.host, m_host.onboarding(), permissions(), parent);
}

QWidget* OnboardingView::readyPage(QWidget* parent)
{
    if (!m_answerPages.host)
        return nullptr;
    // permissions() hands over the same object the permissions page uses, so both show one state.
    return new OnboardingReadyView(m_host, *m_answerPages.host, permissions(), m_callbacks.beginListening,
                                   m_callbacks.beginTyping, parent);
}

QWidget* OnboardingView::analysisRecommendations(QWidget* parent)
{
    // The recommendations under the analysis hints depend only on the interface language.
    return new OnboardingAnswerRecommendations(m_host.settings().language, parent);
}

} // namespace cw
