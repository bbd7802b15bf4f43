/*
 * Builds the answer-trigger settings page as three cards: automatic answers and sensitivity, local
 * model management, and the consecutive-question policy. Every control either writes one field
 * through m_host.updateSettings or calls one host model action; none changes its own display. The
 * host's changed signal reaches refresh through a RefreshWhenShown object. Refresh then re-reads
 * the settings and runtime snapshot and rewrites every text, check state, enabled state and
 * visibility from the kibsettings rules. Signal blockers around those writes keep a refresh from
 * echoing back into the settings. The detection test section sees the host only through the
 * HostDetection adapter.
 */
#include "settings/KibSettingsView.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "settings/DetectionTestSection.h"
#include "settings/KibSensitivity.h"
#include "settings/KibSettingsRules.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsSection.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/PlainText.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include "ui/SegmentedPicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace cw {

namespace {

// A policy's index here is both its segment's button id and the value stored on click, so the
// order must match the segments added in the constructor.
const QList<ContinuousQuestionPolicy> policies = {ContinuousQuestionPolicy::fast, ContinuousQuestionPolicy::smart,
                                                  ContinuousQuestionPolicy::complete};

// The identifier is for tests; screen readers speak the visible label, which Qt takes from
// the control's own text (or which the page sets where a control has none).
void setAccessible(QWidget* widget, const QString& identifier) { widget->setObjectName(identifier); }

// Sets both roles so the same call colours a label's text and a button's text.
void setColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// One of the view's three cards: a faint rounded fill around a column of controls.
class Card : public QFrame {
public:
    // The frame owns this vertical layout, which column() later casts back to.
    explicit Card(QWidget* parent) : QFrame(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(8);
    }
    // The static_cast is valid only because the constructor installed a QVBoxLayout.
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    // The fill is drawn after the frame's own painting, on top of it.
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        paintCardFill(this, 0.035, 12);
    }
};

// The detection test's view of the settings host.
class HostDetection final : public DetectionTestHost {
public:
    // Forwards every host change as this adapter's changed signal, so the test section updates
    // when settings or runtime status change.
    explicit HostDetection(SettingsHost& host) : m_host(host)
    {
        connect(&host, &SettingsHost::changed, this, &DetectionTestHost::changed);
    }

    AppLanguage language() const override { return m_host.settings().language; }
    double threshold() const override { return m_host.settings().ruviThreshold; }
    bool isTesting() const override { return m_host.isTestingRuvi(); }
    // Uses the same lock rule as the view's own isLocked, so the test and the model buttons agree
    // on when they are blocked.
    bool isLocked() const override
    {
        return kibsettings::locked(m_host.isRunning(), m_host.isTransitioning(), m_host.isTestingRuvi());
    }
    bool runtimeBusy() const override { return m_host.ruviStatus().busy(); }
    bool runtimeInstalled() const override { return m_host.ruviStatus().installed; }
    // Ownership of the returned run passes to the caller; the done callback is moved through
    // unchanged.
    std::unique_ptr<DetectionTestRun> startTest(const QString& text, Done done) override
    {
        return m_host.testRuviTrigger(text, std::move(done));
    }

private:
    SettingsHost& m_host;
};

} // namespace

