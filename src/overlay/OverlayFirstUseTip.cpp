/*
 * Builds and shows one step of the overlay's four-step first-use tour. texts() turns a plain
 * Inputs record into every string, picking English or Chinese, so the wording can be checked
 * without widgets. refresh() gathers those inputs from the coordinator, the settings, the hotkeys
 * and the onboarding store, then sets the texts, colours and accessible name. The buttons only
 * report to the store (dismiss, advance) or open setup or settings through the coordinator's
 * callbacks; the shown step changes only through setStep(). After each refresh or resize,
 * fitHeight() sets the minimum height the wrapped text needs.
 */
#include "overlay/OverlayFirstUseTip.h"

#include "coordinator/AppCoordinator.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "hotkeys/HotkeyStore.h"
#include "overlay/OverlayControls.h"
#include "stores/OnboardingStore.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;
using Step = OverlayTourState::Step;

namespace {

// Hands both literals, read as UTF-8, to ServiceGuide::text, which picks the one that suits the
// language.
QString pair(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

} // namespace

OverlayFirstUseTip::Texts OverlayFirstUseTip::texts(const Inputs& in)
{
    const AppLanguage l = in.language;
    Texts t;
    // The counter is one-based over a fixed total of four: a step whose value is 2 shows "3 / 4".
    t.counter = QStringLiteral("%1 / 4").arg(int(in.step) + 1);
    // These three button texts are shared by every step; the capture-exclusion step overrides
    // guide and next below.
    t.dismiss = pair("Dismiss tips", "跳过提示", l);
    t.guide = pair("Open setup", "打开配置引导", l);
    t.next = pair("Next tip", "下一条", l);
    switch (in.step) {
    case Step::start:
        t.title = in.prefersTyping ? pair("Start with a question", "先输入一个问题", l)
                                   : pair("Start listening when you are ready", "准备好后，再开始监听", l);
        // Four explanations cross typing preference with preview (mock) mode. Listening users
        // outside preview are told to prepare setup first, and typing users are told no audio is
        // needed. The preview variants say that only samples are shown.
        if (!in.prefersTyping && !in.preview)
            t.explanation = pair("The play button starts capture; click it again to stop. Prepare your speech model "
                                 "and permissions in setup first. These tips never start recording.",
                                 "播放按钮开始采集，再点一次即可停止。请先在引导中准备识别服务和权限；查看提示不会开始录音。", l);
        else if (!in.prefersTyping)
            t.explanation = pair("The play button starts and stops listening. In this preview it shows sample "
                                 "captions without recording audio.",
                                 "播放按钮用于开始和停止监听。本预览只显示示例字幕，不采集音频。", l);
        else if (!in.preview)
            t.explanation = pair("Type below and click Ask. No audio access is needed. A real service request "
                                 "starts only when you submit.",
                                 "在输入框中填写问题，点击“提问”即可，无需音频权限。提交后才会请求回答服务。", l);
        else
            t.explanation = pair("Type below and click Ask. This preview returns a sample response without "
                                 "recording or calling an API.",
                                 "在下方输入问题并点击“提问”。本预览只展示示例回答，不录音，也不调用 API。", l);
        break;
    case Step::answer:
        t.title = pair("Choose when to ask for help", "按需生成回答", l);
        // The reply shortcut's display text is put first unchanged, so each translated tail begins
        // with a space (or the Chinese joiner) to read on from it as one sentence.
        t.explanation = in.replyShortcut
                        + (in.preview ? pair(" or Generate answer shows a sample suggestion here. In normal use, this "
                                             "requests your configured answer service.",
                                             " 或“生成回答”会在这里展示示例建议。正式使用时会请求你配置的回答服务。", l)
                                      : pair(" or Generate answer uses the current conversation. You can also type a "
                                             "question below. Requests use your configured answer service.",
                                             " 或“生成回答”会根据当前对话请求建议，也可在下方直接输入问题。请求使用你配置的回答服务。",
                                             l));
        break;
    case Step::visibility:
        t.title = pair("Keep the window within reach", "随时唤出悬浮窗", l);
        t.explanation = in.overlayShortcut
                        + pair(" shows or hides this window. Pin it to keep it visible; when edge hiding is enabled, "
                               "move to the right edge to reveal it. You can replay these tips from Settings.",
                               " 显示或隐藏窗口。点击图钉可固定窗口；开启贴边隐藏时，将鼠标移到屏幕右侧即可唤出。设置中可以重看提示。",
                               l);
        break;
    case Step::captureExclusion: {
        // This step takes its texts from L10n::text with the English wording and the language,
        // rather than from inline pairs.
        t.title = L10n::text(QStringLiteral("Try to hide the floating window from meeting screen sharing and recording"), l);
        // Said plainly where the desktop cannot keep the panel out of captures (every Linux
        // desktop today): sharing the whole screen shows it.
        QString state;
        // captureProtected is what is in force and excludesCapture is only the wish. The else
        // branch tells "switched on but ineffective here" apart from "off".
        if (in.captureProtected) {
            t.explanation = L10n::text(QStringLiteral("Keep suggestions visible on your screen and exclude the floating "
                                                      "window from capture where the desktop allows it. Settings and "
                                                      "setup remain visible in shared content. Verify the result from "
                                                      "another participant before use."),
                                       l);
            state = pair("Currently on. ", "当前已开启。", l);
        } else {
            t.explanation = L10n::text(QStringLiteral("Screen sharing and recordings can see this window: this desktop "
                                                      "cannot keep it out of captures. Share a single application "
                                                      "window instead of the whole screen to keep it to yourself."),
                                       l);
            // Only non-Chinese languages get a trailing space, so the sentence joins the following
            // "Change this…" sentence as English prose does. The "Currently off. " pair already
            // carries its own space.
            state = in.excludesCapture
                        ? L10n::text(QStringLiteral("Hiding is switched on but has no effect on this desktop."), l)
                              + (usesChinese(l) ? QString() : QStringLiteral(" "))
                        : pair("Currently off. ", "当前未开启。", l);
        }
        // Every variant ends with a new line holding the current state and where to change it.
        t.explanation += QLatin1Char('\n') + state + pair("Change this in Settings → General.", "可在“设置 → 通用”中调整。", l);
        // On this last step the guide button reads as opening Settings, matching the click
        // handler's routing, and next reads as a closing acknowledgement.
        t.guide = pair("Open Settings", "打开设置", l);
        t.next = pair("Got it", "知道了", l);
        break;
    }
    }
    return t;
}

// Lays out a header row (title, counter, dismiss), the explanation and a button row (guide,
// stretch, next), then fills them all through refresh(). The coordinator and the store are held by
// reference and must outlive the tip.
OverlayFirstUseTip::OverlayFirstUseTip(AppCoordinator& coordinator, OnboardingStore& store, QWidget* parent)
    : QFrame(parent), m_coordinator(coordinator), m_store(store)
{
    setObjectName(QStringLiteral("overlay-first-use-tip"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(7);
    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("overlay-tip-title"));
    m_title->setFont(Fonts::ui(12, QFont::DemiBold));
    m_title->setWordWrap(true);
    header->addWidget(m_title, 1);
    header->addSpacing(4);
    m_counter = label(this, caption2, Theme::textSecondary(false));
    m_counter->setObjectName(QStringLiteral("overlay-tip-counter"));
    header->addWidget(m_counter);
    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("overlay-tip-dismiss"));
    m_dismiss->setFlat(true);
    m_dismiss->setFont(Fonts::ui(caption2));
    // Dismiss and next only tell the store. This widget never moves its own step; the step shown
    // changes only when setStep() is called.
    connect(m_dismiss, &QPushButton::clicked, this, [this] { m_store.dismissTips(); });
    header->addWidget(m_dismiss);
    column->addLayout(header);
    m_explanation = label(this, caption, Theme::textSecondary(false), true);
    m_explanation->setObjectName(QStringLiteral("overlay-tip-explanation"));
    column->addWidget(m_explanation);
    auto* buttons = new QHBoxLayout;
    m_guide = new QPushButton(this);
    m_guide->setObjectName(QStringLiteral("overlay-tip-guide"));
    m_guide->setFlat(true);
    m_guide->setFont(Fonts::ui(caption2));
    connect(m_guide, &QPushButton::clicked, this, [this] {
        // The target is chosen at click time from the current step: capture exclusion opens
        // Settings and every other step opens onboarding. An unset callback makes the click do
        // nothing.
        const auto& open = m_step == Step::captureExclusion ? m_coordinator.onOpenSettings : m_coordinator.onOpenOnboarding;
        if (open)
            open();
    });
    buttons->addWidget(m_guide);
    buttons->addStretch(1);
    m_next = new QPushButton(this);
    m_next->setObjectName(QStringLiteral("overlay-tip-next"));
    m_next->setDefault(true);
    m_next->setFont(Fonts::ui(caption));
    connect(m_next, &QPushButton::clicked, this, [this] { m_store.advanceTip(); });
    buttons->addWidget(m_next);
    column->addLayout(buttons);
    // Filling runs last, so every label and button exists before refresh touches it.
    refresh();
}

void OverlayFirstUseTip::setStep(Step step)
{
    m_step = step;
    refresh();
}

void OverlayFirstUseTip::refresh()
{
    // Every input is read fresh on each call, so a later refresh picks up changes to the language,
    // hotkeys, mock mode or capture protection.
    const AppSettings& s = m_coordinator.settings();
    Inputs in;
    in.step = m_step;
    in.language = s.language;
    in.prefersTyping = m_store.state().prefersTyping;
    in.preview = m_coordinator.isMock();
    in.replyShortcut = m_coordinator.hotkeys().combo(SuggestionMode::reply).display();
    in.overlayShortcut = m_coordinator.hotkeys().toggleOverlay().display();
    in.excludesCapture = s.excludeOverlayFromCapture;
    in.captureProtected = m_coordinator.captureProtection().inForce;
    const Texts t = texts(in);
    // Dark or light comes from the background setting and the palette. It picks the colours below,
    // replacing the light-theme colours the labels were created with.
    const bool dark = Theme::isDark(s.background, palette());
    m_title->setText(t.title);
    AppStyle::setTextColour(m_title, Theme::textPrimary(dark));
    m_counter->setText(t.counter);
    AppStyle::setTextColour(m_counter, Theme::textSecondary(dark));
    m_explanation->setText(t.explanation);
    AppStyle::setTextColour(m_explanation, Theme::textSecondary(dark));
    m_dismiss->setText(buttonText(t.dismiss));
    AppStyle::setLink(m_dismiss, Theme::accentText(dark));
    m_guide->setText(buttonText(t.guide));
    AppStyle::setLink(m_guide, Theme::accentText(dark));
    m_next->setText(buttonText(t.next));
    // The title doubles as the accessible name of the whole tip.
    AccessibleText::setName(this, t.title);
    // The new text may wrap to a different number of lines, so the height is fitted again.
    fitHeight();
}

void OverlayFirstUseTip::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A new width changes how the texts wrap, so the minimum height is fitted again after Qt's own
    // handling.
    fitHeight();
}

void OverlayFirstUseTip::fitHeight()
{
    // The wrapped texts need more lines as the panel narrows: the tip asks for the height its
    // layout needs at its width, so the surrounding column cannot give it one line's worth.
    if (width() <= 0 || !layout())
        return;
    // totalHeightForWidth includes the layout's margins. When a narrower width wraps the
    // explanation onto more lines, the result grows. The minimum height is set only when it
    // differs, which lets it shrink as well, and a zero answer is ignored.
    const int wanted = layout()->totalHeightForWidth(width());
    if (wanted > 0 && wanted != minimumHeight())
        setMinimumHeight(wanted);
}

void OverlayFirstUseTip::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The accent colour at 9% opacity gives a faint tint.
    QColor fill = Theme::accent();
    fill.setAlphaF(0.09f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    // The rounded tint is painted first and QFrame draws its own frame over it.
    QFrame::paintEvent(event);
}

} // namespace cw
