/*
 * Builds the general settings page once and keeps it in step with the settings held by
 * SettingsHost. The constructor creates every control with no text and wires each one to a change
 * function passed to updateSettings; refresh then reads the current settings and rewrites all
 * texts, choices, checked and enabled states in the current language. While refresh sets values it
 * blocks the controls' signals, so showing a setting never writes it back. Combo box and segment
 * positions map to enum values through the fixed lists below, in the same order both ways. The
 * capture permission card is rebuilt whenever the language differs from the one it was built with.
 */
#include "settings/GeneralPage.h"

#include "core/DesktopSession.h"
#include "core/L10n.h"
#include "core/RuviRuntimeStatus.h"
#include "core/ServiceGuide.h"
#include "hotkeys/HotkeyStore.h"
#include "settings/KibSettingsRules.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsRules.h"
#include "settings/SettingsSection.h"
#include "ui/AccessibleText.h"
#include "ui/BlockReplacer.h"
#include "ui/CapturePermissionCard.h"
#include "ui/ColumnSizeHint.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include "ui/SegmentedPicker.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>

namespace cw {

namespace {

// Each list's order is the item order of its control: handlers turn an index into a value with
// value(index, fallback), and refresh turns a value back into an index with indexOf.
const QList<AppLanguage> languages = {AppLanguage::system, AppLanguage::english, AppLanguage::simplifiedChinese,
                                      AppLanguage::traditionalChinese};
const QList<AppBackground> backgrounds = {AppBackground::glass, AppBackground::frosted, AppBackground::white};
const QList<OperatingMode> modes = {OperatingMode::remote, OperatingMode::inPerson};
const QList<ScenarioProfile> scenarios = {ScenarioProfile::interview, ScenarioProfile::meeting,
                                          ScenarioProfile::defense};

// The identifier is for tests; screen readers speak the visible label, which Qt takes from
// the control's own text (or which the page sets where a control has none).
void setAccessible(QWidget* widget, const QString& identifier) { widget->setObjectName(identifier); }

} // namespace

// Controls are created empty; every visible string is set in refresh, so a language change renames
// everything in place instead of rebuilding the page.
GeneralPage::GeneralPage(SettingsHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 4);
    page->setSpacing(22);

    // Header with the two ways back into the guide.
    auto* header = new QHBoxLayout;
    auto* headerText = new QVBoxLayout;
    headerText->setSpacing(5);
    m_headerTitle = settingsstyle::headline(this);
    m_headerSubtitle = settingsstyle::caption(this);
    headerText->addWidget(m_headerTitle);
    headerText->addWidget(m_headerSubtitle);
    header->addLayout(headerText, 1);
    m_guide = new QPushButton(this);
    setAccessible(m_guide, QStringLiteral("settings-open-onboarding"));
    m_tips = new QPushButton(this);
    setAccessible(m_tips, QStringLiteral("settings-overlay-tips"));
    header->addWidget(m_guide);
    header->addWidget(m_tips);
    connect(m_guide, &QPushButton::clicked, this, [this] { m_host.openOnboarding(); });
    connect(m_tips, &QPushButton::clicked, this, [this] { m_host.showOverlayTips(); });
    page->addLayout(header);

    // A generic lambda, so every handler can pass its own change function to updateSettings
    // without naming its type.
    auto update = [this](auto change) { m_host.updateSettings(change); };

