/*
 * Pure functions that turn AppSettings into what AnalysisModelFields shows: menus split into
 * recommended and other by AnalysisConfigurations, titles, visible and enabled states, and the two
 * ways a model gets selected. effectiveDepth is the common pivot. The compatible service always
 * reports modelDefault, which disables the depth picker and marks the speed and depth
 * recommendations against that depth. The depth and speed menus each judge recommendation against
 * the other's current value.
 */
#include "AnalysisModelFieldsRules.h"

#include "core/AnalysisConfigurations.h"
#include "core/AnalysisModelCatalog.h"
#include "core/OnboardingAnalysisChoice.h"
#include "core/ServiceGuide.h"

#include <algorithm>

namespace cw::AnalysisModelFieldsRules {
namespace {

// Picks the English or Chinese text for the given language through ServiceGuide.
QString t(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

// Puts every element into exactly one of the two lists, keeping the input order. For example, [a,
// b, c] with only b recommended gives recommended [b] and other [a, c].
template <typename T, typename Pred>
Menu<T> partition(const QList<T>& all, Pred recommended)
{
    Menu<T> menu;
    for (const T& each : all)
        (recommended(each) ? menu.recommended : menu.other).append(each);
    return menu;
}

} // namespace

QString modelId(const AppSettings& settings) { return settings.analysisModel(); }

AnalysisThinking effectiveDepth(const AppSettings& settings)
{
    if (settings.reasoningService == ReasoningService::compatible)
        return AnalysisThinking::modelDefault;
    return settings.analysisThinking();
}

QList<AnalysisModel> catalogueModels(const AppSettings& settings)
{
    return AnalysisModelCatalog::models(settings.reasoningService);
}

Menu<AnalysisModel> modelMenu(const AppSettings& settings)
{
    return partition(catalogueModels(settings), [](const AnalysisModel& model) {
        // A model counts as recommended if any configuration row for its id is recommended. A
        // model with no rows goes under Other.
        for (const AnalysisConfiguration& row : AnalysisConfigurations::rows(model.id))
            if (row.recommended)
                return true;
        return false;
    });
}

Menu<AnalysisThinking> depthMenu(const AppSettings& settings)
{
    const QString id = modelId(settings);
    const auto model = AnalysisModelCatalog::model(id, settings.reasoningService);
    // An id that is not in the catalogue for this service offers only modelDefault.
    const QList<AnalysisThinking> modes = model ? model->modes : QList<AnalysisThinking>{AnalysisThinking::modelDefault};
    const AnalysisProcessing processing = settings.analysisProcessing();
    // Each depth is judged together with the stored speed; the same depth may be recommended at
    // one speed and not at another.
    return partition(modes, [&](AnalysisThinking mode) { return AnalysisConfigurations::recommended(id, mode, processing); });
}

Menu<AnalysisProcessing> speedMenu(const AppSettings& settings)
{
    const QString id = modelId(settings);
    const AnalysisThinking depth = effectiveDepth(settings);
    // Each speed is judged together with the effective depth, so for the compatible service it is
    // judged with modelDefault.
    return partition(AnalysisConfigurations::processingModes(id),
                     [&](AnalysisProcessing mode) { return AnalysisConfigurations::recommended(id, depth, mode); });
}

QString modelTitle(const AppSettings& settings)
{
    // When OnboardingAnalysisChoice has no display name for the settings, the title falls back to
    // "Custom".
    return OnboardingAnalysisChoice::displayName(settings).value_or(t("Custom", "自定义", settings.language));
}

QString depthTitle(const AppSettings& settings)
{
    const AnalysisThinking depth = effectiveDepth(settings);
    // The button title says "Default" for modelDefault and otherwise uses the depth's menuName.
    return depth == AnalysisThinking::modelDefault ? t("Default", "模型默认", settings.language) : menuName(depth);
}

QString depthEntry(AnalysisThinking depth, const AppSettings& settings)
{
    // The selected depth always gets its menuName, even when it is modelDefault. An unselected
    // modelDefault reads "Model default".
    if (depth == effectiveDepth(settings))
        return menuName(depth);
    if (depth == AnalysisThinking::modelDefault)
        return t("Model default", "模型默认", settings.language);
    return menuName(depth);
}

QString speedTitle(AnalysisProcessing processing) { return name(processing); }

QString otherTitle(AppLanguage language) { return t("Other (not recommended)", "其他（不推荐）", language); }

QString uncataloguedNote(AppLanguage language)
{
    return t("Unknown model: optional reasoning parameters are omitted.", "未收录的模型使用模型默认，不发送额外推理参数。",
             language);
}

bool depthEnabled(const AppSettings& settings) { return effectiveDepth(settings) != AnalysisThinking::modelDefault; }
bool showsModelMenu(const AppSettings& settings) { return !catalogueModels(settings).isEmpty(); }
bool showsSpeedMenu(const AppSettings& settings) { return settings.isOpenAIAnalysis(); }
bool speedEnabled(const AppSettings& settings)
{
    // Where the reference table offers the model no speed but the one in use there is nothing to
    // pick: the picker stays out of the Tab chain, as the reasoning picker does with only the
    // model's default, and still shows its one speed.
    if (!settings.supportsOpenAIFast())
        return false;
    const AnalysisProcessing current = settings.analysisProcessing();
    const QList<AnalysisProcessing> offered = AnalysisConfigurations::processingModes(modelId(settings));
    return std::any_of(offered.cbegin(), offered.cend(), [current](AnalysisProcessing mode) { return mode != current; });
}

void chooseModel(AppSettings& settings, const QString& id)
{
    settings.selectAnalysisModel(id);
    // Unlike typeModel, a choice from the menu also resets the speed to standard.
    settings.setAnalysisProcessing(AnalysisProcessing::standard);
}

// Surrounding spaces are dropped, so " gpt " selects "gpt"; all-blank text selects an empty id.
void typeModel(AppSettings& settings, const QString& text) { settings.selectAnalysisModel(text.trimmed()); }

} // namespace cw::AnalysisModelFieldsRules
