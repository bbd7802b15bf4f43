/*
 * Builds the overlay panel's root widget: a rounded background holding, top to bottom, an upper
 * block of natural height (header, unsaved-session bar, recovery notice, transcript pane,
 * dividers, action row, question block), the conversation flow taking the rest, and a resize icon
 * in the bottom-right corner. Coordinator, hotkey, link and onboarding signals all lead to
 * refreshControls. Settings and desktop palette changes lead to settingsChanged, which restyles
 * and refreshes each part. Heights go out through m_heights: the flow reports the answers' height,
 * and the upper block is measured after its layout or resize events, at most once per event-loop
 * turn. install() puts the view into an OverlayWindow and wires the links the coordinator feeds.
 */
#include "overlay/OverlayView.h"

#include "coordinator/AppCoordinator.h"
#include "core/L10n.h"
#include "hotkeys/HotkeyStore.h"
#include "overlay/ConversationFlowView.h"
#include "overlay/OverlayFirstUseTip.h"
#include "overlay/OverlayHeaderView.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayRecoveryNotice.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/OverlayUnsavedSession.h"
#include "overlay/OverlayWindow.h"
#include "stores/OnboardingStore.h"
#include "ui/AppStyle.h"
#include "ui/BlockReplacer.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace cw {

namespace {

// The object name is how settingsChanged finds the dividers to colour them.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("overlay-divider"));
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

} // namespace