    // Language & appearance.
    m_appearance = new SettingsSection(QStringLiteral("paintpalette"), 16, this);
    auto* appearance = m_appearance->content();
    m_languageLabel = new QLabel(this);
    appearance->addWidget(m_languageLabel);
    m_language = new QComboBox(this);
    // As wide as its card: measuring every language's name for a width of its own would load
    // the Chinese faces (and shape their names) as the window opens, in English too.
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_language->setMinimumContentsLength(0);
    setAccessible(m_language, QStringLiteral("interface-language"));
    m_languageLabel->setBuddy(m_language);
    // One empty item per language; refresh gives them their names.
    for (int i = 0; i < languages.size(); ++i)
        m_language->addItem(QString());
    // activated, unlike currentIndexChanged, is sent only for the user's own choice, so refresh
    // setting the index does not write the setting.
    connect(m_language, &QComboBox::activated, this, [update](int index) {
        // For example, index 2 stores simplifiedChinese; an index outside the list stores system.
        update([index](AppSettings& s) { s.language = languages.value(index, AppLanguage::system); });
    });
    appearance->addWidget(m_language);
    m_languageCaption = settingsstyle::caption(this);
    appearance->addWidget(m_languageCaption);
    appearance->addWidget(settingsstyle::divider(this));
    m_backgroundTitle = new QLabel(this);
    appearance->addWidget(m_backgroundTitle);
    auto* segmentsBox = new SegmentedPicker(this);
    setAccessible(segmentsBox, QStringLiteral("window-background"));
    // Names the group its segments belong to.
    m_backgroundTitle->setBuddy(segmentsBox);
    // Segment i stands for backgrounds[i]: idClicked passes that index here, and refresh reaches
    // the same button through button(i).
    for (int i = 0; i < backgrounds.size(); ++i)
        segmentsBox->addSegment(QStringLiteral("window-background-%1").arg(i));
    m_background = segmentsBox->group();
    connect(m_background, &QButtonGroup::idClicked, this, [update](int index) {
        update([index](AppSettings& s) { s.background = backgrounds.value(index, AppBackground::glass); });
    });
    appearance->addWidget(segmentsBox);
    m_backgroundCaption = settingsstyle::caption(this);
    appearance->addWidget(m_backgroundCaption);
    appearance->addWidget(settingsstyle::divider(this));
    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(24);
    // The two text-size columns share their card's width.
    auto* left = new ColumnFilling<QWidget>(this);
    auto* right = new ColumnFilling<QWidget>(this);
    // The flag picks which setting the control writes: true for the transcript size, false for the
    // answer size.
    m_transcriptSize = fontSizeControl(left, QStringLiteral("transcript-font-size"), true);
    m_answerSize = fontSizeControl(right, QStringLiteral("answer-font-size"), false);
    sizes->addWidget(left, 1, Qt::AlignTop);
    sizes->addWidget(right, 1, Qt::AlignTop);
    appearance->addLayout(sizes);
    m_sizesCaption = settingsstyle::caption(this);
    appearance->addWidget(m_sizesCaption);
    page->addWidget(m_appearance);

    // Floating window.
    m_floating = new SettingsSection(QStringLiteral("rectangle.righthalf.inset.filled"), 12, this);
    auto* floating = m_floating->content();
    // Each switch starts without text; refresh labels it and sets its state with its signals
    // blocked.
    m_autoHeight = new TrailingSwitch({}, this);
    setAccessible(m_autoHeight, QStringLiteral("overlay-auto-height"));
    connect(m_autoHeight, &TrailingSwitch::toggled, this,
            [update](bool on) { update([on](AppSettings& s) { s.overlayAutoHeight = on; }); });
    floating->addWidget(m_autoHeight);
    m_autoHeightCaption = settingsstyle::caption(this);
    floating->addWidget(m_autoHeightCaption);
    floating->addWidget(settingsstyle::divider(this));
    m_excludeCapture = new TrailingSwitch({}, this);
    setAccessible(m_excludeCapture, QStringLiteral("exclude-overlay-capture"));
    connect(m_excludeCapture, &TrailingSwitch::toggled, this,
            [update](bool on) { update([on](AppSettings& s) { s.excludeOverlayFromCapture = on; }); });
    floating->addWidget(m_excludeCapture);
    m_excludeCaption = settingsstyle::caption(this);
    floating->addWidget(m_excludeCaption);
    // Drawn in the warning colour; whether it shows is decided in refresh.
    m_captureWarning = settingsstyle::caption(this);
    setAccessible(m_captureWarning, QStringLiteral("capture-warning"));
    {
        QPalette palette = m_captureWarning->palette();
        palette.setColor(QPalette::WindowText, Theme::warningText(false));
        m_captureWarning->setPalette(palette);
    }
    floating->addWidget(m_captureWarning);
    floating->addWidget(settingsstyle::divider(this));
    m_edgeHide = new TrailingSwitch({}, this);
    setAccessible(m_edgeHide, QStringLiteral("overlay-edge-hide"));
    connect(m_edgeHide, &TrailingSwitch::toggled, this,
            [update](bool on) { update([on](AppSettings& s) { s.overlayEdgeHide = on; }); });
    floating->addWidget(m_edgeHide);
    m_edgeHideCaption = settingsstyle::caption(this);
    floating->addWidget(m_edgeHideCaption);
    page->addWidget(m_floating);

