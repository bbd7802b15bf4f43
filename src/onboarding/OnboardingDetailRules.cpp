/*
 * Answers the models step's questions from the host's settings, inventory and work detail, and
 * writes choices back through the host. Queries take a const host and return titles, icons, flags
 * or a display state. Setters first check OnboardingSetup::canEdit and return silently when
 * editing is not allowed; otherwise they copy the whole settings value, change one field and hand
 * it back with setSettings. Actions that start work (retry, the Apple download and Ruvi
 * preparation) are also disabled on a mock host.
 */
#include "OnboardingDetailRules.h"
#include "core/ByteCountText.h"

#include "OnboardingText.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"

namespace cw::OnboardingDetailRules {
namespace {

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

bool editable(const OnboardingHost& host) { return OnboardingSetup::canEdit(host); }

// Copy, change, write back: the host always receives a complete AppSettings, so fields the change
// leaves alone keep their current values.
template <typename Change>
void editSettings(OnboardingHost& host, Change change)
{
    AppSettings settings = host.settings();
    change(settings);
    host.setSettings(settings);
}

} // namespace

QString panelTitle(Panel panel, AppLanguage language)
{
    switch (panel) {
    case Panel::speech: return t("Live transcription", "实时转写", language);
    case Panel::knowledge: return t("Knowledge retrieval", "知识库检索", language);
    // Kib Mode is a name and stays the same in both languages. Panel::none falls through to an
    // empty title, and panelIcon does the same.
    case Panel::kib: return QStringLiteral("Kib Mode");
    case Panel::cloudKey: return t("OpenAI key", "OpenAI 密钥", language);
    case Panel::none: break;
    }
    return {};
}

QString panelIcon(Panel panel)
{
    switch (panel) {
    case Panel::speech: return QStringLiteral("waveform");
    case Panel::knowledge: return QStringLiteral("books.vertical");
    case Panel::kib: return QStringLiteral("bolt");
    case Panel::cloudKey: return QStringLiteral("key.horizontal");
    case Panel::none: break;
    }
    return {};
}

QList<ListeningService> engines()
{
    return {ListeningService::zipformer, ListeningService::paraformer, ListeningService::apple, ListeningService::openAI};
}

QString engineTitle(ListeningService service, AppLanguage language)
{
    switch (service) {
    case ListeningService::zipformer: return t("Zipformer · Local Chinese + English · Terminology", "Zipformer · 本地中英双语 · 术语增强", language);
    case ListeningService::paraformer: return t("Paraformer · Local Chinese + English", "Paraformer · 本地中英双语", language);
    case ListeningService::apple: return t("Apple · one language, on-device", "Apple · 本机单语言", language);
    case ListeningService::openAI: return t("OpenAI · cloud audio", "OpenAI · 云端识别", language);
    }
    return {};
}

bool engineSelectable(const OnboardingHost& host, ListeningService service)
{
    // Only the Apple engine is gated. Every other engine can be selected whatever the inventory
    // says.
    return service != ListeningService::apple || host.inventory().appleAvailable;
}

QString engineNote(ListeningService service, AppLanguage language)
{
    switch (service) {
    case ListeningService::zipformer: return t("Local Chinese/English recognition with terminology enhancement.", "本地中英双语识别，支持术语增强。", language);
    case ListeningService::paraformer:
        return t("Chinese and English are recognized automatically on this computer.", "在本机自动识别中文、英文及中英混合语音。", language);
    case ListeningService::apple:
        return t("Uses one recognition language. For mixed Chinese/English, choose Zipformer.", "使用单一识别语言；中英混合请选 Zipformer。", language);
    case ListeningService::openAI:
        return t("Audio is sent to OpenAI. An API key and audio usage fees are required.", "音频发送至 OpenAI，需要对应 API Key，并产生语音 API 费用。", language);
    }
    return {};
}

std::optional<LocalModelKind> engineModel(ListeningService service)
{
    // Zipformer and Paraformer map to their downloadable models. Apple and OpenAI reach default
    // and return nullopt.
    switch (service) {
    case ListeningService::zipformer: return LocalModelKind::terminologySpeech;
    case ListeningService::paraformer: return LocalModelKind::streamingSpeech;
    default: return std::nullopt;
    }
}

QList<std::pair<AppleSpeechLanguage, QString>> appleLanguages(AppLanguage language)
{
    return {{AppleSpeechLanguage::chinese, t("Chinese", "普通话", language)}, {AppleSpeechLanguage::english, t("English", "英语", language)}};
}

QList<std::pair<LiveSpeechLanguage, QString>> cloudLanguages(AppLanguage language)
{
    return {{LiveSpeechLanguage::mixed, t("Chinese + English", "中英混合", language)},
            {LiveSpeechLanguage::chinese, t("Mandarin Chinese", "普通话", language)},
            {LiveSpeechLanguage::english, t("English", "英语", language)},
            {LiveSpeechLanguage::unrestricted, t("Any language", "不限语言", language)}};
}

bool showsAppleDownload(const OnboardingHost& host)
{
    const OnboardingSetupInventory inventory = host.inventory();
    // The download row shows only after the chosen language was checked and found not installed,
    // so a language not yet checked shows no row.
    return inventory.appleChecked && !inventory.appleInstalled;
}

bool appleDownloadEnabled(const OnboardingHost& host)
{
    // Besides editability, this needs the system to offer the Apple transcriber and the host not
    // to be a mock.
    return editable(host) && host.inventory().appleAvailable && !host.isMock();
}

bool showsAppleFailure(const OnboardingHost& host) { return host.inventory().appleFailed; }

void setAppleLanguage(OnboardingHost& host, AppleSpeechLanguage language)
{
    if (!editable(host))
        return;
    // The setting is saved before refreshAppleSpeech is asked to examine the same language.
    editSettings(host, [language](AppSettings& settings) { settings.appleSpeechLanguage = language; });
    // The new language has not been examined yet.
    host.refreshAppleSpeech(language);
}

void setCloudLanguage(OnboardingHost& host, LiveSpeechLanguage language)
{
    if (!editable(host))
        return;
    editSettings(host, [language](AppSettings& settings) { settings.liveSpeechLanguage = language; });
}

ModelLine modelLine(const OnboardingHost& host, LocalModelKind kind)
{
    const OnboardingSetupInventory inventory = host.inventory();
    // The first matching state wins, in this order: downloading, checked, installed, queued,
    // failed. A model that is installed and also has a health result reads checked. A model that
    // failed and is queued again reads queued.
    if (inventory.downloading == kind)
        return ModelLine::downloading;
    if (host.workDetail().health.contains(kind))
        return ModelLine::checked;
    if (inventory.installed.contains(kind))
        return ModelLine::installed;
    if (inventory.queued.contains(kind))
        return ModelLine::queued;
    if (host.workDetail().modelFailures.contains(kind))
        return ModelLine::failed;
    return ModelLine::none;
}

QString healthAdvice(const OnboardingHost& host, LocalModelKind kind, const QStringList& preferredLanguages)
{
    // The advice is taken in English or Chinese from the interface and preferred languages.
    // Chinese advice is converted to Traditional only when that script is resolved, and it falls
    // back to the Simplified text if the conversion returns nothing.
    const auto health = host.workDetail().health.value(kind);
    const AppLanguage language = host.settings().language;
    const bool english = !usesChinese(language, preferredLanguages);
    const QString advice = health.advice(english);
    if (english || !usesTraditionalChinese(language, preferredLanguages))
        return advice;
    return traditionalFromSimplified(advice).value_or(advice);
}

bool retryEnabled(const OnboardingHost& host) { return editable(host) && !host.isMock(); }

void retry(OnboardingHost& host, LocalModelKind kind)
{
    // Nothing happens when retry is disabled; otherwise only this one kind is queued.
    if (retryEnabled(host))
        host.enqueueLocalModels({kind});
}

void setEmbeddingService(OnboardingHost& host, EmbeddingService service)
{
    if (!editable(host))
        return;
    editSettings(host, [service](AppSettings& settings) { settings.embeddingService = service; });
}

QString embeddingTitle(EmbeddingService service, AppLanguage language)
{
    // Any service other than local gets the OpenAI title.
    return service == EmbeddingService::local ? t("Local · BGE-M3", "本地 · BGE-M3", language) : QStringLiteral("OpenAI Embeddings");
}

RuviBlock ruviBlock(const OnboardingHost& host)
{
    const RuviRuntimeStatus state = host.inventory().ruviState;
    // Busy states are tested first, so a busy runtime never shows a size or a message. Failed and
    // installed share the message block, unsupported has its own, and every remaining state falls
    // through to the size line.
    if (isBusy(state))
        return RuviBlock::busy;
    if (state == RuviRuntimeStatus::failed || state == RuviRuntimeStatus::installed)
        return RuviBlock::message;
    if (state == RuviRuntimeStatus::unsupported)
        return RuviBlock::unsupported;
    return RuviBlock::size;
}

QString ruviBusyLine(const OnboardingHost& host)
{
    const OnboardingWorkDetail work = host.workDetail();
    // A non-empty transfer line is shown as is; otherwise the message key is looked up through
    // L10n in the settings' language.
    if (!work.ruviTransfer.isEmpty())
        return work.ruviTransfer;
    return L10n::text(work.ruviMessage, host.settings().language);
}

QString ruviSizeLine(std::optional<qint64> totalBytes, AppLanguage language)
{
    // Without a known total, the line names what is included but gives no size.
    if (!totalBytes)
        return t("Ruvi includes the model and an isolated runtime.", "Ruvi 包含模型与独立运行环境。", language);
    // The formatted size is put into both language variants before ServiceGuide::text picks one.
    const QString size = byteCountText(*totalBytes);
    return ServiceGuide::text(QStringLiteral("Initial download: %1, including the model and runtime. Cached files reduce repeat downloads.").arg(size),
                              QString::fromUtf8("首次下载 %1，包含模型与运行环境；已有缓存会减少实际下载量。").arg(size), language);
}

QString ruviPrepareTitle(const OnboardingHost& host)
{
    // An installed runtime offers loading and verifying; otherwise the action downloads again.
    return t(host.inventory().ruviInstalled ? "Load and verify" : "Retry download", host.inventory().ruviInstalled ? "加载并验证" : "重试下载",
             host.settings().language);
}

bool ruviPrepareEnabled(const OnboardingHost& host) { return editable(host) && !host.isMock(); }

} // namespace cw::OnboardingDetailRules
