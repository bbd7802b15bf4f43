/*
 * Builds three pieces of the overlay panel from one coordinator and one OverlayLinks. The header
 * holds the title with its drag area, the control buttons, the status, docking warning,
 * automatic-suggestions row, gate line and on-device note. The action row holds the
 * suggestion-mode buttons and an answer-language menu, and the question block holds a
 * typed-question field with its context switch, knowledge-mode menu, cancel and footer.
 * Constructors lay out widgets and connect clicks to coordinator calls or settings updates. Each
 * refresh() recomputes texts, colours, visibility and enabled states from current settings and
 * coordinator state, so it must run again after those change.
 */
#include "overlay/OverlayHeaderView.h"

#include "coordinator/AppCoordinator.h"
#include "core/L10n.h"
#include "core/RuviRuntimeStatus.h"
#include "hotkeys/HotkeyStore.h"
#include "overlay/OverlayControls.h"
#include "overlay/OverlayHeaderDragView.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayTextMenu.h"
#include "overlay/OverlayViewRules.h"
#include "overlay/OverlayWindow.h"
#include "stores/OnboardingStore.h"
#include "support/Cancellation.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/AppBrandTitle.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QActionGroup>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;
namespace Rules = OverlayViewRules;

namespace {

// Theme darkness comes from the background setting together with the widget's palette.
bool isDark(const AppCoordinator& coordinator, const QWidget* widget)
{
    return Theme::isDark(coordinator.settings().background, widget->palette());
}

// Without a linked onboarding store there is no visible tip, so nullopt is passed on.
std::optional<OverlayTourState::Step> visibleTip(const OverlayLinks& links)
{
    return links.onboarding() ? links.onboarding()->visibleTip() : std::nullopt;
}

// Typing preference counts as false when no onboarding store is linked.
bool highlighted(const OverlayLinks& links, Rules::Highlight control)
{
    const bool typing = links.onboarding() && links.onboarding()->state().prefersTyping;
    return Rules::highlights(control, visibleTip(links), typing);
}

// A menu of choices with the current one marked; `choose` runs with the picked index.
void fillMenu(QToolButton* button, const QString& title, const QStringList& items, int current,
              const std::function<void(int)>& choose)
{
    // The menu is created once and reused: later calls clear and refill it, so each refresh marks
    // the current choice again.
    QMenu* menu = button->menu();
    if (!menu) {
        menu = new QMenu(button);
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
    }
    menu->clear();
    menu->addSection(title);
    // An action group is exclusive by default, so checking one item unchecks the others.
    auto* group = new QActionGroup(menu);
    for (int i = 0; i < items.size(); ++i) {
        QAction* action = menu->addAction(buttonText(items.at(i)));
        action->setCheckable(true);
        // A current index of -1, which indexOf returns for a value not in the list, leaves no item
        // checked.
        action->setChecked(i == current);
        // Each item's object name is the button's with the index appended; for the answer-language
        // button the second item is "answer-language-1".
        action->setObjectName(button->objectName() + QStringLiteral("-%1").arg(i));
        group->addAction(action);
        // The index is captured by value for each action, and the button is the connection's
        // context, so the connection ends with the button.
        QObject::connect(action, &QAction::triggered, button, [choose, i] { choose(i); });
    }
}

// Runs a coordinator coroutine as a detached task. The coordinator is held through a QPointer, so
// nothing is called if it is destroyed before the task body runs.
void startTask(AppCoordinator& coordinator, QCoro::Task<> (AppCoordinator::*operation)())
{
    TaskHandle::start([coordinator = QPointer(&coordinator), operation](CancelToken) -> QCoro::Task<> {
        if (coordinator) {
            // The member function pointer is called on the coordinator to get its task, which is
            // then awaited until it finishes.
            auto running = ((*coordinator).*operation)();
            co_await std::move(running);
        }
    });
}

} // namespace

// --- Header -----------------------------------------------------------------------------------

