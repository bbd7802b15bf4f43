/*
 * Builds the onboarding models page: a recommendation view, three capability cards (speech,
 * knowledge, Kib), a download summary and at most one centred advanced panel for speech,
 * knowledge, Kib or the cloud key. The constructor reads the host's settings, setup snapshot and
 * onboarding state once and lays the widgets out from them, taking texts and enable rules from
 * OnboardingModelsRules and OnboardingDetailRules. Every edit goes through change(), which runs
 * the host action and then emits changed. Panel links only emit panelRequested, because a panel is
 * built only by a constructor whose open argument names it. After construction, only the progress
 * bars and notes tagged with workProperty are refreshed in place, by updateWork from the host's
 * workDetail.
 */
#include "OnboardingModelsView.h"

#include "OnboardingText.h"
#include "OnboardingComponents.h"
#include "OnboardingLabel.h"
#include "OnboardingModelsRules.h"
#include "OnboardingSetupViews.h"

#include "core/L10n.h"
#include "core/OnboardingCapabilityStatus.h"
#include "platform/OnDeviceSpeech.h"
#include "core/ServiceGuide.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"
#include "support/RawEnum.h"
#include "support/TextUnits.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/CardFrame.h"
#include "ui/CredentialEditor.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/SpeechSelectionGuide.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include <QComboBox>
#include <algorithm>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {
namespace {

using Card = OnboardingModelsRules::Card;
using Feature = OnboardingSetupSnapshot::Feature;
using Panel = OnboardingDetailRules::Panel;
using Line = OnboardingDetailRules::ModelLine;

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

// A 12-point secondary-coloured wrapping label; its object name is what updateWork searches for,
// so only labels made here or through workNote can receive live text.
QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = onboardingLabel(text, Fonts::ui(12), Theme::textSecondary(false), parent);
    label->setObjectName(QStringLiteral("onboarding-detail-note"));
    return label;
}

// An 11-point secondary label without the note object name, so updateWork never rewrites it.
QLabel* caption(const QString& text, QWidget* parent) { return onboardingLabel(text, Fonts::ui(11), Theme::textSecondary(false), parent); }

// What a moving part of a panel shows: updateWork() finds it by this property.
const char* const workProperty = "onboardingWork";

// A known fraction is clamped to 0..1 and scaled onto 0..1000: 0.375 becomes 375 and 1.2 becomes
// 1000. An empty optional sets both ends of the range to 0.
void setFraction(QProgressBar* bar, std::optional<double> fraction)
{
    if (fraction) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::clamp(*fraction, 0.0, 1.0) * 1000));
    } else {
        bar->setRange(0, 0);  // indeterminate
    }
}

// Tags the bar with its work name so updateWork can choose the matching fraction; it handles
// "model" and "ruvi", and a bar tagged "apple" keeps its initial state.
QProgressBar* progress(std::optional<double> fraction, QWidget* parent, const char* work)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QStringLiteral("onboarding-progress-indicator"));
    bar->setProperty(workProperty, QString::fromLatin1(work));
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    setFraction(bar, fraction);
    return bar;
}

// Like note(), but tagged so updateWork replaces its text; the tags it handles are "modelTransfer"
// and "ruviLine".
QLabel* workNote(const QString& text, QWidget* parent, const char* work)
{
    QLabel* label = note(text, parent);
    label->setProperty(workProperty, QString::fromLatin1(work));
    return label;
}

// The title names the control for a screen reader too: a combo box would be heard by its value.
QHBoxLayout* titledRow(const QString& title, QWidget* control, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = onboardingLabel(title, Fonts::ui(13), Theme::textPrimary(false), parent);
    // The title stays on one line so it sits beside its control rather than wrapping above it.
    label->setWordWrap(false);
    label->setBuddy(control);
    row->addWidget(label);
    row->addWidget(control);
    // The trailing stretch keeps both label and control at their natural widths at the left of the
    // row.
    row->addStretch(1);
    return row;
}

// Each option's enum value is stored as int item data, so handlers read it back with
// itemData(index).toInt() and a cast; if selected matches no option, findData gives -1 and the box
// starts with no current item.
template <typename Value>
QComboBox* picker(const QString& objectName, const QList<std::pair<Value, QString>>& options, Value selected, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    for (const auto& [value, title] : options)
        box->addItem(title, int(value));
    box->setCurrentIndex(box->findData(int(selected)));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

} // namespace