// Without given links the view makes its own, owned as its child.
OverlayView::OverlayView(AppCoordinator& coordinator, DefaultsStore& preferences, OverlayLinks* links,
                         std::function<void(qreal)> onContentHeight, std::function<void(qreal)> onMinimumHeight,
                         QWidget* parent)
    : WindowBackgroundView(coordinator.settings().background, true, parent), m_coordinator(coordinator),
      m_links(links ? links : new OverlayLinks(this))
{
    setObjectName(QStringLiteral("overlay-root"));
    setCornerRadius(Theme::Radius::panel);
    m_heights.onContentHeight = std::move(onContentHeight);
    m_heights.onMinimumHeight = std::move(onMinimumHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    m_upper = new QWidget(this);
    m_upper->setObjectName(QStringLiteral("overlay-upper"));
    // Never squeezed: it takes its natural height at the panel's width (wrapped texts included).
    QSizePolicy natural(QSizePolicy::Preferred, QSizePolicy::Fixed);
    natural.setHeightForWidth(true);
    m_upper->setSizePolicy(natural);
    auto* upper = new QVBoxLayout(m_upper);
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(10);
    m_header = new OverlayHeaderView(coordinator, *m_links, m_upper);
    upper->addWidget(m_header);
    m_unsaved = new OverlayUnsavedSession(coordinator, m_upper);
    upper->addWidget(m_unsaved);
    m_recovery = new OverlayRecoveryNotice(coordinator, m_upper);
    upper->addWidget(m_recovery);
    m_transcript = new OverlayTranscriptPane(coordinator, *m_links, preferences, m_upper);
    upper->addWidget(m_transcript);
    upper->addWidget(divider(m_upper));
    m_actions = new OverlayActionRow(coordinator, *m_links, m_upper);
    upper->addWidget(m_actions);
    m_question = new OverlayQuestionBlock(coordinator, *m_links, m_upper);
    upper->addWidget(m_question);
    upper->addWidget(divider(m_upper));
    column->addWidget(m_upper);
    // Lets eventFilter see the block's layout requests and resizes to measure its height.
    m_upper->installEventFilter(this);

    m_flow = new ConversationFlowView(
        coordinator, OverlayViewRules::answerFontSize(coordinator.settings().answerFontSize),
        [this](qreal height) { m_heights.measureAnswers(height); }, this);
    column->addWidget(m_flow, 1);

    m_resizeHandle = new QLabel(this);
    m_resizeHandle->setObjectName(QStringLiteral("resizeHandle"));
    m_resizeHandle->setFixedSize(28, 28);
    m_resizeHandle->setAlignment(Qt::AlignCenter);
    // Only an icon: mouse events pass through it to whatever lies beneath.
    m_resizeHandle->setAttribute(Qt::WA_TransparentForMouseEvents);

    const auto refresh = [this] { refreshControls(); };
    for (auto signal : {&AppCoordinator::isRunningChanged, &AppCoordinator::isTransitioningChanged,
                        &AppCoordinator::micEnabledChanged, &AppCoordinator::answerIsRunningChanged,
                        &AppCoordinator::includeConversationChanged})
        connect(&coordinator, signal, this, refresh);
    connect(&coordinator, &AppCoordinator::statusMessageChanged, this, refresh);
    // Several times a second while someone speaks: only its own line follows.
    connect(&coordinator, &AppCoordinator::questionStateChanged, m_header, &OverlayHeaderView::refreshQuestionState);
    connect(&coordinator, &AppCoordinator::settingsChanged, this, &OverlayView::settingsChanged);
    connect(&coordinator, &AppCoordinator::conversationGenerationChanged, this, &OverlayView::generationChanged);
    connect(&coordinator.hotkeys(), &HotkeyStore::combosChanged, this, refresh);
    connect(&coordinator.hotkeys(), &HotkeyStore::toggleOverlayChanged, this, refresh);
    connect(m_links, &OverlayLinks::gateChanged, this, refresh);
    connect(&coordinator.ruvi(), &RuviRuntimeManager::stateChanged, this, refresh);
    connect(m_links, &OverlayLinks::dockingChanged, this, refresh);
    // Run on every onboardingChanged; UniqueConnection keeps a repeat with the same store from
    // connecting twice.
    const auto watchOnboarding = [this] {
        if (OnboardingStore* store = m_links->onboarding()) {
            connect(store, &OnboardingStore::visibleTipChanged, this, &OverlayView::refreshControls,
                    Qt::UniqueConnection);
            connect(store, &OnboardingStore::stateChanged, this, &OverlayView::refreshControls, Qt::UniqueConnection);
        }
        refreshControls();
    };
    connect(m_links, &OverlayLinks::onboardingChanged, this, watchOnboarding);
    // The store already set at construction, if any, is watched from the start.
    watchOnboarding();
    settingsChanged();
}

OverlayView* OverlayView::install(OverlayWindow& panel, AppCoordinator& coordinator, OverlayLinks* links)
{
    QPointer<OverlayWindow> target(&panel);
    // Wraps an OverlayWindow member into a callback that posts the call to the event loop. The
    // QPointer check skips it if the window is gone by then, and with the window as context the
    // posted call is also dropped when the window is deleted.
    auto later = [target](void (OverlayWindow::*apply)(qreal)) {
        return [target, apply](qreal height) {
            QTimer::singleShot(0, target.data(), [target, apply, height] {
                if (target)
                    ((*target).*apply)(height);
            });
        };
    };
    auto* view = new OverlayView(coordinator, coordinator.settingsDefaults(), links,
                                 later(&OverlayWindow::contentHeightChanged),
                                 later(&OverlayWindow::minimumContentHeightChanged));
    // The window takes the view as its content.
    panel.setContent(view);

    // What the coordinator holds but does not hand the panel's parts itself.
    OverlayLinks& linked = view->links();
    AppCoordinator* source = &coordinator;
    // Both values are sent together whenever either changes, and once now for the current state.
    auto feedGate = [&linked, source] { linked.setGate(source->ruviGateStatus(), source->ruviLastScore()); };
    QObject::connect(source, &AppCoordinator::ruviGateStatusChanged, &linked, feedGate);
    QObject::connect(source, &AppCoordinator::ruviLastScoreChanged, &linked, feedGate);
    feedGate();
    // The guarded pointer makes the link do nothing once the coordinator is deleted.
    linked.setTranscriptTranslation = [coordinator = QPointer(source)](TranscriptTranslationStore::Language target) {
        if (coordinator)
            coordinator->setTranscriptTranslation(target);
    };
    // The window's docking text is read once, here.
    linked.setDockingUnavailable(panel.dockingStatusText());
    linked.setOnboarding(&coordinator.onboarding());
    return view;
}

void OverlayView::refreshControls()
{
    m_header->refresh();
    m_actions->refresh();
    m_question->refresh();
    refreshTip();
}

void OverlayView::refreshTip()
{
    OnboardingStore* store = m_links->onboarding();
    // No store, or a store with no tip to show, removes any tip on screen.
    const auto tip = store ? store->visibleTip() : std::nullopt;
    if (!tip) {
        // Its own buttons end the tour: it goes later, the focus on to what follows it.
        if (m_tip)
            BlockReplacer::replace(std::exchange(m_tip, nullptr), nullptr);
        return;
    }
    if (!m_tip) {
        m_tip = new OverlayFirstUseTip(m_coordinator, *store, m_upper);
        // Index 1 is straight after the header, which is the upper layout's first widget.
        static_cast<QVBoxLayout*>(m_upper->layout())->insertWidget(1, m_tip);
        // Made after everything else, the tip would come last; it sits under the header.
        BlockReplacer::replace(nullptr, m_tip);
    }
    // An existing tip is only moved on to the current step.
    m_tip->setStep(*tip);
}

void OverlayView::changeEvent(QEvent* event)
{
    WindowBackgroundView::changeEvent(event);
    // The desktop switched between a light and a dark scheme: glass follows it.
    if (event->type() == QEvent::ApplicationPaletteChange)
        settingsChanged();
}

void OverlayView::settingsChanged()
{
    const AppSettings& s = m_coordinator.settings();
    setStyle(s.background);
    // Formatted values inside (the cards' times) follow the interface language.
    setLocale(cw::locale(s.language));
    // Frosted and white are always light; glass follows the desktop's palette. Every control
    // inside takes the whole palette of that scheme, so a light panel never holds a field or
    // a button in the desktop's dark colours.
    const bool dark = Theme::isDark(s.background, QApplication::palette());
    // The whole panel gets one fixed palette, dark or light, by the background style and the
    // application palette.
    AppStyle::setFixedPalette(this, dark ? Theme::darkDesktopPalette() : Theme::lightPalette(QColor(0xf4, 0xf4, 0xf7)));
    m_resizeHandle->setPixmap(Icons::tinted(QStringLiteral("arrow.up.left.and.arrow.down.right"), 11,
                                            Theme::textSecondary(dark), devicePixelRatioF()));
    // Only direct children of the upper block named as dividers, which are the two made in the
    // constructor.
    for (QFrame* line : m_upper->findChildren<QFrame*>(QStringLiteral("overlay-divider"), Qt::FindDirectChildrenOnly))
        line->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::separator(dark).name(QColor::HexArgb)));
    m_resizeHandle->setToolTip(L10n::text(QStringLiteral("Drag any edge or corner to resize"), s.language));
    // Each part is restyled in turn; the flow gets its new font size before applySettings.
    m_transcript->refresh();
    m_flow->setFontSize(OverlayViewRules::answerFontSize(s.answerFontSize));
    m_flow->applySettings();
    refreshControls();
    update();
}