OverlayHeaderView::OverlayHeaderView(AppCoordinator& coordinator, OverlayLinks& links, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_links(links)
{
    setObjectName(QStringLiteral("overlay-header"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 16, 0);
    // The title group, with the drag area laid over it at the same size.
    auto* titleStack = new QWidget(this);
    auto* stack = new QStackedLayout(titleStack);
    // StackAll shows every page at once, so the drag view lies over the title group at the same
    // geometry instead of replacing it.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_titleGroup = new QWidget(titleStack);
    m_titleGroup->setObjectName(QStringLiteral("overlay-title"));
    auto* group = new QHBoxLayout(m_titleGroup);
    group->setContentsMargins(0, 0, 0, 0);
    m_brand = new AppBrandTitle(22, 15, m_titleGroup);
    group->addWidget(m_brand);
    m_mock = label(m_titleGroup, caption2, Theme::warning());
    m_mock->setFont(Fonts::ui(caption2, QFont::Bold));
    m_mock->setObjectName(QStringLiteral("overlay-mock-badge"));
    group->addWidget(m_mock);
    group->addStretch(1);
    stack->addWidget(m_titleGroup);
    auto* drag = new OverlayHeaderDragView(titleStack);
    drag->setObjectName(QStringLiteral("overlay-drag-region"));
    stack->addWidget(drag);
    // Making the drag view current and raising it puts it on top, so presses on the title row
    // reach it rather than the brand widgets.
    stack->setCurrentWidget(drag);
    drag->raise();
    titleRow->addWidget(titleStack, 1);

    // Icons, colours and tooltips of these buttons are set in refresh(), not here.
    m_listening = symbolButton(this, QStringLiteral("overlay-toggle-listening"));
    connect(m_listening, &QToolButton::clicked, this, &OverlayHeaderView::toggleListening);
    m_reset = symbolButton(this, QStringLiteral("reset-conversation"));
    connect(m_reset, &QToolButton::clicked, this, &OverlayHeaderView::resetConversation);
    m_mic = symbolButton(this, QStringLiteral("overlay-mic"));
    connect(m_mic, &QToolButton::clicked, this, [this] { m_coordinator.toggleMic(); });
    m_settings = symbolButton(this, QStringLiteral("overlay-settings"));
    connect(m_settings, &QToolButton::clicked, this, [this] {
        if (m_coordinator.onOpenSettings)
            m_coordinator.onOpenSettings();
    });
    m_pin = symbolButton(this, QStringLiteral("overlay-pin"));
    connect(m_pin, &QToolButton::clicked, this, [this] {
        // The pin only flips overlayEdgeHide; refresh() decides whether the pin can be clicked at
        // all.
        m_coordinator.updateSettings([](AppSettings& s) { s.overlayEdgeHide = !s.overlayEdgeHide; });
    });
    m_hide = symbolButton(this, QStringLiteral("overlay-hide"));
    connect(m_hide, &QToolButton::clicked, this, &OverlayHeaderView::hideOverlay);
    for (QToolButton* b : {m_listening, m_reset, m_mic, m_settings, m_pin, m_hide})
        titleRow->addWidget(b);
    column->addLayout(titleRow);

    m_status = label(this, caption, Theme::textSecondary(false), true);
    m_status->setObjectName(QStringLiteral("overlay-status"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    OverlayTextMenu::attach(m_status, [this] { return m_coordinator.settings().language; });
    // Capped at two lines plus 2 pixels: with a line spacing of 16 the status gets at most 2 × 16
    // + 2 = 34 pixels.
    m_status->setMaximumHeight(QFontMetrics(m_status->font()).lineSpacing() * 2 + 2);
    column->addWidget(m_status);
    m_docking = label(this, caption2, Theme::warning(), true);
    m_docking->setObjectName(QStringLiteral("overlay-docking-status"));
    column->addWidget(m_docking);

    m_autoRow = new QWidget(this);
    auto* autoRow = new QHBoxLayout(m_autoRow);
    autoRow->setContentsMargins(0, 0, 0, 0);
    m_questionState = label(m_autoRow, caption2, Theme::textSecondary(false));
    m_questionState->setObjectName(QStringLiteral("overlay-question-state"));
    autoRow->addWidget(m_questionState);
    autoRow->addStretch(1);
    m_auto = new OverlaySwitch(caption2, m_autoRow);
    m_auto->toggle()->setObjectName(QStringLiteral("automatic-suggestions"));
    connect(m_auto, &OverlaySwitch::toggled, this, [this](bool on) {
        // The switch writes the setting; refresh() shows it as off when automatic answers are
        // unavailable.
        m_coordinator.updateSettings([on](AppSettings& s) { s.automaticSuggestions = on; });
    });
    autoRow->addWidget(m_auto);
    column->addWidget(m_autoRow);

    m_gate = label(this, caption2, Theme::textSecondary(false), true);
    m_gate->setObjectName(QStringLiteral("ruvi-gate-status"));
    m_gate->setFont(Fonts::digits(caption2, QFont::Normal));
    column->addWidget(m_gate);
    m_onDevice = label(this, caption2, Theme::textSecondary(false));
    m_onDevice->setObjectName(QStringLiteral("overlay-on-device-note"));
    // An Ignored horizontal policy lets the note narrow below its text width; elideNote then cuts
    // the text to fit.
    m_onDevice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(m_onDevice);
    // Filling runs last, after every widget has been created.
    refresh();
}

void OverlayHeaderView::toggleListening()
{
    // The choice is made at click time: a running session is stopped with stop(false), otherwise
    // start runs. Both run as detached tasks, so the click returns at once.
    if (m_coordinator.isRunning())
        TaskHandle::start([coordinator = QPointer(&m_coordinator)](CancelToken) -> QCoro::Task<> {
            if (coordinator) {
                auto stopping = coordinator->stop(false);
                co_await std::move(stopping);
            }
        });
    else
        startTask(m_coordinator, &AppCoordinator::start);
}

void OverlayHeaderView::resetConversation() { startTask(m_coordinator, &AppCoordinator::resetConversation); }

void OverlayHeaderView::hideOverlay()
{
    // Only the first top-level OverlayWindow found is tucked away (with true); the loop then
    // returns.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* panel = qobject_cast<OverlayWindow*>(widget)) {
            panel->tuckAway(true);
            return;
        }
}

void OverlayHeaderView::refresh()
{
    const AppCoordinator& c = m_coordinator;
    const AppSettings& s = c.settings();
    const AppLanguage language = s.language;
    const bool dark = isDark(c, this);
    const QColor plain = Theme::textPrimary(dark);
    const QColor secondary = Theme::textSecondary(dark);

    m_brand->setTextColor(plain);
    m_titleGroup->setToolTip(Rules::dragHelp(language));
    // The drag view lies over the title group and takes its pointer events, so it carries the same
    // tooltip.
    if (auto* drag = findChild<OverlayHeaderDragView*>())
        drag->setToolTip(m_titleGroup->toolTip());
    AppStyle::setTextColour(m_mock, Theme::warningText(dark));
    AppStyle::setTextColour(m_docking, Theme::warningText(dark));
    m_mock->setText(L10n::text(QStringLiteral("MOCK"), language));
    // The badge shows only in mock mode.
    m_mock->setVisible(c.isMock());

    const bool running = c.isRunning();
    // The symbol follows the running state, drawn at size 18 in the failure colour while running
    // and in the success colour while idle.
    setSymbol(m_listening, Rules::listeningSymbol(running), running ? Theme::failure() : Theme::success(), 18);
    m_listening->setToolTip(Rules::listeningHelp(running, language));
    AccessibleText::setName(m_listening, m_listening->toolTip());
    setSymbol(m_reset, QStringLiteral("arrow.clockwise"), plain);
    AccessibleText::setName(m_reset, L10n::text(QStringLiteral("Start fresh"), language));
    m_reset->setToolTip(L10n::text(QStringLiteral("Clear conversation and answers; keep listening if active"), language));
    setSymbol(m_mic, c.micEnabled() ? QStringLiteral("mic.fill") : QStringLiteral("mic.slash"), plain);
    m_mic->setToolTip(L10n::text(QStringLiteral("Toggle your microphone in Remote Meeting mode"), language));
    AccessibleText::setName(m_mic, m_mic->toolTip());
    setSymbol(m_settings, QStringLiteral("gearshape"), plain);
    m_settings->setToolTip(L10n::text(QStringLiteral("Settings and knowledge base"), language));
    AccessibleText::setName(m_settings, m_settings->toolTip());
    // The pin shows the docking in force: where the desktop cannot dock, the panel stays put
    // whatever the setting says, and the header says why. Docking still switched on there
    // can be switched off with the pin (which puts the explanation away), never on.
    const QString dockingUnavailable = m_links.dockingUnavailable();
    // Worked cases: docking available and on gives docks, so the pin is enabled with its help.
    // Unavailable and on gives stranded, so the pin stays enabled to switch it off and the warning
    // line shows the reason. Unavailable and off disables the pin and makes the reason its
    // tooltip.
    const bool docks = s.overlayEdgeHide && dockingUnavailable.isEmpty();
    const bool stranded = s.overlayEdgeHide && !dockingUnavailable.isEmpty();
    // The pin is drawn in the secondary colour while the panel docks, and in the accent colour
    // when it stays put.
    setSymbol(m_pin, Rules::pinSymbol(docks), docks ? secondary : Theme::accent());
    m_pin->setEnabled(dockingUnavailable.isEmpty() || stranded);
    m_pin->setToolTip(dockingUnavailable.isEmpty() || stranded ? Rules::pinHelp(s.overlayEdgeHide, language)
                                                               : L10n::text(dockingUnavailable, language));
    AccessibleText::setName(m_pin, m_pin->toolTip());
    m_docking->setVisible(s.overlayEdgeHide && !dockingUnavailable.isEmpty());
    m_docking->setText(L10n::text(dockingUnavailable, language));
    setSymbol(m_hide, QStringLiteral("minus"), plain);
    m_hide->setToolTip(Rules::hideHelp(c.hotkeys().toggleOverlay().display(), language));
    AccessibleText::setName(m_hide, m_hide->toolTip());
    // These three take no clicks while the coordinator is transitioning between states.
    for (QToolButton* b : {m_listening, m_reset, m_mic})
        b->setEnabled(!c.isTransitioning());

    OnboardingHighlight::set(m_listening, highlighted(m_links, Rules::Highlight::listening));
    OnboardingHighlight::set(m_settings, highlighted(m_links, Rules::Highlight::settings));
    OnboardingHighlight::set(m_pin, highlighted(m_links, Rules::Highlight::pin));

    AppStyle::setTextColour(m_status, secondary);
    m_status->setText(L10n::text(c.statusMessage(), language));

    m_autoRow->setVisible(Rules::showsAutomaticRow(running));
    AppStyle::setTextColour(m_questionState, secondary);
    refreshQuestionState();
    m_auto->setText(L10n::text(QStringLiteral("Auto"), language));
    // Where this computer cannot detect questions the switch shows what is in force, as
    // Settings does: off and disabled, the reason on the gate line.
    const bool available =
        automaticAnswersAvailable(c.ruvi().state() != RuviRuntimeManager::State::unsupported, s.listeningService);
    m_auto->setEnabled(available);
    m_auto->setColors(s.background, secondary);
    // The switch shows on only when the setting is on and detection is available, so it never
    // shows a state that is not in force.
    m_auto->setCheckedQuietly(s.automaticSuggestions && available);

    // When available, Rules decide from running, the setting and the service. When unavailable,
    // the line shows exactly while running, holding the unavailable text.
    m_gate->setVisible(available ? Rules::showsGateLine(running, s.automaticSuggestions, s.listeningService) : running);
    AppStyle::setTextColour(m_gate, secondary);
    // Until the gate reports a reason, say that question detection is unavailable.
    m_gate->setText(available ? Rules::gateLine(m_links.gateStatus().value_or(RuviGateEvent::unavailable),
                                                m_links.lastScore(), s.ruviThreshold, language)
                              : Rules::unavailableGateLine(language));

    // The full sentence is kept only as the tooltip, and elideNote rebuilds the visible text from
    // it.
    const QString note = L10n::text(QStringLiteral("Apple ASR uses one language. For mixed Chinese/English, select "
                                                   "another speech recognition engine in Services."),
                                    language);
    m_onDevice->setVisible(Rules::showsOnDeviceNote(running, s.listeningService));
    AppStyle::setTextColour(m_onDevice, secondary);
    m_onDevice->setToolTip(note);
    elideNote();
}

void OverlayHeaderView::elideNote()
{
    // One line, cut at the header's width; the whole sentence stays in the tooltip.
    const QString note = m_onDevice->toolTip();
    // The width is clamped to at least 1, so a header that is not yet laid out still passes a
    // positive width.
    m_onDevice->setText(QFontMetrics(m_onDevice->font()).elidedText(note, Qt::ElideRight, std::max(width(), 1)));
}

void OverlayHeaderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes where the note is cut, so it is elided again after Qt's own handling.
    elideNote();
}

// --- Action row -------------------------------------------------------------------------------

OverlayActionRow::OverlayActionRow(AppCoordinator& coordinator, OverlayLinks& links, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_links(links)
{
    setObjectName(QStringLiteral("overlay-actions"));
    // A fixed 28-pixel row: the reply, recap and follow-up buttons in that order, a stretch, then
    // the answer-language button.
    setFixedHeight(28);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    for (SuggestionMode mode : {SuggestionMode::reply, SuggestionMode::recap, SuggestionMode::followUp}) {
        QToolButton* button = symbolButton(this, QStringLiteral("action-") + Rules::modeName(mode));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(Fonts::ui(caption));
        // The mode is captured by value, so each button requests its own mode.
        connect(button, &QToolButton::clicked, this, [this, mode] { m_coordinator.requestSuggestion(mode); });
        m_row->addWidget(button);
        // The map from mode to button is what refresh() walks to update every button.
        m_modes.insert(mode, button);
    }
    m_row->addStretch(1);
    m_answerLanguage = symbolButton(this, QStringLiteral("answer-language"));
    m_answerLanguage->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_answerLanguage->setFont(Fonts::ui(caption));
    m_row->addWidget(m_answerLanguage);
    refresh();
}

void OverlayHeaderView::refreshQuestionState()
{
    const QString text = L10n::text(m_coordinator.questionState(), m_coordinator.settings().language);
    // The label is set only when the text differs, so repeated calls with the same state leave it
    // alone.
    if (m_questionState->text() != text)
        m_questionState->setText(text);
}

void OverlayActionRow::refresh()
{
    const AppSettings& s = m_coordinator.settings();
    const AppLanguage language = s.language;
    const bool dark = Theme::isDark(s.background, palette());
    const QList<SuggestionMode> enabled = s.enabledSuggestionModes();
    for (auto it = m_modes.begin(); it != m_modes.end(); ++it) {
        QToolButton* button = it.value();
        // Buttons for modes not enabled in settings are hidden rather than removed, so a later
        // refresh can show them again.
        button->setVisible(enabled.contains(it.key()));
        button->setText(buttonText(Rules::modeTitle(it.key(), language)));
        setSymbol(button, Rules::modeSymbol(it.key()), Theme::accent(), 14);
        setTextColour(button, Theme::textPrimary(dark));
        // Each mode button's tooltip is that mode's hotkey.
        button->setToolTip(m_coordinator.hotkeys().combo(it.key()).display());
    }
    // Of the mode buttons, only reply takes part in onboarding highlights.
    OnboardingHighlight::set(m_modes.value(SuggestionMode::reply), highlighted(m_links, Rules::Highlight::reply));

    m_answerLanguage->setText(buttonText(Rules::answerLanguageName(s.answerLanguage)));
    setSymbol(m_answerLanguage, QStringLiteral("globe"), Theme::textSecondary(dark), 12);
    setTextColour(m_answerLanguage, Theme::textPrimary(dark));
    m_answerLanguage->setToolTip(L10n::text(QStringLiteral("Answer language"), language));
    // This list fixes both the menu order and the index the menu passes back: picking the second
    // item sets chinese.
    const QList<AnswerLanguage> choices{AnswerLanguage::automatic, AnswerLanguage::chinese, AnswerLanguage::english};
    QStringList names;
    for (AnswerLanguage a : choices)
        names.append(Rules::answerLanguageName(a));
    fillMenu(m_answerLanguage, L10n::text(QStringLiteral("Answer language"), language), names,
             int(choices.indexOf(s.answerLanguage)), [this, choices](int i) {
                 m_coordinator.updateSettings([&](AppSettings& settings) { settings.answerLanguage = choices.at(i); });
             });
}

// --- Question block ---------------------------------------------------------------------------

OverlayQuestionBlock::OverlayQuestionBlock(AppCoordinator& coordinator, OverlayLinks& links, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_links(links)
{
    setObjectName(QStringLiteral("overlay-question-block"));
    // A fixed 78 pixels holds the 28-pixel question row, the context row and the footer, with
    // 6-pixel spacing between them.
    setFixedHeight(78);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignTop);

    auto* questionRow = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("manual-query"));
    m_field->setFixedHeight(28);
    m_field->setFont(Fonts::ui(13));
    // Enter in the field and the Ask button both go through submit().
    connect(m_field, &QLineEdit::returnPressed, this, &OverlayQuestionBlock::submit);
    // Ask is enabled or disabled on every edit by Rules::canAsk.
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_ask->setEnabled(Rules::canAsk(m_field->text())); });
    questionRow->addWidget(m_field, 1);
    m_ask = new QPushButton(this);
    m_ask->setObjectName(QStringLiteral("overlay-ask"));
    m_ask->setFixedHeight(28);
    connect(m_ask, &QPushButton::clicked, this, &OverlayQuestionBlock::submit);
    questionRow->addWidget(m_ask);
    column->addLayout(questionRow);

    auto* contextRow = new QHBoxLayout;
    m_context = new OverlaySwitch(caption2, this);
    m_context->toggle()->setObjectName(QStringLiteral("include-conversation"));
    // The context switch calls the coordinator directly rather than changing a setting.
    connect(m_context, &OverlaySwitch::toggled, this, [this](bool on) { m_coordinator.setIncludeConversation(on); });
    contextRow->addWidget(m_context);
    contextRow->addStretch(1);
    m_knowledge = symbolButton(this, QStringLiteral("knowledge-mode"));
    m_knowledge->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_knowledge->setFont(Fonts::ui(caption2));
    contextRow->addWidget(m_knowledge);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("overlay-cancel"));
    m_cancel->setFont(Fonts::ui(caption));
    m_cancel->setFlat(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_coordinator.cancelAnswer(); });
    contextRow->addWidget(m_cancel);
    column->addLayout(contextRow);

    auto* footer = new QHBoxLayout;
    // The footer keeps 20 pixels clear on its right.
    footer->setContentsMargins(0, 0, 20, 0);
    m_scenario = label(this, footnote, Theme::textSecondary(false));
    m_scenario->setObjectName(QStringLiteral("footer-scenario"));
    footer->addWidget(m_scenario);
    footer->addStretch(1);
    m_shortcut = label(this, footnote, Theme::textSecondary(false));
    m_shortcut->setObjectName(QStringLiteral("footer-shortcut"));
    footer->addWidget(m_shortcut);
    column->addLayout(footer);
    refresh();
}