// The factory captures host by reference, so host must outlive every editor it makes; each call
// creates a new CredentialEditor under the given parent.
OnboardingModelsView::KeyEditorFactory OnboardingModelsView::keyEditors(CredentialHost& host)
{
    return [&host](QWidget* parent) -> QWidget* {
        auto* editor = new CredentialEditor(host, false, false, true, false, false, parent);
        editor->setObjectName(QStringLiteral("onboarding-cloud-key-editor"));
        // The panel is as wide as the guide's other panels: with a key saved the buttons fill
        // its row, so the test's result has a line of its own.
        editor->setResultBelowButtons();
        return editor;
    };
}

// Maps a panel to the object name of the control that opens it: speech gives
// "onboarding-advanced-speech" and cloudKey gives "onboarding-cloud-key". Kib and none have no
// opener and yield an empty string.
QString OnboardingModelsView::opener(Panel panel)
{
    switch (panel) {
    case Panel::speech: return OnboardingModelsRules::advancedObjectName(Card::speech);
    case Panel::knowledge: return OnboardingModelsRules::advancedObjectName(Card::knowledge);
    case Panel::cloudKey: return QStringLiteral("onboarding-cloud-key");
    case Panel::kib:
    case Panel::none: break;
    }
    return {};
}

void OnboardingModelsView::prepare(OnboardingHost& host)
{
    // A new installation gets the recommendation for this machine once, after the
    // on-device speech state was asked for.
    if (host.onboarding().state().localSetupReviewed == false)
        host.refreshAppleSpeech(host.settings().appleSpeechLanguage);
    // Called on every prepare; whether the initial setup actually changes anything is decided
    // inside OnboardingSetup.
    OnboardingSetup::applyInitialIfNeeded(host);
}