// m_testHost is created in the initialiser list, before any widget, because the test section below
// keeps a reference to it.
KibSettingsView::KibSettingsView(SettingsHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_testHost(std::make_unique<HostDetection>(host))
{
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);

    // Automatic answers and how readily they start.
    auto* first = new Card(this);
    auto* column = first->column();
    // Starts with no text; refresh sets the localised label.
    m_enabled = new TrailingSwitch({}, first);
    setAccessible(m_enabled, QStringLiteral("kib-enabled"));
    QFont heading = m_enabled->label()->font();
    heading.setBold(true);
    m_enabled->label()->setFont(heading);
    // The toggle only writes the setting. The checked state shown afterwards comes from refresh.
    connect(m_enabled, &TrailingSwitch::toggled, this,
            [this](bool on) { m_host.updateSettings([on](AppSettings& s) { s.automaticSuggestions = on; }); });
    column->addWidget(m_enabled);
    m_summary = settingsstyle::caption(first);
    column->addWidget(m_summary);
    // Two status lines are created, here and in the model card, and refresh fills both with the
    // same title, symbol and colour.
    m_status = statusLine(first, QStringLiteral("ruvi-runtime-status"));
    column->addWidget(m_status.box, 0, Qt::AlignLeft);
    m_cloudNote = settingsstyle::caption(first);
    setAccessible(m_cloudNote, QStringLiteral("ruvi-cloud-note"));
    column->addWidget(m_cloudNote);
    column->addSpacing(2);
    column->addWidget(settingsstyle::divider(first));
    column->addSpacing(2);
    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(8);
    m_sensitivityTitle = new QLabel(first);
    QFont medium = m_sensitivityTitle->font();
    medium.setWeight(QFont::Medium);
    m_sensitivityTitle->setFont(medium);
    levelRow->addWidget(m_sensitivityTitle);
    m_level = new QLabel(first);
    setAccessible(m_level, QStringLiteral("ruvi-sensitivity-level"));
    QFont semibold = m_level->font();
    semibold.setWeight(QFont::DemiBold);
    m_level->setFont(semibold);
    setColor(m_level, Theme::accentText(false));
    levelRow->addWidget(m_level);
    levelRow->addStretch();
    m_reset = new QPushButton(first);
    setAccessible(m_reset, QStringLiteral("ruvi-reset-threshold"));
    // Writes the recommended threshold; the following refresh disables this button because the
    // stored value now equals it.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        m_host.updateSettings([](AppSettings& s) { s.ruviThreshold = kibsensitivity::recommendedThreshold; });
    });
    levelRow->addWidget(m_reset);
    column->addLayout(levelRow);
    m_slider = new QSlider(Qt::Horizontal, first);
    m_slider->setObjectName(QStringLiteral("ruvi-threshold"));
    // The range 0 to 4 matches the five stops thresholdForStop accepts, so dragging normally
    // yields a threshold.
    m_slider->setRange(0, 4);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    // A stop that gives no threshold is ignored. Writes from refresh are blocked before they reach
    // this handler.
    connect(m_slider, &QSlider::valueChanged, this, [this](int stop) {
        if (const std::optional<double> threshold = kibsettings::thresholdForStop(stop))
            m_host.updateSettings([value = *threshold](AppSettings& s) { s.ruviThreshold = value; });
    });
    column->addWidget(m_slider);
    auto* ends = new QHBoxLayout;
    m_fewer = settingsstyle::caption(first, false);
    m_more = settingsstyle::caption(first, false);
    ends->addWidget(m_fewer);
    ends->addStretch();
    ends->addWidget(m_more);
    column->addLayout(ends);
    body->addWidget(first);

    // The local model.
    auto* second = new Card(this);
    column = second->column();
    auto* titleRow = new QHBoxLayout;
    m_modelTitle = settingsstyle::headline(second);
    titleRow->addWidget(m_modelTitle);
    titleRow->addStretch();
    m_installStatus = statusLine(second, QStringLiteral("ruvi-install-status"));
    titleRow->addWidget(m_installStatus.box);
    column->addLayout(titleRow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_primary = new QPushButton(second);
    setAccessible(m_primary, QStringLiteral("install-ruvi"));
    // One button covers download, load and both retries; refresh sets its title from
    // modelActionTitle.
    connect(m_primary, &QPushButton::clicked, this, [this] { m_host.prepareRuvi(); });
    m_check = new QPushButton(second);
    setAccessible(m_check, QStringLiteral("check-ruvi"));
    connect(m_check, &QPushButton::clicked, this, [this] { m_host.checkRuvi(); });
    m_cancel = new QPushButton(second);
    setAccessible(m_cancel, QStringLiteral("cancel-ruvi"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_host.cancelRuvi(); });
    m_delete = new QPushButton(second);
    setAccessible(m_delete, QStringLiteral("remove-ruvi"));
    {
        // Red only while it can be pressed; disabled it looks like the other buttons.
        QPalette palette = m_delete->palette();
        // Only the Active and Inactive groups turn red; the Disabled group keeps the default
        // colour.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, QPalette::ButtonText, Theme::failure());
        m_delete->setPalette(palette);
    }
    connect(m_delete, &QPushButton::clicked, this, &KibSettingsView::confirmRemoval);
    buttons->addWidget(m_primary);
    buttons->addWidget(m_check);
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
    m_progress = new QProgressBar(second);
    m_progress->setObjectName(QStringLiteral("ruvi-progress"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(8);
    column->addWidget(m_progress);
    m_transferStatus = settingsstyle::caption(second);
    m_transferStatus->setObjectName(QStringLiteral("ruvi-transfer-status"));
    // The digits font is a third larger than the caption's; for example, a 9-point caption gives
    // 12-point digits.
    m_transferStatus->setFont(Fonts::digits(m_transferStatus->font().pointSizeF() * 4 / 3, QFont::Normal));
    column->addWidget(m_transferStatus);
    m_failedNote = settingsstyle::caption(second);
    m_failedNote->setObjectName(QStringLiteral("ruvi-failed-note"));
    setColor(m_failedNote, Theme::failureText(false));
    column->addWidget(m_failedNote);
    m_listeningNote = settingsstyle::caption(second);
    m_listeningNote->setObjectName(QStringLiteral("ruvi-listening-note"));
    column->addWidget(m_listeningNote);
    m_testToggle = new QToolButton(second);
    setAccessible(m_testToggle, QStringLiteral("ruvi-test-section"));
    m_testToggle->setCheckable(true);
    m_testToggle->setAutoRaise(true);
    m_testToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_testToggle->setArrowType(Qt::RightArrow);
    column->addWidget(m_testToggle, 0, Qt::AlignLeft);
    // The section starts hidden and is shown only while the toggle below is checked.
    m_test = new DetectionTestSection(*m_testHost, second);
    m_test->setVisible(false);
    column->addWidget(m_test);
    // The arrow points down while the section is open and right while it is closed.
    connect(m_testToggle, &QToolButton::toggled, this, [this](bool open) {
        m_testToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_test->setVisible(open);
    });
    body->addWidget(second);

    // Consecutive questions.
    auto* third = new Card(this);
    column = third->column();
    m_policyTitle = settingsstyle::headline(third);
    column->addWidget(m_policyTitle);
    auto* segmentsBox = new SegmentedPicker(third);
    setAccessible(segmentsBox, QStringLiteral("continuous-question-policy"));
    // Names the group its segments belong to.
    m_policyTitle->setBuddy(segmentsBox);
    // Segments are added in the order of policies. Refresh and the idClicked handler both treat a
    // button's id as its index in that list.
    for (int i = 0; i < policies.size(); ++i)
        segmentsBox->addSegment(QStringLiteral("continuous-question-policy-") + rawValue(policies[i]));
    m_policy = segmentsBox->group();
    // An id outside the list stores smart rather than failing.
    connect(m_policy, &QButtonGroup::idClicked, this, [this](int index) {
        m_host.updateSettings([index](AppSettings& s) {
            s.continuousQuestionPolicy = policies.value(index, ContinuousQuestionPolicy::smart);
        });
    });
    column->addWidget(segmentsBox);
    m_policyDescription = settingsstyle::caption(third);
    setAccessible(m_policyDescription, QStringLiteral("continuous-question-description"));
    column->addWidget(m_policyDescription);
    auto* historyRow = new QHBoxLayout;
    historyRow->setSpacing(6);
    m_historyIcon = new QLabel(third);
    m_historyIcon->setPixmap(Icons::tinted(QStringLiteral("clock.arrow.circlepath"), 12,
                                           Theme::textSecondary(false), devicePixelRatioF()));
    historyRow->addWidget(m_historyIcon, 0, Qt::AlignTop);
    m_historyNote = settingsstyle::caption(third);
    historyRow->addWidget(m_historyNote, 1);
    column->addLayout(historyRow);
    body->addWidget(third);
    body->addStretch();

    // Routes host changes through a RefreshWhenShown object built with this view and the refresh
    // callback, instead of calling refresh directly.
    connect(&host, &SettingsHost::changed, new RefreshWhenShown(this, [this] { refresh(); }), &RefreshWhenShown::changed);
    // The constructor set no texts or states, so this first refresh fills every control.
    refresh();
}

KibSettingsView::~KibSettingsView()
{
    // The test section cancels its run through the test host, which goes first otherwise.
    delete m_test;
}

// Groups an icon and a caption in one row. The identifier goes on the caption, which holds the
// changing status text.
KibSettingsView::StatusLine KibSettingsView::statusLine(QWidget* parent, const QString& identifier)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    StatusLine line;
    line.box = box;
    line.icon = new QLabel(box);
    line.text = settingsstyle::caption(box, false);
    setAccessible(line.text, identifier);
    row->addWidget(line.icon);
    row->addWidget(line.text);
    return line;
}

bool KibSettingsView::isLocked() const
{
    // Listening, a listening transition or a running detection test each lock the model actions.
    return kibsettings::locked(m_host.isRunning(), m_host.isTransitioning(), m_host.isTestingRuvi());
}

void KibSettingsView::confirmRemoval()
{
    // m_confirmation is a QPointer that clears itself when the dialog deletes itself on close, so
    // a second click while the question is open does nothing.
    if (m_confirmation)
        return;
    const AppLanguage language = m_host.settings().language;
    auto pair = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };
    auto* dialog = new QMessageBox(this);
    dialog->setObjectName(QStringLiteral("ruvi-remove-confirmation"));
    // The dialog frees itself when closed; the view keeps no owning pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setText(pair("Delete Ruvi model, runtime and download cache?", "删除 Ruvi 模型、运行环境和下载缓存？"));
    dialog->setInformativeText(pair("You will need to download again. Settings and knowledge documents are retained.",
                                    "下次使用需要重新下载；保留设置与知识库资料。"));
    QPushButton* remove = dialog->addButton(pair("Delete", "删除"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("ruvi-remove-confirm"));
    QPushButton* cancel = dialog->addButton(pair("Cancel", "取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ruvi-remove-cancel"));
    // Cancel is the default so pressing Enter does not delete the files.
    dialog->setDefaultButton(cancel);
    // The handler compares with the Delete button captured at creation. Any other button, and a
    // locked state, leave the files alone.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* button) {
        // Listening or a test may have started while the question was open.
        if (button == remove && !isLocked())
            m_host.removeRuviFiles();
    });
    m_confirmation = dialog;
    // open() returns at once; removal happens later, in the buttonClicked handler.
    dialog->open();
}

