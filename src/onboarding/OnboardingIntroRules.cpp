/*
 * Supplies the labels, icons, object names and selection state for the language and introduction
 * steps, and applies the user's choices. Language and scenario choices copy the host's settings,
 * set one field and write them back. A usage choice first writes the prefersTyping flag into the
 * onboarding store's state and then, for the two mode rows, writes the operating mode into the
 * settings. usageSelected reads the same two places back, with the typing flag taking precedence.
 */
#include "OnboardingIntroRules.h"

#include "OnboardingText.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"
#include "support/RawEnum.h"

namespace cw::OnboardingIntroRules {
namespace {

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

void setTyping(OnboardingHost& host, bool typing)
{
    // Guide state is copied, changed and written back through host.onboarding(), separately from
    // AppSettings.
    OnboardingState state = host.onboarding().state();
    state.prefersTyping = typing;
    host.onboarding().setState(state);
}

} // namespace

QString languageLabel(AppLanguage row, AppLanguage interface)
{
    switch (row) {
    case AppLanguage::system: return t("Follow system", "跟随系统", interface);
    case AppLanguage::simplifiedChinese: return QString::fromUtf8("简体中文");
    case AppLanguage::traditionalChinese: return QString::fromUtf8("繁體中文");
    case AppLanguage::english: return QStringLiteral("English");
    }
    return {};
}

// The row's raw enum value is appended to a fixed prefix, giving each language row its own object
// name.
QString languageObjectName(AppLanguage row) { return QStringLiteral("onboarding-language-") + rawValue(row); }

QString greeting(AppLanguage interface, const QStringList& preferredLanguages)
{
    const QString hello = QStringLiteral("Hello"), nihao = QString::fromUtf8("你好");
    switch (interface) {
    case AppLanguage::english: return hello;
    case AppLanguage::simplifiedChinese:
    case AppLanguage::traditionalChinese: return nihao;
    case AppLanguage::system: break;
    }
    // With system, only the first preferred language counts: ["zh-Hant", "en"] greets in Chinese,
    // while ["en-US", "zh"] and an empty list greet in English.
    return !preferredLanguages.isEmpty() && preferredLanguages.first().startsWith(QStringLiteral("zh")) ? nihao : hello;
}

QString welcome(AppLanguage interface) { return t("Welcome to Cuewright", "欢迎使用 Cuewright", interface); }
QString selectedValue(bool selected, AppLanguage interface)
{
    return selected ? t("Selected", "已选", interface) : t("Not selected", "未选", interface);
}

QString usageTitle(Usage usage, AppLanguage interface)
{
    switch (usage) {
    case Usage::remote: return t("Remote meeting", "远程会议", interface);
    case Usage::inPerson: return t("In-person conversation", "现场交流", interface);
    case Usage::typing: return t("Start by typing", "先输入问题", interface);
    }
    return {};
}

QString usageIcon(Usage usage)
{
    switch (usage) {
    case Usage::remote: return QStringLiteral("headphones");
    case Usage::inPerson: return QStringLiteral("person.2");
    case Usage::typing: return QStringLiteral("keyboard");
    }
    return {};
}

QString usageObjectName(Usage usage)
{
    switch (usage) {
    case Usage::remote: return QStringLiteral("onboarding-usage-remote");
    case Usage::inPerson: return QStringLiteral("onboarding-usage-inPerson");
    case Usage::typing: return QStringLiteral("onboarding-usage-typing");
    }
    return {};
}

bool usageSelected(const OnboardingHost& host, Usage usage)
{
    const bool typing = host.onboarding().state().prefersTyping;
    switch (usage) {
    // While the typing flag is set, neither mode row is selected, even though settings.mode still
    // holds remote or in-person.
    case Usage::remote: return !typing && host.settings().mode == OperatingMode::remote;
    case Usage::inPerson: return !typing && host.settings().mode == OperatingMode::inPerson;
    case Usage::typing: return typing;
    }
    return false;
}

// The scenario's raw value serves as the L10n key.
QString scenarioLabel(ScenarioProfile scenario, AppLanguage interface) { return L10n::text(rawValue(scenario), interface); }
QString scenarioTitle(AppLanguage interface) { return t("Conversation scenario", "使用场景", interface); }
QString scenarioCaption(AppLanguage interface)
{
    return t("Sets the answer style. Choose languages and knowledge needs on the next page.",
             "决定回答风格，下一页可选择使用语言及知识库需求。", interface);
}

void chooseLanguage(OnboardingHost& host, AppLanguage language)
{
    AppSettings settings = host.settings();
    settings.language = language;
    host.setSettings(settings);
}

void chooseUsage(OnboardingHost& host, Usage usage)
{
    // Typing keeps the last mode in the settings, so it is selected again once a mode row is.
    setTyping(host, usage == Usage::typing);
    if (usage == Usage::typing)
        return;
    AppSettings settings = host.settings();
    // Any usage reaching this line is remote or in-person, since typing returned above. Example:
    // with typing selected and mode remote, choosing in-person clears the flag and stores
    // inPerson.
    settings.mode = usage == Usage::remote ? OperatingMode::remote : OperatingMode::inPerson;
    host.setSettings(settings);
}

void chooseScenario(OnboardingHost& host, ScenarioProfile scenario)
{
    AppSettings settings = host.settings();
    settings.scenario = scenario;
    host.setSettings(settings);
}

} // namespace cw::OnboardingIntroRules