OnboardingModelsView::OnboardingModelsView(OnboardingHost& host, Panel open, QWidget* parent,
                                           KeyEditorFactory keyEditor)
    : QWidget(parent), m_host(host), m_keyEditor(std::move(keyEditor))
{
    setObjectName(QStringLiteral("onboarding-models"));
    // prepare runs before any state is read, so the settings and snapshot below already include an
    // initial recommendation it applied.
    prepare(m_host);

    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const OnboardingSetupSnapshot snapshot = OnboardingSetup::snapshot(m_host);
    const bool editable = OnboardingModelsRules::editable(m_host);
    const bool typing = m_host.onboarding().state().prefersTyping;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* recommendation = new OnboardingRecommendationView(m_host, this);
    // Edits made in the recommendation view surface as this view's own changed signal.
    connect(recommendation, &OnboardingRecommendationView::changed, this, &OnboardingModelsView::changed);
    column->addWidget(recommendation);

    // Builds one card frame with icon, title, status badge and, unless panel is none, an Advanced
    // link. It adds the frame to the column and returns the frame's layout so the caller appends
    // the card body. Heights are fixed (72 for speech, 86 for knowledge and Kib), so a body must
    // fit in that space.
    auto card = [&](Card which, Feature feature, int height, Panel panel) {
        auto* frame = new CardFrame(QColor(255, 255, 255, 140), Theme::Radius::card, this);
        frame->setBorder(QColor(0, 0, 0, 14));
        frame->setObjectName(QStringLiteral("onboarding-card-") + OnboardingModelsRules::cardObjectName(which));
        frame->setFixedHeight(height);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(14, 10, 14, 10);
        layout->setSpacing(6);
        layout->setAlignment(Qt::AlignTop);
        auto* header = new QHBoxLayout;
        auto* icon = new QLabel(frame);
        icon->setPixmap(Icons::tinted(OnboardingModelsRules::cardIcon(which), 15, Theme::textPrimary(false)));
        header->addWidget(icon);
        auto* title = onboardingLabel(OnboardingModelsRules::cardTitle(which, language), Fonts::ui(14, QFont::DemiBold), Theme::textPrimary(false), frame);
        title->setWordWrap(false);
        header->addWidget(title);
        // The badge reads the snapshot taken at construction, indexed by the card's feature; it
        // does not follow later status changes.
        auto* badge = new OnboardingCapabilityBadge(snapshot[feature].status, language, frame);
        badge->setObjectName(QStringLiteral("onboarding-status-") + OnboardingModelsRules::cardObjectName(which));
        header->addWidget(badge);
        header->addStretch(1);
        if (panel != Panel::none) {
            auto* advanced = new QPushButton(OnboardingModelsRules::advancedTitle(language), frame);
            advanced->setObjectName(OnboardingModelsRules::advancedObjectName(which));
            AccessibleText::setName(advanced, OnboardingModelsRules::advancedAccessibleName(which, language));
            advanced->setFont(Fonts::ui(12));
            AppStyle::setLink(advanced, Theme::accentText(false));
            // Of the three links, only the speech link can start disabled, which happens while the
            // user prefers typing.
            advanced->setEnabled(OnboardingModelsRules::advancedEnabled(m_host, which));
            // Clicking emits panelRequested with the panel as an int; the panel appears only in a
            // view constructed with that value as open.
            connect(advanced, &QPushButton::clicked, this, [this, panel] { Q_EMIT panelRequested(int(panel)); });
            header->addWidget(advanced);
        }
        layout->addLayout(header);
        column->addWidget(frame);
        return layout;
    };

    QVBoxLayout* speech = card(Card::speech, Feature::speech, 72, Panel::speech);
    // While the user types first, the speech row becomes a single line. Otherwise it shows the
    // service name, a key button for OpenAI only, and the compact language control.
    if (auto text = OnboardingModelsRules::typingText(m_host, Card::speech)) {
        speech->addWidget(onboardingLabel(*text, Fonts::ui(12), Theme::textSecondary(false), this));
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* name = onboardingLabel(OnboardingModelsRules::speechName(settings.listeningService, language), Fonts::ui(13, QFont::Medium),
                                     Theme::textPrimary(false), this);
        name->setObjectName(QStringLiteral("onboarding-speech-name"));
        // Stretch factor 1 lets the name take the spare width, pushing the key button and language
        // control to the right.
        row->addWidget(name, 1);
        if (settings.listeningService == ListeningService::openAI)
            row->addWidget(cloudKeyButton(this));
        row->addWidget(speechLanguage(this, true));
        speech->addLayout(row);
    }

    QVBoxLayout* knowledge = card(Card::knowledge, Feature::knowledge, 86, Panel::knowledge);
    auto* knowledgeSwitch = new TrailingSwitch(OnboardingModelsRules::knowledgeLabel(language), this);
    knowledgeSwitch->setObjectName(QStringLiteral("onboarding-knowledge"));
    // The switch starts from wantsKnowledge, and each toggle passes through change(), so changed
    // fires after the store is updated.
    knowledgeSwitch->setChecked(m_host.onboarding().state().wantsKnowledge);
    knowledgeSwitch->setEnabled(editable);
    // The switch is disabled while setup cannot be edited.
    connect(knowledgeSwitch, &TrailingSwitch::toggled, this, [this](bool on) { change([this, on] { OnboardingModelsRules::setKnowledge(m_host, on); }); });
    knowledge->addWidget(knowledgeSwitch);

    // The Kib card opens no panel: its switch is all it offers.
    QVBoxLayout* kib = card(Card::kib, Feature::proactive, 86, Panel::none);
    // The same typing-first replacement as the speech card, with the Kib text instead of a switch.
    if (auto text = OnboardingModelsRules::typingText(m_host, Card::kib)) {
        kib->addWidget(onboardingLabel(*text, Fonts::ui(12), Theme::textSecondary(false), this));
    } else {
        auto* kibSwitch = new TrailingSwitch(OnboardingModelsRules::kibLabel(settings.listeningService, language), this);
        kibSwitch->setObjectName(QStringLiteral("onboarding-kib"));
        // The checked state can differ from the stored automaticSuggestions: where Kib is
        // unavailable it shows off.
        kibSwitch->setChecked(OnboardingModelsRules::kibShownOn(m_host));
        kibSwitch->setEnabled(OnboardingModelsRules::kibEnabled(m_host));
        connect(kibSwitch, &TrailingSwitch::toggled, this, [this](bool on) { change([this, on] { OnboardingModelsRules::setKib(m_host, on); }); });
        kib->addWidget(kibSwitch);
    }

    auto* summary = new OnboardingDownloadSummary(snapshot, language, this);
    summary->setFixedHeight(84);
    column->addWidget(summary);
    column->addStretch(1);
    Q_UNUSED(typing);

    // A panel is built only when one is requested. A speech request is dropped while its link
    // would be disabled, so in typing mode that request shows no panel at all.
    if (open != Panel::none) {
        const bool speechBlocked = open == Panel::speech && !OnboardingModelsRules::advancedEnabled(m_host, Card::speech);
        if (!speechBlocked) {
            m_panel = new OnboardingAdvancedPanel(OnboardingDetailRules::panelTitle(open, language), OnboardingDetailRules::panelIcon(open),
                                                  language, true, [this] { Q_EMIT panelRequested(int(Panel::none)); }, this);
            // Records which panel is open as the dynamic property "panel" on the panel widget.
            m_panel->setProperty("panel", int(open));
            QWidget* body = m_panel->bodyWidget();
            // Each detail builder fills the panel's body layout, parenting new widgets to the body
            // widget.
            switch (open) {
            case Panel::speech: speechDetails(m_panel->body(), body); break;
            case Panel::knowledge: knowledgeDetails(m_panel->body(), body); break;
            case Panel::kib: kibDetails(m_panel->body(), body); break;
            case Panel::cloudKey: cloudKeyDetails(m_panel->body(), body); break;
            case Panel::none: break;
            }
            // The shadow is parented to the panel and is destroyed with it.
            auto* shadow = new QGraphicsDropShadowEffect(m_panel);
            shadow->setBlurRadius(28);
            shadow->setOffset(0, 6);
            shadow->setColor(QColor(0, 0, 0, 60));
            m_panel->setGraphicsEffect(shadow);
            // The panel is a child of this view but not part of the column layout, so it is raised
            // to draw above the cards.
            m_panel->raise();
            // Places the panel once now; resizeEvent places it again whenever the view changes
            // size.
            placePanel();
        }
    }
}