void KibSettingsView::refresh()
{
    // Settings and runtime status are copied once, so every control in this pass reflects the same
    // moment.
    const AppSettings settings = m_host.settings();
    const AppLanguage language = settings.language;
    auto pair = [language](const char* english, const char* chinese) {
        return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
    };
    const KibRuntimeSnapshot runtime = m_host.ruviStatus();
    const bool testing = m_host.isTestingRuvi();
    // Counts a transition as listening for the note. Running uses isRunning alone, because it
    // describes the model actually scoring speech.
    const bool listening = m_host.isRunning() || m_host.isTransitioning();
    const bool locked = isLocked();
    const bool running =
        kibsettings::running(runtime.state, m_host.isRunning(), settings.automaticSuggestions, settings.listeningService);
    const kibsettings::StatusLine status = kibsettings::status(runtime.state, running, language);
    // Writes the same status into both status lines.
    for (const StatusLine& line : {m_status, m_installStatus}) {
        line.text->setText(status.title);
        setColor(line.text, status.color);
        line.icon->setPixmap(Icons::tinted(status.icon, 12, status.color, devicePixelRatioF()));
    }

    const bool available = kibsettings::automaticAvailable(runtime.state, settings.listeningService);
    {
        // Without the blocker, setChecked would emit toggled and write automaticSuggestions. When
        // automatic answers are unavailable, that would overwrite the stored choice with off.
        const QSignalBlocker block(m_enabled);
        m_enabled->setText(L10n::text(QStringLiteral("Kib Mode"), language));
        m_enabled->setChecked(settings.automaticSuggestions && available);
    }
    // Only testing and unavailability disable the switch; listening does not.
    m_enabled->setEnabled(!testing && available);
    m_summary->setText(pair("Recognize when a response is needed and automatically generate answers.",
                            "判断此时是否需要回应，自动生成回答。"));
    m_cloudNote->setText(pair("GPT-Live-1 handles triggering; Ruvi sensitivity applies to local speech engines.",
                              "当前由 GPT-Live-1 触发；Ruvi 灵敏度用于本地语音引擎。"));
    // The note shows only for the openAI service, which triggers answers itself.
    m_cloudNote->setVisible(settings.listeningService == ListeningService::openAI);

    const QString sensitivity = pair("Trigger sensitivity", "触发灵敏度");
    // The level name comes from the stop nearest the stored threshold, so a threshold between
    // stops still names a level.
    const QString level =
        kibsensitivity::title(kibsensitivity::nearest(settings.ruviThreshold), language);
    m_sensitivityTitle->setText(sensitivity);
    m_level->setText(level);
    m_reset->setText(pair("Restore recommended", "恢复推荐值"));
    // Uses an exact comparison, so any threshold other than the recommended value enables the
    // button.
    m_reset->setEnabled(!testing && settings.ruviThreshold != kibsensitivity::recommendedThreshold);
    {
        // Without the blocker, setValue would emit valueChanged and store the stop's threshold,
        // replacing a stored threshold that lies between stops.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(kibsettings::sliderStop(settings.ruviThreshold));
    }
    m_slider->setEnabled(!testing);
    m_slider->setAccessibleName(sensitivity);
    m_slider->setAccessibleDescription(level);
    m_fewer->setText(pair("Fewer false triggers", "减少误触发"));
    m_more->setText(pair("More responses", "更多响应"));

    m_modelTitle->setText(pair("Local model management", "本地模型管理"));
    m_primary->setText(kibsettings::modelActionTitle(runtime, language));
    m_primary->setEnabled(kibsettings::primaryEnabled(runtime, locked));
    m_check->setText(pair("Check model", "检测模型"));
    m_check->setEnabled(kibsettings::checkEnabled(runtime, locked));
    m_cancel->setText(pair("Cancel", "取消"));
    // Cancel, the progress bar and the transfer text are shown only while the runtime is
    // installing or loading.
    m_cancel->setVisible(runtime.busy());
    m_delete->setText(pair("Delete…", "删除…"));
    m_delete->setEnabled(kibsettings::deleteEnabled(runtime, locked));
    m_progress->setVisible(runtime.busy());
    // Fractions are mapped onto 0 to 1000 after clamping. For example, 0.4237 becomes 423 and 1.2
    // becomes 1000. With no fraction, a 0 to 0 range makes QProgressBar show a busy indicator.
    if (const std::optional<double> fraction = kibsettings::progressValue(runtime)) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::clamp(*fraction, 0.0, 1.0) * 1000));
    } else {
        m_progress->setRange(0, 0);
    }
    m_transferStatus->setText(runtime.transferStatus);
    // The transfer text is shown only while busy and only when it is not empty.
    m_transferStatus->setVisible(runtime.busy() && !runtime.transferStatus.isEmpty());
    m_failedNote->setText(
        pair("Retry the model; manual answers remain available.", "请重试模型；仍可手动生成回答。"));
    // The failure note shows only in the failed state; it points to manual answers as the
    // fallback.
    m_failedNote->setVisible(runtime.state == KibRuntimeSnapshot::State::failed);
    m_listeningNote->setText(pair("Stop listening to manage the model.", "停止监听后可管理模型。"));
    m_listeningNote->setVisible(listening);
    m_testToggle->setText(pair("Test automatic triggering", "测试自动触发"));

    m_policyTitle->setText(pair("Continuous questions", "连续提问处理"));
    const QStringList names = {L10n::text(QStringLiteral("Fast response"), language),
                               L10n::text(QStringLiteral("Smart merging"), language),
                               L10n::text(QStringLiteral("Complete question first"), language)};
    // Expects buttons with ids 0 to 2. setChecked emits no clicked or idClicked signal, so no
    // setting is written back here.
    for (int i = 0; i < policies.size(); ++i) {
        QAbstractButton* button = m_policy->button(i);
        button->setText(names[i]);
        button->setChecked(policies[i] == settings.continuousQuestionPolicy);
    }
    // The description follows the stored policy, not the button last clicked, until the settings
    // change.
    m_policyDescription->setText(kibsettings::policyDescription(settings.continuousQuestionPolicy, language));
    m_historyNote->setText(pair("All modes keep previous answers; new answers never overwrite them.",
                                "所有模式均保留历史回答，新回答不会覆盖旧回答。"));
}

} // namespace cw