    // System tray.
    m_tray = new SettingsSection(QStringLiteral("menubar.rectangle"), 12, this);
    m_showTray = new TrailingSwitch({}, this);
    setAccessible(m_showTray, QStringLiteral("show-menu-bar-icon"));
    connect(m_showTray, &TrailingSwitch::toggled, this,
            [update](bool on) { update([on](AppSettings& s) { s.showMenuBarIcon = on; }); });
    m_tray->content()->addWidget(m_showTray);
    m_trayCaption = settingsstyle::caption(this);
    setAccessible(m_trayCaption, QStringLiteral("tray-caption"));
    m_tray->content()->addWidget(m_trayCaption);
    page->addWidget(m_tray);

    // Conversation.
    m_conversation = new SettingsSection(QStringLiteral("waveform"), 14, this);
    auto* conversation = m_conversation->content();
    // Builds a title, a combo box holding count empty items, and a caption, handing the widgets
    // back through the reference parameters; the title is the box's buddy.
    auto picker = [this, conversation](QLabel*& title, QComboBox*& box, QLabel*& caption, const QString& id,
                                       int count) {
        auto* row = new QHBoxLayout;
        title = new QLabel(this);
        box = new QComboBox(this);
        setAccessible(box, id);
        title->setBuddy(box); // what names the box to a screen reader
        for (int i = 0; i < count; ++i)
            box->addItem(QString());
        row->addWidget(title);
        row->addStretch();
        row->addWidget(box);
        conversation->addLayout(row);
        caption = settingsstyle::caption(this);
        conversation->addWidget(caption);
    };
    picker(m_modeTitle, m_mode, m_modeCaption, QStringLiteral("operating-mode"), modes.size());
    picker(m_scenarioTitle, m_scenario, m_scenarioCaption, QStringLiteral("scenario"), scenarios.size());
    // Same mapping as the language box: a position in modes or scenarios becomes the setting, with
    // remote or interview for an index outside the list.
    connect(m_mode, &QComboBox::activated, this, [update](int index) {
        update([index](AppSettings& s) { s.mode = modes.value(index, OperatingMode::remote); });
    });
    connect(m_scenario, &QComboBox::activated, this, [update](int index) {
        update([index](AppSettings& s) { s.scenario = scenarios.value(index, ScenarioProfile::interview); });
    });
    m_stopListening = settingsstyle::caption(this);
    setAccessible(m_stopListening, QStringLiteral("stop-listening-note"));
    conversation->addWidget(m_stopListening);
    m_automatic = new TrailingSwitch({}, this);
    setAccessible(m_automatic, QStringLiteral("automatic-suggestions"));
    connect(m_automatic, &TrailingSwitch::toggled, this,
            [update](bool on) { update([on](AppSettings& s) { s.automaticSuggestions = on; }); });
    conversation->addWidget(m_automatic);
    m_automaticUnavailable = settingsstyle::caption(this);
    setAccessible(m_automaticUnavailable, QStringLiteral("automatic-suggestions-unavailable"));
    conversation->addWidget(m_automaticUnavailable);
    m_answerTriggers = new QPushButton(this);
    setAccessible(m_answerTriggers, QStringLiteral("view-answer-triggers"));
    // The callback is optional; with none set, the button does nothing.
    connect(m_answerTriggers, &QPushButton::clicked, this, [this] {
        if (onShowAnswerTriggers)
            onShowAnswerTriggers();
    });
    conversation->addWidget(m_answerTriggers, 0, Qt::AlignLeft);
    page->addWidget(m_conversation);

    // Conversation tools.
    m_tools = new SettingsSection(QStringLiteral("list.bullet.rectangle"), 12, this);
    auto* tools = m_tools->content();
    m_recap = new TrailingSwitch({}, this);
    setAccessible(m_recap, QStringLiteral("enable-recap"));
    connect(m_recap, &TrailingSwitch::toggled, this,
            [update](bool on) { update([on](AppSettings& s) { s.recapEnabled = on; }); });
    tools->addWidget(m_recap);
    m_recapCaption = settingsstyle::caption(this);
    tools->addWidget(m_recapCaption);
    tools->addWidget(settingsstyle::divider(this));
    m_followUp = new TrailingSwitch({}, this);
    setAccessible(m_followUp, QStringLiteral("enable-follow-up"));
    connect(m_followUp, &TrailingSwitch::toggled, this,
            [update](bool on) { update([on](AppSettings& s) { s.followUpEnabled = on; }); });
    tools->addWidget(m_followUp);
    m_followUpCaption = settingsstyle::caption(this);
    m_followUpCaption->setTextFormat(Qt::MarkdownText);
    tools->addWidget(m_followUpCaption);
    m_toolsNote = settingsstyle::caption(this);
    tools->addWidget(m_toolsNote);
    page->addWidget(m_tools);
    // Kept so refresh can append the capture permission card to the end of the page.
    m_page = page;
    // Every on/off row of the page sits in a card's column.
    for (TrailingSwitch* row : findChildren<TrailingSwitch*>())
        row->setFillsColumn(true);