// Runs the host action first and only then emits changed, so listeners see the updated state;
// every control in this view routes its edits through here.
void OnboardingModelsView::change(const std::function<void()>& action)
{
    action();
    Q_EMIT changed();
}

void OnboardingModelsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePanel();
}

void OnboardingModelsView::placePanel()
{
    if (!m_panel)
        return;
    const QSize size = m_panel->sizeHint().expandedTo(QSize(OnboardingAdvancedPanel::panelWidth, 0));
    // Centres the panel at least panelWidth wide, clamping only the top to 0. For example, a
    // 600x400 view and a 460x300 hint (panelWidth not above 460) give geometry (70, 50, 460, 300);
    // a view narrower than the panel gives a negative x.
    m_panel->setGeometry((width() - size.width()) / 2, std::max(0, (height() - size.height()) / 2), size.width(),
                         std::min(size.height(), std::max(height(), size.height())));
}

QWidget* OnboardingModelsView::cloudKeyButton(QWidget* parent)
{
    auto* button = new QPushButton(t("Configure OpenAI key", "配置 OpenAI 密钥", m_host.settings().language), parent);
    button->setObjectName(QStringLiteral("onboarding-cloud-key"));
    // Disabled while the host is running, changing state or indexing; a click requests the
    // cloud-key panel rather than editing inline.
    button->setEnabled(!(m_host.isRunning() || m_host.isTransitioning() || m_host.isIndexing()));
    connect(button, &QPushButton::clicked, this, [this] { Q_EMIT panelRequested(int(Panel::cloudKey)); });
    return button;
}

// The local Zipformer and Paraformer engines show fixed auto-detect text. Apple and OpenAI get a
// picker bound to their own language setting, disabled when setup is locked. compact only matters
// for OpenAI, where the full form wraps the box in a titled row. Any other service yields nullptr.
QWidget* OnboardingModelsView::speechLanguage(QWidget* parent, bool compact)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const bool editable = OnboardingModelsRules::editable(m_host);
    switch (settings.listeningService) {
    case ListeningService::zipformer:
    case ListeningService::paraformer: {
        auto* text = onboardingLabel(OnboardingModelsRules::speechLanguageText(language), Fonts::ui(12), Theme::textSecondary(false), parent);
        text->setObjectName(QStringLiteral("onboarding-recognition-language-text"));
        text->setWordWrap(false);
        text->setToolTip(t("Recognition language", "识别语言", language));
        return text;
    }
    case ListeningService::apple: {
        auto* box = picker(QStringLiteral("onboarding-recognition-language"), OnboardingDetailRules::appleLanguages(language),
                           settings.appleSpeechLanguage, parent);
        AccessibleText::setName(box, t("Language", "识别语言", language));
        box->setEnabled(editable);
        // activated fires only on user choice, so picker's initial setCurrentIndex never triggers
        // a change.
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            const auto value = AppleSpeechLanguage(box->itemData(index).toInt());
            change([this, value] { OnboardingDetailRules::setAppleLanguage(m_host, value); });
        });
        return box;
    }
    case ListeningService::openAI: {
        auto* box = picker(QStringLiteral("live-speech-language"), OnboardingDetailRules::cloudLanguages(language), settings.liveSpeechLanguage, parent);
        AccessibleText::setName(box, t("Language", "识别语言", language));
        box->setEnabled(editable);
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            const auto value = LiveSpeechLanguage(box->itemData(index).toInt());
            change([this, value] { OnboardingDetailRules::setCloudLanguage(m_host, value); });
        });
        if (compact)
            return box;
        auto* holder = new QWidget(parent);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addLayout(titledRow(t("Language", "识别语言", language), box, holder));
        return holder;
    }
    }
    return nullptr;
}