void OverlayView::generationChanged()
{
    // A new conversation clears the typed question, turns following back on, and reports the
    // heights again.
    m_question->clearQuery();
    m_transcript->setFollowTranscript(true);
    m_heights.report();
}

qreal OverlayView::measuredChromeHeight() const
{
    QLayout* layout = m_upper->layout();
    // Before the first layout the width is 0, so the layout's preferred width is used instead.
    const int width = m_upper->width() > 0 ? m_upper->width() : layout->sizeHint().width();
    return layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
}

void OverlayView::scheduleChromeMeasure()
{
    // Many layout requests and resizes in one turn lead to a single measurement on the next.
    if (m_measurePending)
        return;
    m_measurePending = true;
    QTimer::singleShot(0, this, [this] {
        m_measurePending = false;
        m_heights.measureChrome(measuredChromeHeight());
    });
}

bool OverlayView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_upper && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        scheduleChromeMeasure();
    return WindowBackgroundView::eventFilter(watched, event);
}

void OverlayView::showEvent(QShowEvent* event)
{
    WindowBackgroundView::showEvent(event);
    // Only the first show reports heights and measures the upper block.
    if (!m_reported) {
        m_reported = true;
        m_heights.report();
        scheduleChromeMeasure();
    }
}

void OverlayView::resizeEvent(QResizeEvent* event)
{
    WindowBackgroundView::resizeEvent(event);
    // Pinned to the corner: in a 400 × 600 view the 28 px handle sits at (372, 572). raise keeps
    // it above the flow.
    m_resizeHandle->move(width() - m_resizeHandle->width(), height() - m_resizeHandle->height());
    m_resizeHandle->raise();
}

void OverlayView::paintEvent(QPaintEvent* event)
{
    WindowBackgroundView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor line = Theme::textPrimary(Theme::isDark(m_coordinator.settings().background, palette()));
    // A faint border in the text colour at 12% opacity; the half-pixel inset keeps the 1 px line
    // sharp inside the view's edge.
    line.setAlphaF(0.12f);
    painter.setPen(QPen(line, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Theme::Radius::panel, Theme::Radius::panel);
}

} // namespace cw
