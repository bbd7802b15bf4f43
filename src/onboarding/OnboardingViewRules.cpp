/*
 * Works out the guide window's titles, notes and footer actions from the host, without widgets.
 * Every text is an English and Chinese pair, and the app language picks one. The read functions
 * look at the stored step, the settings, the host's busy flags and the model inventory. Each
 * action copies the stored OnboardingState, changes the copy and writes it back through setState,
 * so the view only has to follow the stored step. `next` starts downloads on the models step
 * before advancing, and on the ready step it completes the guide and closes.
 */
#include "OnboardingViewRules.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "support/RawEnum.h"
#include "stores/OnboardingDownloads.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"

namespace cw::OnboardingViewRules {
namespace {

// Both literals are read as UTF-8 so the Chinese text survives, and ServiceGuide::text picks the
// one for `language`.
QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// The step saved in the guide's store, which may differ from the page the view shows while a slide
// runs.
OnboardingStep storedStep(const OnboardingHost& host) { return host.onboarding().state().step; }

// Copy, change, write back: each action makes exactly one setState call with the whole state, so
// no field is written on its own.
template <typename Change>
void edit(OnboardingHost& host, Change change)
{
    OnboardingState state = host.onboarding().state();
    change(state);
    host.onboarding().setState(state);
}

} // namespace

QString title(OnboardingStep step, AppLanguage language)
{
    switch (step) {
    case OnboardingStep::language: return t("A little preparation.\nA clearer conversation.", "准备一下，\n从容开口。", language);
    case OnboardingStep::introduction: return t("Stay in the\nconversation.", "专注对话，\n让思路跟上。", language);
    case OnboardingStep::models: return t("Your local\ncapabilities.", "本地能力配置", language);
    case OnboardingStep::analysis: return t("Connect your answer service", "连接你的回答服务", language);
    case OnboardingStep::permissions: return t("Choose what\nCuewright hears.", "选择让助手\n听到什么。", language);
    case OnboardingStep::ready: return t("Your first\nconversation.", "开始你的\n第一次体验。", language);
    }
    // Reached only by a step value outside the listed cases; the caller then gets an empty title.
    return {};
}

QString subtitle(OnboardingStep step, AppLanguage language)
{
    switch (step) {
    case OnboardingStep::language:
        return t("Choose your interface language. You can change it anytime in Settings.", "选择界面语言，之后随时可以在设置中更改。", language);
    case OnboardingStep::introduction:
        return t("Live captions, relevant knowledge, and words you can say aloud. Choose how you want to begin.",
                 "实时看懂对话，查找相关资料，获得可以说出口的回答建议。选择你的使用方式。", language);
    case OnboardingStep::models:
        // The machine is a Linux computer, not a Mac.
        return t("Start with the recommended setup for this computer. Customize only what you need; downloads continue in the background.",
                 "从适合这台电脑的推荐方案开始，也可按需自定义。下载会在后台继续。", language);
    case OnboardingStep::analysis:
        return t("Your chosen AI service generates answers.\nAdd an API key to get started.", "由你选择的AI服务生成回答\n配置API KEY后即可使用", language);
    case OnboardingStep::permissions:
        return t("Permissions are requested only when you click. Typing a question needs no audio access.",
                 "点击按钮后才会请求系统权限。仅输入问题，无需音频权限。", language);
    case OnboardingStep::ready:
        return t("Review your setup, then try a question below. You can return to this guide from Settings.",
                 "查看当前准备情况，在下方试问一句。以后也可以从设置重新打开引导。", language);
    }
    // As in `title`, an unlisted step gives an empty subtitle.
    return {};
}

// Any one of the three busy flags is enough to lock the setup choices.
bool locked(const OnboardingHost& host) { return host.isRunning() || host.isTransitioning() || host.isIndexing(); }

QString lockedNote(AppLanguage language)
{
    return t("Stop the current session or indexing before changing setup.", "请先停止当前监听或索引，再更改配置。", language);
}
QString previewCaption(AppLanguage language) { return t("PREVIEW · no recording or API calls", "预览 · 不录音，不调用 API", language); }
QString downloadStatusTitle(AppLanguage language) { return t("Preparing models · view progress", "正在准备模型 · 查看进度", language); }

bool showsDownloadStatus(const OnboardingHost& host)
{
    // Mock mode never shows the button, even if transfers report activity.
    if (host.isMock())
        return false;
    // Either a model transfer is active or the on-device speech check is still working.
    return OnboardingSetup::snapshot(host).hasActiveTransfers() || host.inventory().appleBusy;
}

bool backEnabled(const OnboardingHost& host) { return storedStep(host) != OnboardingStep::language; }
bool showsSkipDownload(const OnboardingHost& host) { return storedStep(host) == OnboardingStep::models; }

QString nextTitle(const OnboardingHost& host)
{
    const AppLanguage language = host.settings().language;
    const OnboardingStep step = storedStep(host);
    if (step == OnboardingStep::ready)
        return t("Enter Cuewright", "进入 Cuewright", language);
    // The download wording appears only on the models step while unlocked; a locked host falls
    // through to "Continue".
    if (step == OnboardingStep::models && !locked(host)) {
        if (OnboardingSetup::snapshot(host).needsDownload()) {
            // The label says "recommended" only while the current choices still match the
            // recommendation; changing any choice makes it say "selected".
            return OnboardingSetup::matches(host, OnboardingSetup::recommendation(host))
                ? t("Download recommended setup & continue", "下载推荐配置并继续", language)
                : t("Download selected setup & continue", "下载所选配置并继续", language);
        }
    }
    return t("Continue", "继续", language);
}

bool nextEnabled(const OnboardingHost& host)
{
    const OnboardingState& state = host.onboarding().state();
    // Example: models step, not typing first, apple listening, appleChecked false gives disabled.
    // Changing any one of the four conditions enables the button.
    return !(state.step == OnboardingStep::models && !state.prefersTyping
             && host.settings().listeningService == ListeningService::apple && !host.inventory().appleChecked);
}

QString backTitle(AppLanguage language) { return t("Back", "返回", language); }
QString laterTitle(AppLanguage language) { return t("Set up later", "稍后设置", language); }
QString skipDownloadTitle(AppLanguage language) { return t("Use available capabilities", "先用现有能力", language); }

QList<std::pair<QString, QString>> analysisHints(AppLanguage language)
{
    return {{QStringLiteral("bolt"), t("Prioritize response speed in live conversations", "实时场景优先关注响应速度", language)},
            {QStringLiteral("gauge.with.dots.needle.33percent"), t("Low reasoning balances speed and quality", "建议采用Low推理深度取得速度和质量的平衡", language)},
            // Keys live in the desktop's Secret Service keyring here.
            {QStringLiteral("lock.shield"), t("Keys stay in this computer's system keyring", "密钥仅保存在本机系统钥匙环", language)},
            {QStringLiteral("slider.horizontal.3"), t("Set up or change your service later", "可以稍后补充或更换配置", language)}};
}

Note permissionsNote(const OnboardingHost& host)
{
    const AppLanguage language = host.settings().language;
    const QString detail = t("Return to the introduction to change this choice. Granting access never starts recording.",
                             "可以返回功能介绍页更改使用方式。授予权限不会开始录音。", language);
    // Starting by typing overrides the operating mode, so the note shows the keyboard whatever
    // mode is set.
    if (host.onboarding().state().prefersTyping)
        return {QStringLiteral("keyboard"), t("Typing first", "先输入问题", language), detail};
    const OperatingMode mode = host.settings().mode;
    // inPerson gets the mic symbol and every other mode gets headphones; the title is the
    // localized name of the mode's raw value.
    return {mode == OperatingMode::inPerson ? QStringLiteral("mic") : QStringLiteral("headphones"),
            L10n::text(rawValue(mode), language), detail};
}

Note readyNote(AppLanguage language, const QString& toggleOverlay, const QString& reply)
{
    // The detail is two lines, each starting with a shortcut as given: the overlay toggle first,
    // then the reply shortcut.
    return {QStringLiteral("keyboard"), t("Keep it within reach", "随时唤出助手", language),
            toggleOverlay + t(" shows or hides the floating window. ", " 显示或隐藏悬浮窗。", language) + QLatin1Char('\n') + reply
                + t(" generates a reply from the conversation.", " 根据当前对话生成回答。", language)};
}

void next(OnboardingHost& host, const std::function<void()>& close)
{
    const OnboardingStep step = storedStep(host);
    if (step == OnboardingStep::ready) {
        // The ready step ends the guide rather than advancing; `close` may be empty, so it is
        // checked before the call.
        host.onboarding().complete();
        if (close)
            close();
        return;
    }
    // Downloads start from the choices made on the models step before the stored step moves on.
    if (step == OnboardingStep::models)
        OnboardingDownloads::start(host);
    edit(host, [](OnboardingState& state) { state.advance(); });
}

void later(OnboardingHost& host, const std::function<void()>& close)
{
    // The answer service can be set up later from Settings; the guide goes on.
    if (storedStep(host) == OnboardingStep::analysis) {
        edit(host, [](OnboardingState& state) { state.advance(); });
        return;
    }
    host.onboarding().deferSetup();
    if (close)
        close();
}

void back(OnboardingHost& host) { edit(host, [](OnboardingState& state) { state.back(); }); }
void skipDownload(OnboardingHost& host) { OnboardingDownloads::skip(host); }
// Jumps straight to the models step from any step without calling advance or back, so any step can
// reach the download progress.
void showDownloads(OnboardingHost& host) { edit(host, [](OnboardingState& state) { state.step = OnboardingStep::models; }); }

} // namespace cw::OnboardingViewRules

namespace cw::OnboardingViewRules {
bool reduceMotion(bool system, bool onboardingPreview, const QStringList& arguments)
{
    // The command-line switch counts only in the onboarding preview. With preview false it is
    // ignored, and a true system setting always wins.
    return system || (onboardingPreview && arguments.contains(QStringLiteral("--onboarding-reduce-motion")));
}
} // namespace cw::OnboardingViewRules