    // Host changes go to a RefreshWhenShown helper made for this page with refresh as its
    // callback; the call below fills every text and value once at build time.
    connect(&host, &SettingsHost::changed, new RefreshWhenShown(this, [this] { refresh(); }), &RefreshWhenShown::changed);
    refresh();
}

// Builds one text-size block (title, value text, stepper, slider and a preview line) in the given
// column widget; the stepper and the slider write the same setting.
GeneralPage::FontSizeControl GeneralPage::fontSizeControl(QWidget* parent, const QString& identifier,
                                                         bool transcript)
{
    FontSizeControl control;
    auto* column = new QVBoxLayout(parent);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    control.title = new QLabel(parent);
    control.value = settingsstyle::caption(parent, false);
    control.stepper = new QSpinBox(parent);
    // The stepper and the slider share the settingsrules bounds, truncated to whole points.
    control.stepper->setRange(int(settingsrules::minimumFontSize), int(settingsrules::maximumFontSize));
    control.stepper->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccessible(control.stepper, identifier);
    row->addWidget(control.title);
    row->addStretch();
    row->addWidget(control.value);
    row->addWidget(control.stepper);
    column->addLayout(row);
    control.slider = new QSlider(Qt::Horizontal, parent);
    control.slider->setRange(int(settingsrules::minimumFontSize), int(settingsrules::maximumFontSize));
    setAccessible(control.slider, identifier + QStringLiteral("-slider"));
    column->addWidget(control.slider);
    auto* preview = new MeasuredLabel(parent);
    preview->setWordWrap(true);
    preview->setFillsColumn(true);
    control.preview = preview;
    column->addWidget(control.preview);
    // Each value is clamped by settingsrules before it is stored as a double in the size that
    // transcript picks.
    auto write = [this, transcript](int value) {
        const double size = settingsrules::clampFontSize(value);
        m_host.updateSettings([&](AppSettings& s) { (transcript ? s.transcriptFontSize : s.answerFontSize) = size; });
    };
    // The two controls are not linked to each other: each writes the setting, and refresh sets
    // both from the stored size.
    connect(control.stepper, &QSpinBox::valueChanged, this, write);
    connect(control.slider, &QSlider::valueChanged, this, write);
    return control;
}

// The height comes from columnSizeHint applied to this page.
QSize GeneralPage::sizeHint() const { return columnSizeHint(*this); }