// Updates only widgets found by object name whose workProperty tag it knows, and never adds or
// removes widgets. A switch from downloading to failed therefore shows up only when a new view is
// built.
void OnboardingModelsView::updateWork()
{
    const OnboardingWorkDetail work = m_host.workDetail();
    for (QProgressBar* bar : findChildren<QProgressBar*>(QStringLiteral("onboarding-progress-indicator"))) {
        const QString part = bar->property(workProperty).toString();
        if (part == QLatin1String("model"))
            setFraction(bar, work.modelProgress);
        else if (part == QLatin1String("ruvi"))
            setFraction(bar, work.ruviProgress);
    }
    for (QLabel* label : findChildren<QLabel*>(QStringLiteral("onboarding-detail-note"))) {
        const QString part = label->property(workProperty).toString();
        if (part == QLatin1String("modelTransfer"))
            label->setText(text::unitsKeptWhole(work.modelTransfer));
        else if (part == QLatin1String("ruviLine"))
            label->setText(OnboardingDetailRules::ruviBusyLine(m_host));
    }
}

void OnboardingModelsView::modelStatus(LocalModelKind kind, QVBoxLayout* body, QWidget* parent)
{
    const AppLanguage language = m_host.settings().language;
    const OnboardingSetupSnapshot snapshot = OnboardingSetup::snapshot(m_host);
    // The embedding model serves the knowledge feature; every other kind is counted as speech.
    const Feature feature = kind == LocalModelKind::embedding ? Feature::knowledge : Feature::speech;
    auto* badge = new OnboardingCapabilityBadge(snapshot[feature].status, language, parent);
    badge->setObjectName(QStringLiteral("onboarding-model-badge"));
    body->addWidget(badge);
    const OnboardingWorkDetail work = m_host.workDetail();
    // Each button's action is moved into its connection and run through change(), so every click
    // emits changed after the action.
    auto button = [&](const QString& name, const QString& title, std::function<void()> action) {
        auto* control = new QPushButton(title, parent);
        control->setObjectName(name);
        connect(control, &QPushButton::clicked, this, [this, action = std::move(action)] { change(action); });
        body->addWidget(control, 0, Qt::AlignLeft);
        return control;
    };
    // Exactly one block follows, chosen by modelLine: progress, self-check result, downloaded
    // line, queued cancel, failure with retry, or nothing.
    switch (OnboardingDetailRules::modelLine(m_host, kind)) {
    case Line::downloading:
        body->addWidget(progress(work.modelProgress, parent, "model"));
        body->addWidget(note(L10n::text(work.modelMessage, language), parent));
        // The transfer note exists only if text was present at build time; text arriving later has
        // no label for updateWork to fill.
        if (!work.modelTransfer.isEmpty())
            body->addWidget(workNote(text::unitsKeptWhole(work.modelTransfer), parent, "modelTransfer"));
        button(QStringLiteral("onboarding-model-cancel"), t("Cancel downloads", "取消下载", language), [this] { m_host.cancelLocalModels(); });
        break;
    case Line::checked: {
        const bool ready = work.health.value(kind).ready();
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* symbol = new QLabel(parent);
        symbol->setPixmap(Icons::tinted(ready ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.triangle"), 13,
                                        ready ? Theme::success() : Theme::warning()));
        row->addWidget(symbol);
        auto* label = onboardingLabel(ready ? t("Self-check passed", "自检通过", language) : t("Self-check failed", "自检未通过", language),
                                      Fonts::ui(12, QFont::Medium), ready ? Theme::success() : Theme::warning(), parent);
        label->setObjectName(QStringLiteral("onboarding-model-health"));
        row->addWidget(label, 1);
        body->addLayout(row);
        // The advice depends on the model kind and on the system's preferred languages.
        auto* advice = caption(OnboardingDetailRules::healthAdvice(m_host, kind, systemPreferredLanguages()), parent);
        advice->setObjectName(QStringLiteral("onboarding-model-advice"));
        body->addWidget(advice);
        if (!ready)
            body->addWidget(caption(t("Open Settings → Services for self-check and diagnostics.", "请到设置 → 服务运行自检或复制诊断信息。", language), parent));
        break;
    }
    case Line::installed: {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* symbol = new QLabel(parent);
        symbol->setPixmap(Icons::tinted(QStringLiteral("internaldrive"), 13, Theme::textSecondary(false)));
        row->addWidget(symbol);
        auto* label = onboardingLabel(t("Downloaded · run self-check in Services", "已下载 · 可到服务页运行自检", language), Fonts::ui(12),
                                      Theme::textSecondary(false), parent);
        label->setObjectName(QStringLiteral("onboarding-model-installed"));
        row->addWidget(label, 1);
        body->addLayout(row);
        break;
    }
    case Line::queued:
        button(QStringLiteral("onboarding-model-cancel-queued"), t("Cancel queued downloads", "取消排队下载", language),
               [this] { m_host.cancelLocalModels(); });
        break;
    case Line::failed: {
        // Shows the stored failure message for this kind of model, and the retry button is
        // disabled whenever retryEnabled says so.
        body->addWidget(note(L10n::text(work.modelFailures.value(kind), language), parent));
        auto* retry = button(QStringLiteral("onboarding-model-retry"), t("Retry download", "重试下载", language),
                             [this, kind] { OnboardingDetailRules::retry(m_host, kind); });
        retry->setEnabled(OnboardingDetailRules::retryEnabled(m_host));
        break;
    }
    case Line::none:
        // The guide's Next button starts a first download.
        break;
    }
}

