/*
 * Supplies the models page's card titles, icons and object names in English or Chinese, and
 * decides which card controls may be used from the host's onboarding state, settings and
 * inventory. The text functions are plain switches on the card or listening service and return an
 * empty string for a value outside the listed enumerators. The Kib rules combine editable(), which
 * defers to OnboardingSetup::canEdit, with kibAvailable(), which passes the Ruvi runtime support
 * and the chosen listening service to automaticAnswersAvailable. setKib writes
 * automaticSuggestions back through a copy of the settings, and only when kibEnabled holds;
 * setKnowledge hands the choice straight to OnboardingSetup.
 */
#include "OnboardingModelsRules.h"

#include "OnboardingText.h"
#include "core/RuviRuntimeStatus.h"
#include "core/ServiceGuide.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingSetup.h"
#include "stores/OnboardingStore.h"

namespace cw::OnboardingModelsRules {
namespace {

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

} // namespace

QString cardTitle(Card card, AppLanguage language)
{
    switch (card) {
    case Card::speech: return t("Live transcription", "实时转写", language);
    case Card::knowledge: return t("Knowledge retrieval", "知识库检索", language);
    // The Kib title is the same in both languages, so it skips the text lookup.
    case Card::kib: return QStringLiteral("Kib Mode");
    }
    // Reached only for a value outside the three enumerators; the caller then gets an empty
    // string, as in the two switches below.
    return {};
}

QString cardIcon(Card card)
{
    switch (card) {
    case Card::speech: return QStringLiteral("waveform");
    case Card::knowledge: return QStringLiteral("books.vertical");
    case Card::kib: return QStringLiteral("bolt");
    }
    return {};
}

QString cardObjectName(Card card)
{
    switch (card) {
    case Card::speech: return QStringLiteral("speech");
    case Card::knowledge: return QStringLiteral("knowledge");
    case Card::kib: return QStringLiteral("kib");
    }
    return {};
}

// For example, Card::speech gives "onboarding-advanced-speech", which is also the name
// OnboardingModelsView::opener returns for the speech panel.
QString advancedObjectName(Card card) { return QStringLiteral("onboarding-advanced-") + cardObjectName(card); }
QString advancedTitle(AppLanguage language) { return t("Advanced", "高级设置", language); }
QString advancedAccessibleName(Card card, AppLanguage language)
{
    return cardTitle(card, language) + t(" advanced settings", "高级设置", language);
}

bool advancedEnabled(const OnboardingHost& host, Card card)
{
    // Only the speech card depends on prefersTyping; the knowledge and Kib cards return true
    // whatever the state.
    return card != Card::speech || !host.onboarding().state().prefersTyping;
}

QString speechName(ListeningService service, AppLanguage language)
{
    switch (service) {
    case ListeningService::zipformer: return t("Zipformer · local", "Zipformer · 本地", language);
    case ListeningService::paraformer: return t("Paraformer · local", "Paraformer · 本地", language);
    case ListeningService::apple: return t("Apple · on-device", "Apple · 本机", language);
    case ListeningService::openAI: return t("OpenAI · cloud", "OpenAI · 云端（按用量计费）", language);
    }
    return {};
}

QString speechLanguageText(AppLanguage language) { return t("Chinese + English · Auto", "中英混合 · 自动识别", language); }

std::optional<QString> typingText(const OnboardingHost& host, Card card)
{
    // Gives no replacement unless the user prefers typing, and even then the knowledge card gets
    // none and keeps its switch.
    if (!host.onboarding().state().prefersTyping)
        return std::nullopt;
    const AppLanguage language = host.settings().language;
    switch (card) {
    case Card::speech: return t("Typing first · no speech setup needed", "先输入问题 · 暂不启用语音识别", language);
    case Card::kib: return t("Typing first · generate replies manually", "先输入问题 · 手动生成回答", language);
    case Card::knowledge: return std::nullopt;
    }
    return std::nullopt;
}

QString knowledgeLabel(AppLanguage language)
{
    return t("Search résumés, project experience and professional materials locally to ground personalized AI answers.",
             "本地智能检索简历、项目经历及专业资料，为 AI 生成个性化回答提供可靠依据。", language);
}

QString kibLabel(ListeningService service, AppLanguage language)
{
    // The two texts differ only in what detects a complete question: the cloud speech service or
    // the local detection.
    if (service == ListeningService::openAI)
        return t("Detects complete questions through cloud speech and automatically requests AI reply suggestions.",
                 "云端语音服务判断提问是否完整，自动触发 AI 分析并生成回答建议，无需手动操作。", language);
    return t("Locally detects when a question is complete, then automatically requests AI analysis and reply suggestions.",
             "本地智能实时判断提问是否完整，自动触发 AI 分析并生成回答建议，无需手动操作。", language);
}

bool editable(const OnboardingHost& host) { return OnboardingSetup::canEdit(host); }

namespace {
bool kibAvailable(const OnboardingHost& host)
{
    // Every Ruvi state except unsupported counts as runnable here; automaticAnswersAvailable then
    // weighs that against the chosen listening service.
    return automaticAnswersAvailable(host.inventory().ruviState != RuviRuntimeStatus::unsupported,
                                     host.settings().listeningService);
}
} // namespace

bool kibEnabled(const OnboardingHost& host) { return editable(host) && kibAvailable(host); }

// The stored setting is shown only where Kib is available; elsewhere the switch shows off while
// automaticSuggestions itself stays untouched.
bool kibShownOn(const OnboardingHost& host) { return host.settings().automaticSuggestions && kibAvailable(host); }

void setKnowledge(OnboardingHost& host, bool wanted) { OnboardingSetup::selectKnowledge(host, wanted); }

void setKib(OnboardingHost& host, bool on)
{
    // Ignores the toggle when setup is locked or Kib is unavailable, so a switch left from an
    // older state cannot change the setting.
    if (!kibEnabled(host))
        return;
    // Copies the whole settings, changes the one field and writes the copy back through
    // setSettings.
    AppSettings settings = host.settings();
    settings.automaticSuggestions = on;
    host.setSettings(settings);
}

} // namespace cw::OnboardingModelsRules