void GeneralPage::refresh()
{
    // A copy, so each read below sees the same settings even if the host changes them during the
    // pass.
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    // tr looks the English text up in the L10n table; pair chooses between an English and a
    // Chinese text written here, through ServiceGuide::text.
    auto tr = [language](const char* english) { return L10n::text(QString::fromUtf8(english), language); };
    auto pair = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };

    m_headerTitle->setText(pair("Getting started", "新用户引导"));
    m_headerSubtitle->setText(pair("Review language, models, services, and permissions. Your existing setup is kept.",
                                   "查看语言、模型、服务和权限，保留已有配置。"));
    m_guide->setText(pair("Open guide", "打开引导"));
    m_tips->setText(pair("Show floating window tips", "悬浮窗操作提示"));

    m_appearance->setTitle(tr("Language & appearance"));
    m_languageLabel->setText(tr("Interface language"));
    AccessibleText::setName(m_language, m_languageLabel->text());
    {
        const QSignalBlocker block(m_language);
        m_language->setItemText(0, tr("Follow system"));
        m_language->setItemText(1, QStringLiteral("English"));
        m_language->setItemText(2, QStringLiteral("简体中文"));
        m_language->setItemText(3, QStringLiteral("繁體中文"));
        // If the setting's language were not in the list, indexOf gives -1 and the box shows no
        // choice.
        m_language->setCurrentIndex(int(languages.indexOf(language)));
    }
    m_languageCaption->setText(tr("Changes apply immediately. Set the answer language separately in the floating panel."));
    m_backgroundTitle->setText(tr("Floating window background"));
    const QStringList backgroundNames = {tr("Translucent glass"), tr("Soft frosted"), tr("Solid white")};
    for (int i = 0; i < backgrounds.size(); ++i) {
        m_background->button(i)->setText(backgroundNames[i]);
        // Exactly the segment whose background equals the setting is checked.
        m_background->button(i)->setChecked(backgrounds[i] == settings.background);
    }
    m_backgroundCaption->setText(settingsrules::backgroundCaption(settings.background, language));

    // Both controls are blocked so showing the size writes nothing. They get the size truncated to
    // a whole number, while the value text and the preview font use it exactly: 14.5 shows 14 on
    // the stepper and a 14.5-point preview.
    auto showSize = [](FontSizeControl& control, const QString& title, const QString& preview, double value) {
        const QSignalBlocker a(control.stepper);
        const QSignalBlocker b(control.slider);
        control.title->setText(title);
        control.value->setText(settingsrules::fontSizeText(value));
        control.stepper->setValue(int(value));
        control.slider->setValue(int(value));
        AccessibleText::setName(control.stepper, title);
        AccessibleText::setName(control.slider, title);
        control.preview->setText(preview);
        QFont font = control.preview->font();
        font.setPointSizeF(value);
        control.preview->setFont(font);
    };
    showSize(m_transcriptSize, pair("Transcript text", "流式识别区字号"),
             pair("What was your role in this project?", "你在这个项目中具体负责什么？"), settings.transcriptFontSize);
    showSize(m_answerSize, pair("Answer text", "回答区字号"),
             pair("I would start with the goal, then explain the approach.", "我会先说明目标，再介绍具体的方法。"),
             settings.answerFontSize);
    m_sizesCaption->setText(
        pair("Text sizes are independent and take effect immediately. The window reflows; longer content scrolls.",
             "两处字号独立保存、即时生效；窗口会重新排版，较长的内容可滚动阅读。"));

    // The signal blocker keeps toggled from firing, so setting the checked state here stores
    // nothing.
    auto setSwitch = [](TrailingSwitch* control, const QString& text, bool on) {
        const QSignalBlocker block(control);
        control->setText(text);
        control->setChecked(on);
    };
    m_floating->setTitle(tr("Floating window"));
    setSwitch(m_autoHeight, pair("Automatically fit answer height", "回答区自动伸缩"), settings.overlayAutoHeight);
    m_autoHeightCaption->setText(pair(
        "Fit the window to answer content; longer conversations scroll. The voice and input areas stay fixed. Drag "
        "vertically to use a manual height.",
        "窗口随回答内容伸缩，长会话独立滚动；语音区和输入区保持固定。手动拖动高度后改为手动尺寸。"));
    setSwitch(m_excludeCapture, tr("Try to hide the floating window from meeting screen sharing and recording"),
              settings.excludeOverlayFromCapture);
    m_excludeCaption->setText(
        tr("Keep suggestions visible on your screen and exclude the floating window from capture where the desktop "
           "allows it. Settings and setup remain visible in shared content. Verify the result from another "
           "participant before use."));
    m_captureWarning->setText(QStringLiteral("⚠ ")
                              + pair("Capture protection is unavailable on this system. The floating window may be "
                                     "recorded.",
                                     "当前系统未能启用录制保护，悬浮窗可能被录入。"));
    // settingsrules decides from the settings whether protection is missing and the warning shows.
    m_captureWarning->setVisible(settingsrules::captureWarningVisible(settings));
    // Where the desktop cannot dock, the caption says why; docking still switched on there can
    // be switched off (the floating window then stops saying it cannot dock), never on.
    const QString dockingUnavailable =
        DesktopSession::dockingUnavailableText(DesktopSession::isWayland(QGuiApplication::platformName()));
    setSwitch(m_edgeHide, pair("Automatically dock to edge", "自动贴边"), settings.overlayEdgeHide);
    // For example, where docking is unavailable and the setting is off, the switch is disabled;
    // where the setting is still on, it stays enabled so the user can turn it off.
    m_edgeHide->setEnabled(dockingUnavailable.isEmpty() || settings.overlayEdgeHide);
    m_edgeHideCaption->setText(
        (dockingUnavailable.isEmpty()
             ? pair("When enabled, the window tucks into the right edge and appears on hover. Turn off to drag its "
                    "header anywhere on your desktop.",
                    "开启后，悬浮窗自动贴靠右侧边缘，悬停时展开。关闭后，可拖动窗口顶部到桌面任意位置。")
             : L10n::text(dockingUnavailable, language))
        + (usesChinese(language) ? QString() : QStringLiteral(" "))
        + tr("Some window managers keep a focused full-screen window above the floating window."));

    m_tray->setTitle(tr("System tray"));
    setSwitch(m_showTray, tr("Show Cuewright in the system tray"), settings.showMenuBarIcon);
    m_trayCaption->setText(settingsrules::trayCaption(m_host.hotkeys().toggleOverlay(), language));

    m_conversation->setTitle(tr("Conversation"));
    // settingsrules decides from whether listening is running or changing state; when the pickers
    // are locked, the stop-listening note below is shown instead.
    const bool pickers = settingsrules::conversationPickersEnabled(m_host.isRunning(), m_host.isTransitioning());
    m_modeTitle->setText(tr("Operating mode"));
    m_scenarioTitle->setText(tr("Scenario"));
    {
        const QSignalBlocker a(m_mode);
        const QSignalBlocker b(m_scenario);
        m_mode->setItemText(0, tr("Remote Meeting"));
        m_mode->setItemText(1, tr("In-Person / Defense"));
        m_mode->setCurrentIndex(int(modes.indexOf(settings.mode)));
        m_scenario->setItemText(0, tr("Interview"));
        m_scenario->setItemText(1, tr("Meeting"));
        m_scenario->setItemText(2, tr("Academic Defense"));
        m_scenario->setCurrentIndex(int(scenarios.indexOf(settings.scenario)));
    }
    m_mode->setEnabled(pickers);
    m_scenario->setEnabled(pickers);
    m_modeCaption->setText(pair(
        "Remote Meeting separates system audio (Them) from your microphone (You); In-Person uses one room "
        "microphone, without speaker diarization.",
        "远程会议：系统音频标为对方、麦克风标为我；现场/答辩：仅用房间麦克风，不区分具体说话人。"));
    m_scenarioCaption->setText(pair(
        "Interview: personal experience and talking points. Meeting: decisions and next actions. Defense: methods, "
        "evidence and limitations. These change answer instructions, not ASR accuracy.",
        "面试：个人经历与表达要点；会议：决策与后续行动；答辩：方法、证据与局限。场景改变回答提示词，不改变语音识别准确率。"));
    m_stopListening->setText(tr("Stop listening to change mode or scenario."));
    m_stopListening->setVisible(!pickers);
    // Where this computer cannot detect questions, the switch shows what is in force: off.
    const bool automaticAvailable = kibsettings::automaticAvailable(m_host.ruviStatus().state, settings.listeningService);
    // Only the display is forced off: the signals are blocked, so the stored automaticSuggestions
    // value stays as it was.
    setSwitch(m_automatic, tr("Automatic suggestions for meaningful questions"),
              settings.automaticSuggestions && automaticAvailable);
    m_automatic->setEnabled(automaticAvailable);
    // The reason text is set even when hidden, and shows only while automatic answers are
    // unavailable.
    m_automaticUnavailable->setText(automaticAnswersUnavailableReason(settings.language));
    m_automaticUnavailable->setVisible(!automaticAvailable);
    m_answerTriggers->setText(pair("View real-time answer triggers", "查看实时回答触发"));

    m_tools->setTitle(tr("Conversation tools"));
    setSwitch(m_recap, tr("Recap"), settings.recapEnabled);
    m_recapCaption->setText(tr(
        "Summarize recent topics, decisions and unresolved questions, including action items and owners when "
        "mentioned."));
    setSwitch(m_followUp, tr("Follow-up"), settings.followUpEnabled);
    m_followUpCaption->setText(tr("Suggest **one question you can ask next** to clarify information or explore the "
                                  "topic, phrased naturally to say aloud."));
    m_toolsNote->setText(tr("Turning a tool off hides its button and disables its shortcut."));

    // The card takes its language when built, so a new language builds it again.
    if (!m_capturePermission || m_capturePermissionLanguage != language) {
        auto* card = new CapturePermissionCard(language, this);
        card->setFillsColumn(true);
        // The first card is appended to the page's layout; every later card goes through
        // BlockReplacer together with the card it succeeds, which on the first pass is null.
        QWidget* previous = std::exchange(m_capturePermission, card);
        m_capturePermissionLanguage = language;
        if (!previous)
            m_page->addWidget(m_capturePermission);
        BlockReplacer::replace(previous, m_capturePermission);
    }
}

} // namespace cw