// Lists every engine from OnboardingDetailRules but disables the items that cannot be chosen now.
// Below the picker it shows the current service's language, notes, model or download state and key
// button, then a folded engine guide, and a note when setup is locked.
void OnboardingModelsView::speechDetails(QVBoxLayout* body, QWidget* parent)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const bool editable = OnboardingModelsRules::editable(m_host);
    const OnboardingSetupInventory inventory = m_host.inventory();

    auto* engine = new QComboBox(parent);
    engine->setObjectName(QStringLiteral("onboarding-speech-provider"));
    AccessibleText::setName(engine, t("Speech service", "识别方式", language));
    for (ListeningService service : OnboardingDetailRules::engines()) {
        engine->addItem(OnboardingDetailRules::engineTitle(service, language), int(service));
        if (!OnboardingDetailRules::engineSelectable(m_host, service))
            engine->setItemData(engine->count() - 1, 0, Qt::UserRole - 1);  // the item cannot be chosen
    }
    engine->setCurrentIndex(engine->findData(int(settings.listeningService)));
    engine->setEnabled(editable);
    connect(engine, &QComboBox::activated, this, [this, engine](int index) {
        const auto service = ListeningService(engine->itemData(index).toInt());
        // Selectability is checked again here, so an activation of an engine that cannot be chosen
        // is ignored and emits nothing.
        if (OnboardingDetailRules::engineSelectable(m_host, service))
            change([this, service] { OnboardingSetup::selectSpeech(m_host, service); });
    });
    body->addLayout(titledRow(t("Speech service", "识别方式", language), engine, parent));

    switch (settings.listeningService) {
    case ListeningService::zipformer:
    case ListeningService::paraformer:
        body->addWidget(note(OnboardingDetailRules::engineNote(settings.listeningService, language), parent));
        // Dereferences engineModel without a check, so it relies on both local engines having a
        // model kind.
        modelStatus(*OnboardingDetailRules::engineModel(settings.listeningService), body, parent);
        break;
    case ListeningService::apple: {
        if (!inventory.appleAvailable) {
            // Chosen before, on a system that has no such recogniser: one plain line, no
            // language or download that could never work.
            body->addWidget(note(L10n::text(OnDeviceSpeech::requirementMessage, language), parent));
            break;
        }
        body->addLayout(titledRow(t("Language", "识别语言", language), speechLanguage(parent, true), parent));
        body->addWidget(note(OnboardingDetailRules::engineNote(ListeningService::apple, language), parent));
        const OnboardingSetupSnapshot snapshot = OnboardingSetup::snapshot(m_host);
        body->addWidget(new OnboardingCapabilityBadge(snapshot[Feature::speech].status, language, parent));
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // While the language download runs, the row shows an indeterminate bar and a cancel
        // button. Otherwise it shows the download button (when offered) and a refresh button.
        if (inventory.appleBusy) {
            auto* bar = progress(std::nullopt, parent, "apple");
            bar->setFixedWidth(120);
            row->addWidget(bar);
            auto* cancel = new QPushButton(t("Cancel download", "取消下载", language), parent);
            cancel->setObjectName(QStringLiteral("onboarding-apple-cancel"));
            connect(cancel, &QPushButton::clicked, this, [this] { change([this] { m_host.cancelAppleSpeech(); }); });
            row->addWidget(cancel);
        } else {
            if (OnboardingDetailRules::showsAppleDownload(m_host)) {
                auto* download = new QPushButton(t("Download language", "下载语言资源", language), parent);
                download->setObjectName(QStringLiteral("onboarding-apple-download"));
                download->setEnabled(OnboardingDetailRules::appleDownloadEnabled(m_host));
                connect(download, &QPushButton::clicked, this,
                        [this] { change([this] { m_host.installAppleSpeech(m_host.settings().appleSpeechLanguage); }); });
                row->addWidget(download);
            }
            auto* refresh = new QPushButton(t("Refresh status", "刷新状态", language), parent);
            refresh->setObjectName(QStringLiteral("onboarding-apple-refresh"));
            connect(refresh, &QPushButton::clicked, this,
                    [this] { change([this] { m_host.refreshAppleSpeech(m_host.settings().appleSpeechLanguage); }); });
            row->addWidget(refresh);
        }
        row->addStretch(1);
        body->addLayout(row);
        if (OnboardingDetailRules::showsAppleFailure(m_host))
            body->addWidget(note(t("Language download failed. Retry when the network is available.", "语言资源下载失败，请检查网络后重试。", language), parent));
        break;
    }
    case ListeningService::openAI:
        body->addWidget(speechLanguage(parent, false));
        body->addWidget(note(OnboardingDetailRules::engineNote(ListeningService::openAI, language), parent));
        body->addWidget(cloudKeyButton(parent), 0, Qt::AlignLeft);
        break;
    }

    // The engine guide, folded until asked for.
    auto* toggle = new QToolButton(parent);
    toggle->setObjectName(QStringLiteral("onboarding-engine-guide"));
    toggle->setText(t("Choosing an engine", "如何选择引擎", language));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    body->addWidget(toggle);
    auto* guide = new SpeechSelectionGuide(language, parent, m_host.inventory().appleAvailable);
    guide->setContentsMargins(0, 8, 0, 0);
    guide->setVisible(false);
    // The guide is the connection's context, so the connection ends when the guide is destroyed.
    connect(toggle, &QToolButton::toggled, guide, [toggle, guide](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        guide->setVisible(open);
    });
    body->addWidget(guide);

    // The service controls stay visible when setup is locked; this note explains why they are
    // disabled.
    if (!editable)
        body->addWidget(note(t("Finish or cancel preparation before changing services.", "准备期间暂不可切换服务，请等待完成或取消任务。", language), parent));
}

