/*
 * Derives everything the ready page shows from three read-only sources: the guide host's inventory
 * and onboarding state, the answer host's settings and flags, and the permission store. Each
 * function reads the current values afresh and returns plain data, so a caller can re-run any of
 * them after any change without keeping state of its own. rows() builds the capability rows from
 * the per-capability detail functions and the readiness checks. The remaining functions decide the
 * visibility, enabled state and texts of the page's buttons. Every user-facing string goes through
 * t(), which chooses English or Chinese by the interface language in the settings.
 */
#include "OnboardingReadyRules.h"

#include "OnboardingAnswerHost.h"

#include "core/OnboardingSetupSnapshot.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "stores/LocalModelManager.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingPermissions.h"
#include "stores/OnboardingStore.h"

namespace cw::OnboardingReadyRules {
namespace {

// Chooses the English or Chinese text for `language` through ServiceGuide::text. Both literals are
// read as UTF-8 so that the Chinese text arrives intact.
QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// Maps a listening service to the local model it depends on. Apple and OpenAI have none and yield
// nullopt, so speechDetail skips every download check for them. The trailing return covers a value
// outside the listed cases.
std::optional<LocalModelKind> neededSpeechModel(ListeningService service)
{
    switch (service) {
    case ListeningService::zipformer: return LocalModelKind::terminologySpeech;
    case ListeningService::paraformer: return LocalModelKind::streamingSpeech;
    case ListeningService::apple:
    case ListeningService::openAI: return std::nullopt;
    }
    return std::nullopt;
}

// Shorthand for the onboarding state held by the guide's store. It is shared by rows,
// showsDownload, downloadFailure, showsStart and costCaption.
const OnboardingState& guideState(const Sources& s) { return s.guide.onboarding().state(); }

} // namespace

// Ready means the chosen service can run now. That is a local model installed; Apple speech
// available, installed and not busy; or an OpenAI key present with no key check running. Example:
// paraformer with only terminologySpeech installed returns false.
bool speechReady(const Sources& s)
{
    const AppSettings settings = s.answer.settings();
    const OnboardingSetupInventory inventory = s.guide.inventory();
    switch (settings.listeningService) {
    case ListeningService::zipformer: return inventory.installed.contains(LocalModelKind::terminologySpeech);
    case ListeningService::paraformer: return inventory.installed.contains(LocalModelKind::streamingSpeech);
    case ListeningService::apple: return inventory.appleAvailable && inventory.appleInstalled && !inventory.appleBusy;
    case ListeningService::openAI: return s.answer.hasAPIKey() && !s.answer.isCheckingKey();
    }
    return false;
}

// The microphone is needed in inPerson mode or whenever the mic is enabled, and it must then be
// available. Other modes also need screen audio. Example: a non-inPerson mode with the mic off and
// screen audio granted passes without looking at the microphone.
bool permissionsReady(const Sources& s)
{
    const AppSettings settings = s.answer.settings();
    const bool needsMicrophone = settings.mode == OperatingMode::inPerson || s.answer.micEnabled();
    if (needsMicrophone && s.permissions.microphone() != OnboardingPermissions::Microphone::available)
        return false;
    return settings.mode == OperatingMode::inPerson || s.permissions.screenAudio();
}

// The checks run in a fixed priority: failed, then downloading (or Apple busy), then queued, then
// ready. A model that failed and is also queued therefore reports the failure.
QString speechDetail(const Sources& s)
{
    const AppSettings settings = s.answer.settings();
    const AppLanguage language = settings.language;
    const OnboardingSetupInventory inventory = s.guide.inventory();
    const auto needed = neededSpeechModel(settings.listeningService);
    if (needed && inventory.failedDownloads.contains(*needed))
        return t("Download failed · review and retry", "下载失败 · 可查看并重试", language);
    if ((needed && inventory.downloading == needed) || inventory.appleBusy)
        return t("Downloading · you can continue typing", "下载中 · 可先输入问题", language);
    if (needed && inventory.queued.contains(*needed))
        return t("Queued for download", "等待下载", language);
    // For OpenAI, ready only means a key exists and no key check is running, hence "not yet
    // tested".
    if (speechReady(s))
        return settings.listeningService == ListeningService::openAI
            ? t("Cloud key configured · not yet tested", "云端密钥已配置 · 尚未验证语音", language)
            : t("Resources installed · start to test", "资源已安装 · 开始使用后验证", language);
    return t("Open setup to prepare speech", "前往配置以准备语音识别", language);
}

// A mock provider is reported first, whatever its key state. Otherwise a verified connection
// outranks the credential check.
QString answerDetail(const Sources& s)
{
    const AppLanguage language = s.answer.settings().language;
    if (s.answer.isMock())
        return s.answer.isAnalysisConnectionVerified()
            ? t("Preview test passed · no API call", "预览测试通过 · 未调用 API", language)
            : t("Preview provider · no real key", "示例服务 · 未使用真实密钥", language);
    if (s.answer.isAnalysisConnectionVerified())
        return t("Connection tested successfully this session", "本次运行已通过连接测试", language);
    if (!s.answer.hasAnswerCredential())
        return t("Configure a key to generate answers", "配置密钥后可生成回答", language);
    return t("Key configured · connection not yet tested", "密钥已配置 · 连接尚未测试", language);
}

// Cloud embeddings skip every local check. Locally, a running or failed self-check wins over
// download state. A passed check only counts with the model installed, and installed alone prompts
// the self-check. After that come failed, active or queued downloads, and finally not downloaded.
QString knowledgeDetail(const Sources& s)
{
    const AppSettings settings = s.answer.settings();
    const AppLanguage language = settings.language;
    if (settings.embeddingService == EmbeddingService::openAI)
        return t("OpenAI · extracted text goes to the cloud", "OpenAI · 提取文本会发送至云端", language);
    const OnboardingSetupInventory inventory = s.guide.inventory();
    const auto check = s.answer.embeddingCheck();
    const bool installed = inventory.installed.contains(LocalModelKind::embedding);
    if (check == OnboardingAnswerHost::EmbeddingCheck::checking)
        return t("Running local model self-check", "正在进行本地模型自检", language);
    if (check == OnboardingAnswerHost::EmbeddingCheck::failed)
        return t("Self-check failed · open Services for help", "自检未通过 · 请到服务页查看处理办法", language);
    if (installed && check == OnboardingAnswerHost::EmbeddingCheck::passed)
        return t("Self-check passed · import documents in Settings", "自检通过 · 可在设置中导入资料", language);
    if (installed)
        return t("Downloaded · run self-check in Services", "已下载 · 可到服务页运行自检", language);
    if (inventory.failedDownloads.contains(LocalModelKind::embedding))
        return t("Download failed · review and retry", "下载失败 · 可查看并重试", language);
    if (inventory.downloading == LocalModelKind::embedding || inventory.queued.contains(LocalModelKind::embedding))
        return t("Downloading / queued", "正在下载或等待下载", language);
    return t("Local model not downloaded", "本地模型尚未下载", language);
}

QString automaticDetail(const Sources& s)
{
    const AppLanguage language = s.answer.settings().language;
    const OnboardingSetupInventory inventory = s.guide.inventory();
    // isBusy is tested before ruviInstalled, so an installed runtime that is still preparing reads
    // as preparing, not as installed.
    if (inventory.ruviState == RuviRuntimeStatus::ready)
        return t("Local detection ready", "本地判断已就绪", language);
    if (isBusy(inventory.ruviState))
        return t("Preparing · manual replies remain available", "准备中 · 仍可手动触发", language);
    if (inventory.ruviInstalled)
        return t("Installed · loads when listening starts", "已安装 · 开始监听时加载", language);
    // The local question detector has no build for this system: saying it "needs setup"
    // would send the user looking for a step that does not exist.
    if (inventory.ruviState == RuviRuntimeStatus::unsupported)
        return t("Not available on this system · use manual replies", "此系统上不可用 · 可手动触发", language);
    return t("Ruvi needs setup · use manual replies", "Ruvi 待配置 · 可手动触发", language);
}

// Typing users get no speech, audio or automatic rows, and the knowledge row appears only when it
// is wanted. The answer row is always present. Each Row carries the step its Review button jumps
// back to. Example: prefersTyping with wantsKnowledge yields two rows, answer then knowledge.
QList<Row> rows(const Sources& s)
{
    const AppSettings settings = s.answer.settings();
    const AppLanguage language = settings.language;
    const OnboardingState& state = guideState(s);
    const OnboardingSetupInventory inventory = s.guide.inventory();
    QList<Row> result;
    if (!state.prefersTyping) {
        result.append({QStringLiteral("onboarding-ready-speech"), t("Speech transcription", "语音转写", language),
                       speechDetail(s), speechReady(s), OnboardingStep::models});
        const bool allowed = permissionsReady(s);
        result.append({QStringLiteral("onboarding-ready-audio"), t("Audio permissions", "音频权限", language),
                       allowed ? t("Allowed · start to test audio", "已允许 · 开始使用后验证音频", language)
                               : t("More access needed for this mode", "当前模式仍需授权", language),
                       allowed, OnboardingStep::permissions});
    }
    result.append({QStringLiteral("onboarding-ready-answer"), t("Answer service", "回答服务", language), answerDetail(s),
                   s.answer.isAnalysisConnectionVerified(), OnboardingStep::analysis});
    if (state.wantsKnowledge) {
        // This readiness is looser than knowledgeDetail. A local model counts as ready once
        // installed, without its self-check. A cloud service counts once any API key exists.
        const bool ready = settings.embeddingService == EmbeddingService::local
            ? inventory.installed.contains(LocalModelKind::embedding)
            : s.answer.hasAPIKey();
        result.append({QStringLiteral("onboarding-ready-knowledge"), t("Knowledge retrieval", "资料检索", language),
                       knowledgeDetail(s), ready, OnboardingStep::models});
    }
    // Listed only when suggestions are on and listening does not go through OpenAI. It is ready
    // only when the runtime state is ready, not merely installed.
    if (!state.prefersTyping && settings.automaticSuggestions && settings.listeningService != ListeningService::openAI)
        result.append({QStringLiteral("onboarding-ready-automatic"), QStringLiteral("Kib Mode"), automaticDetail(s),
                       inventory.ruviState == RuviRuntimeStatus::ready, OnboardingStep::models});
    return result;
}

bool showsDownload(const Sources& s)
{
    // The snapshot combines settings, state and inventory to decide whether a needed model is
    // still missing or the runtime still has to be loaded.
    const OnboardingSetupSnapshot snapshot(s.answer.settings(), guideState(s), s.guide.inventory());
    return snapshot.needsDownload() || snapshot.needsRuviLoad;
}

// Walks the snapshot's resources and keeps only local models whose status is downloadFailed. Each
// line uses the reason recorded for that kind, or kModelDownloadFailed when none is recorded,
// translated through L10n. Name and reason are joined by a full-width colon in Chinese and by ": "
// otherwise.
QString downloadFailure(const Sources& s)
{
    const AppLanguage language = s.answer.settings().language;
    const OnboardingSetupSnapshot snapshot(s.answer.settings(), guideState(s), s.guide.inventory());
    const QHash<LocalModelKind, QString> reasons = s.guide.workDetail().modelFailures;
    QStringList lines;
    for (const auto& resource : snapshot.resources) {
        const auto* kind = std::get_if<LocalModelKind>(&resource.kind);
        if (!kind || resource.status != OnboardingCapabilityStatus::downloadFailed)
            continue;
        lines << resource.name + (usesChinese(language) ? QStringLiteral("：") : QStringLiteral(": "))
                     + L10n::text(reasons.value(*kind, kModelDownloadFailed), language);
    }
    return lines.join(QLatin1Char('\n'));
}

bool downloadEnabled(const Sources& s)
{
    // Downloads are blocked for the mock provider and while the app is running, transitioning or
    // indexing.
    return !s.answer.isMock() && !s.answer.isRunning() && !s.answer.isTransitioning() && !s.answer.isIndexing();
}

bool showsStart(const Sources& s) { return !guideState(s).prefersTyping; }

bool startEnabled(const Sources& s)
{
    // Running or transitioning always disables start. After that, the mock provider needs nothing
    // else; every other setup needs both speech and permissions ready.
    if (s.answer.isRunning() || s.answer.isTransitioning())
        return false;
    return s.answer.isMock() || (speechReady(s) && permissionsReady(s));
}

QString startTitle(const Sources& s)
{
    const AppLanguage language = s.answer.settings().language;
    return s.answer.isMock() ? t("Try sample captions", "体验示例字幕", language) : t("Start listening", "开始监听", language);
}

QString costCaption(const Sources& s)
{
    // Typing users get no caption, matching showsStart. Otherwise the caption warns what pressing
    // start will do, with separate texts for the mock, OpenAI and local cases.
    if (guideState(s).prefersTyping)
        return {};
    const AppSettings settings = s.answer.settings();
    const AppLanguage language = settings.language;
    if (s.answer.isMock())
        return t("Shows sample captions without recording or connecting to a service.",
                 "显示示例字幕，不录音，也不连接真实服务。", language);
    if (settings.listeningService == ListeningService::openAI)
        return t("Starts audio streaming to OpenAI and may incur audio and answer API fees.",
                 "点击后开始将音频发送至 OpenAI，可能产生语音及回答 API 费用。", language);
    return t("Starts real audio capture. If Kib Mode is on, complete questions can trigger paid answer requests.",
             "点击后开始采集音频；开启 Kib Mode 时，完整问题可能触发付费回答请求。", language);
}

} // namespace cw::OnboardingReadyRules
