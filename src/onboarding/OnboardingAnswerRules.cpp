/*
 * Holds the answer page's decisions and texts apart from widgets. These cover which provider the
 * picker shows, what applying a recommendation or sharing the speech key writes, the one-line
 * summary, the editor identity and the shortcut rule. Each write reads the host's settings,
 * changes them and hands them back in one setSettings call. Texts come in English or Chinese
 * through ServiceGuide::text, in the given language or the settings' language.
 */
#include "OnboardingAnswerRules.h"

#include "AnalysisModelFieldsRules.h"
#include "OnboardingAnswerHost.h"

#include "core/AnalysisModelCatalog.h"
#include "core/OnboardingAnalysisChoice.h"
#include "core/ServiceGuide.h"
#include "core/SidekinError.h"
#include "support/RawEnum.h"

namespace cw::OnboardingAnswerRules {
namespace {

QString t(const char* english, const char* chinese, AppLanguage language)
{
    // Both texts are UTF-8 literals, so they are decoded with fromUtf8.
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

} // namespace

QList<ProviderOption> providers(AppLanguage language)
{
    // sharedOpenAI has no item of its own; pickedProvider shows it as OpenAI.
    return {
        {ReasoningService::separateOpenAI, QStringLiteral("OpenAI")},
        {ReasoningService::deepSeek, QStringLiteral("DeepSeek")},
        {ReasoningService::qwen, QStringLiteral("Qwen")},
        {ReasoningService::glm, QStringLiteral("GLM")},
        {ReasoningService::kimi, QStringLiteral("Kimi")},
        {ReasoningService::compatible, t("Custom compatible API", "自定义兼容接口", language)},
    };
}

ReasoningService pickedProvider(const AppSettings& settings)
{
    return settings.reasoningService == ReasoningService::sharedOpenAI ? ReasoningService::separateOpenAI
                                                                       : settings.reasoningService;
}

int pickerWidth(AppLanguage language) { return usesChinese(language) ? 176 : 160; }

void pickProvider(OnboardingAnswerHost& host, ReasoningService service)
{
    AppSettings settings = host.settings();
    settings.reasoningService = service;
    // Picking a provider also applies that provider's recommended configuration before the single
    // write.
    settings.applyAnalysisRecommendation();
    host.setSettings(settings);
}

bool applyEnabled(const AppSettings& settings)
{
    return AnalysisModelCatalog::recommended(settings.reasoningService).has_value();
}

QString applyTitle(const AppSettings& settings)
{
    return settings.usesRecommendedAnalysis() ? t("Applied", "已应用推荐配置", settings.language)
                                              : t("Apply recommendation", "应用推荐配置", settings.language);
}

QString applyAccessibleName(const AppSettings& settings)
{
    // In the unapplied state, the accessible name is the visible title itself.
    return settings.usesRecommendedAnalysis() ? t("Recommendation applied", "已应用推荐配置", settings.language)
                                              : applyTitle(settings);
}

void applyRecommendation(OnboardingAnswerHost& host)
{
    AppSettings settings = host.settings();
    if (settings.usesRecommendedAnalysis())
        return;
    settings.applyAnalysisRecommendation();
    host.setSettings(settings);
}

QString appliedAnnouncement(const AppSettings& settings)
{
    // Chinese uses a full-width stop with no space, other languages ". ". Example: "Recommendation
    // applied. Current configuration · model / depth · processing".
    return applyAccessibleName(settings) + (usesChinese(settings.language) ? QStringLiteral("。") : QStringLiteral(". "))
        + currentConfiguration(settings);
}

bool showsSharedKey(const AppSettings& settings) { return settings.isOpenAIAnalysis(); }
bool sharedKeyEnabled(const OnboardingAnswerHost& host) { return host.hasAPIKey(); }

bool sharedKeyOn(const OnboardingAnswerHost& host)
{
    return host.hasAPIKey() && host.settings().reasoningService == ReasoningService::sharedOpenAI;
}

QString sharedKeyTitle(AppLanguage language) { return t("Use speech OpenAI key", "与语音识别共用 OpenAI 密钥", language); }

void setSharedKey(OnboardingAnswerHost& host, bool on)
{
    AppSettings settings = host.settings();
    // Turning the box on without a stored speech key still selects the separate OpenAI service.
    settings.reasoningService = on && host.hasAPIKey() ? ReasoningService::sharedOpenAI : ReasoningService::separateOpenAI;
    host.setSettings(settings);
}

QString currentConfiguration(const AppSettings& settings)
{
    const AppLanguage language = settings.language;
    // Uses the raw model value when there is no display name, and a placeholder when that is empty
    // too.
    QString model = OnboardingAnalysisChoice::displayName(settings).value_or(settings.analysisModel());
    if (model.isEmpty())
        model = t("No model selected", "未选择模型", language);
    return t("Current configuration · ", "当前配置 · ", language) + model + QStringLiteral(" / ")
        + menuName(AnalysisModelFieldsRules::effectiveDepth(settings)) + QStringLiteral(" · ")
        + name(settings.analysisProcessing());
}

QString recommendationTags(const AppSettings& settings)
{
    if (!settings.usesRecommendedAnalysis())
        return {};
    return AnalysisModelCatalog::tags(settings.reasoningService, settings.language);
}

QString cardTitle(AppLanguage language) { return t("Choose & configure your answer model", "选择与配置回答模型", language); }
QString credentialsTitle(AppLanguage language) { return t("API Key & connection test", "API Key 与连接测试", language); }
QString shortcutTitle(AppLanguage language) { return t("Configure your API key", "向下配置 API Key", language); }

QString invalidAddress(AppLanguage language)
{
    return t("Save a valid service address in Connection address first.", "请先在连接地址中保存有效的服务地址。", language);
}

// The shared service uses the speech service's key, so the editor is made with analysis false.
bool editsAnalysisKey(const AppSettings& settings) { return settings.reasoningService != ReasoningService::sharedOpenAI; }

QString editorIdentity(const AppSettings& settings)
{
    QString account;
    try {
        // A SidekinError from building the reference marks the identity invalid, and the view
        // checks for that suffix. The result is the service's raw value, a bar, then the account.
        account = settings.analysisCredentialReference().account();
    } catch (const SidekinError&) {
        account = QStringLiteral("invalid");
    }
    return rawValue(settings.reasoningService) + QLatin1Char('|') + account;
}

// Shown until used, and only while card 2's top is more than the page height minus 80. Example:
// page 600 with top 530 shows it; top 500 hides it.
bool showsShortcut(bool used, int credentialsTop, int pageHeight) { return !used && credentialsTop > pageHeight - 80; }

} // namespace cw::OnboardingAnswerRules