// Repeats the card's knowledge switch, then shows the service picker only if knowledge was wanted
// when the view was built. Local service adds the embedding model status; OpenAI adds a cost note
// and the key button.
void OnboardingModelsView::knowledgeDetails(QVBoxLayout* body, QWidget* parent)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    const bool editable = OnboardingModelsRules::editable(m_host);
    auto* use = new TrailingSwitch(t("Use my documents for answers", "用自己的资料辅助回答", language), parent);
    use->setObjectName(QStringLiteral("onboarding-knowledge-detail"));
    use->setChecked(m_host.onboarding().state().wantsKnowledge);
    use->setEnabled(editable);
    connect(use, &TrailingSwitch::toggled, this, [this](bool on) { change([this, on] { OnboardingModelsRules::setKnowledge(m_host, on); }); });
    body->addWidget(use);
    body->addWidget(note(t("Optional. Import documents later in Settings → Knowledge.", "可选，之后从“设置 → 知识库”导入资料。", language), parent));
    // With knowledge off, the panel stops after the switch and the note.
    if (!m_host.onboarding().state().wantsKnowledge)
        return;
    const QList<std::pair<EmbeddingService, QString>> services{
        {EmbeddingService::local, OnboardingDetailRules::embeddingTitle(EmbeddingService::local, language)},
        {EmbeddingService::openAI, OnboardingDetailRules::embeddingTitle(EmbeddingService::openAI, language)}};
    auto* service = picker(QStringLiteral("onboarding-knowledge-service"), services, settings.embeddingService, parent);
    service->setEnabled(editable);
    connect(service, &QComboBox::activated, this, [this, service](int index) {
        const auto value = EmbeddingService(service->itemData(index).toInt());
        change([this, value] { OnboardingDetailRules::setEmbeddingService(m_host, value); });
    });
    body->addLayout(titledRow(t("Knowledge service", "资料处理方式", language), service, parent));
    if (settings.embeddingService == EmbeddingService::local) {
        modelStatus(LocalModelKind::embedding, body, parent);
        body->addWidget(note(t("Embeddings and retrieval run on this computer.", "向量生成与检索在本机完成。", language), parent));
    } else {
        body->addWidget(note(t("Indexing sends extracted document text to OpenAI and incurs API fees.",
                               "生成索引时会将资料文本发送至 OpenAI，并产生 API 费用。", language), parent));
        body->addWidget(cloudKeyButton(parent), 0, Qt::AlignLeft);
    }
}