void OverlayQuestionBlock::submit()
{
    const QString text = m_field->text();
    // A question that was not taken stays in the field (the status line says why), so the
    // user can shorten it or ask it again.
    if (m_coordinator.askText(text))
        m_field->clear();
}

void OverlayQuestionBlock::clearQuery() { m_field->clear(); }

void OverlayQuestionBlock::refresh()
{
    const AppSettings& s = m_coordinator.settings();
    const AppLanguage language = s.language;
    const bool dark = Theme::isDark(s.background, palette());
    const QColor secondary = Theme::textSecondary(dark);
    m_field->setPlaceholderText(L10n::text(QStringLiteral("Ask anything — listening can be off"), language));
    AccessibleText::setName(m_field, m_field->placeholderText());
    OnboardingHighlight::set(m_field, highlighted(m_links, Rules::Highlight::query));
    m_ask->setText(buttonText(L10n::text(QStringLiteral("Ask"), language)));
    // Checked here as well, because textChanged has not fired for the field's starting text.
    m_ask->setEnabled(Rules::canAsk(m_field->text()));
    m_context->setText(L10n::text(QStringLiteral("Use recent conversation"), language));
    m_context->setColors(s.background, secondary);
    // The context switch reflects the coordinator's state, not a setting.
    m_context->setCheckedQuietly(m_coordinator.includeConversation());

    m_knowledge->setText(buttonText(Rules::knowledgeShortName(s.knowledgeMode, language)));
    m_knowledge->setToolTip(Rules::knowledgeLongName(s.knowledgeMode, language));
    setTextColour(m_knowledge, secondary);
    // As with answer languages, this order is both the menu order and the index mapping: picking
    // the third item sets knowledgeBaseOnly.
    const QList<KnowledgeMode> modes{KnowledgeMode::general, KnowledgeMode::hybrid, KnowledgeMode::knowledgeBaseOnly};
    QStringList names;
    for (KnowledgeMode m : modes)
        names.append(Rules::knowledgeLongName(m, language));
    fillMenu(m_knowledge, L10n::text(QStringLiteral("Knowledge mode"), language), names,
             int(modes.indexOf(s.knowledgeMode)), [this, modes](int i) {
                 m_coordinator.updateSettings([&](AppSettings& settings) { settings.knowledgeMode = modes.at(i); });
             });
    m_cancel->setText(buttonText(L10n::text(QStringLiteral("Cancel"), language)));
    // Cancel is shown only while an answer is running.
    m_cancel->setVisible(m_coordinator.answerIsRunning());

    AppStyle::setTextColour(m_scenario, secondary);
    m_scenario->setText(Rules::scenarioName(s.scenario, language));
    // The quieter third tone would not read at 4.5:1 on every background: the secondary one.
    AppStyle::setTextColour(m_shortcut, secondary);
    // The footer shows the overlay toggle hotkey, which the footer-shortcut tip highlights.
    m_shortcut->setText(m_coordinator.hotkeys().toggleOverlay().display());
    OnboardingHighlight::set(m_shortcut, highlighted(m_links, Rules::Highlight::footerShortcut));
}

} // namespace cw