// For OpenAI speech the panel ends after a note, with no badge or runtime controls. Otherwise
// ruviBlock chooses one of four blocks for the local runtime.
void OnboardingModelsView::kibDetails(QVBoxLayout* body, QWidget* parent)
{
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    auto* automatic = new TrailingSwitch(t("Automatic suggestions", "自动生成建议", language), parent);
    automatic->setObjectName(QStringLiteral("onboarding-kib-detail"));
    automatic->setChecked(OnboardingModelsRules::kibShownOn(m_host));
    automatic->setEnabled(OnboardingModelsRules::kibEnabled(m_host));
    connect(automatic, &TrailingSwitch::toggled, this, [this](bool on) { change([this, on] { OnboardingModelsRules::setKib(m_host, on); }); });
    body->addWidget(automatic);
    body->addWidget(note(t("Detects complete questions and requests your answer service. Manual replies remain available; answer generation may incur API fees.",
                           "识别完整问题后请求回答服务，仍可随时手动触发。生成回答可能产生 API 费用。", language), parent));
    if (settings.listeningService == ListeningService::openAI) {
        body->addWidget(note(t("The cloud speech service detects questions. No local Ruvi download is needed.",
                               "由云端语音服务判断问题，无需下载本地 Ruvi。", language), parent));
        return;
    }
    const OnboardingSetupSnapshot snapshot = OnboardingSetup::snapshot(m_host);
    auto* badge = new OnboardingCapabilityBadge(snapshot[Feature::proactive].status, language, parent);
    badge->setObjectName(QStringLiteral("onboarding-kib-badge"));
    body->addWidget(badge);
    const OnboardingWorkDetail work = m_host.workDetail();
    // The prepare button is built only in the message case. Its click checks ruviPrepareEnabled
    // again inside change(), so a stale button does nothing but still emits changed.
    auto prepareButton = [&] {
        auto* prepare = new QPushButton(OnboardingDetailRules::ruviPrepareTitle(m_host), parent);
        prepare->setObjectName(QStringLiteral("onboarding-ruvi-prepare"));
        prepare->setEnabled(OnboardingDetailRules::ruviPrepareEnabled(m_host));
        connect(prepare, &QPushButton::clicked, this, [this] {
            change([this] {
                if (OnboardingDetailRules::ruviPrepareEnabled(m_host))
                    m_host.prepareRuvi();
            });
        });
        body->addWidget(prepare, 0, Qt::AlignLeft);
    };
    switch (OnboardingDetailRules::ruviBlock(m_host)) {
    case OnboardingDetailRules::RuviBlock::busy: {
        // The bar and line are tagged so updateWork moves the progress and rewrites the busy text
        // without rebuilding the panel.
        body->addWidget(progress(work.ruviProgress, parent, "ruvi"));
        body->addWidget(workNote(OnboardingDetailRules::ruviBusyLine(m_host), parent, "ruviLine"));
        auto* cancel = new QPushButton(t("Cancel preparation", "取消准备", language), parent);
        cancel->setObjectName(QStringLiteral("onboarding-ruvi-cancel"));
        connect(cancel, &QPushButton::clicked, this, [this] { change([this] { m_host.cancelRuviPreparation(); }); });
        body->addWidget(cancel, 0, Qt::AlignLeft);
        break;
    }
    case OnboardingDetailRules::RuviBlock::message:
        body->addWidget(note(L10n::text(work.ruviMessage, language), parent));
        prepareButton();
        break;
    case OnboardingDetailRules::RuviBlock::unsupported:
        // The runtime needs hardware this system does not have.
        body->addWidget(note(t("Not available on this system. Use manual replies on this computer.",
                               "此系统不支持，此电脑可使用手动回答。", language), parent));
        break;
    case OnboardingDetailRules::RuviBlock::size:
        // Shows the runtime's download size from the inventory instead of a button.
        body->addWidget(note(OnboardingDetailRules::ruviSizeLine(m_host.inventory().ruviDownloadBytes, language), parent));
        break;
    }
}

void OnboardingModelsView::cloudKeyDetails(QVBoxLayout* body, QWidget* parent)
{
    // The key itself is entered, tested and removed here, as in Settings: a user who picked
    // the cloud service in the guide has no other place in it to give the key.
    if (m_keyEditor) {
        body->addWidget(m_keyEditor(parent));
        return;
    }
    // Without a factory the panel only reports whether a key is saved; it offers no way to enter,
    // test or remove one.
    const AppLanguage language = m_host.settings().language;
    const bool saved = m_host.inventory().cloudKeyConfigured;
    auto* state = note(saved ? t("An OpenAI key is saved in the system keyring.", "OpenAI 密钥已保存在系统钥匙环中。", language)
                             : t("No OpenAI key is saved yet.", "尚未保存 OpenAI 密钥。", language),
                       parent);
    state->setObjectName(QStringLiteral("onboarding-cloud-key-state"));
    body->addWidget(state);
}

} // namespace cw
