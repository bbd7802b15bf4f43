#pragma once

#include "core/AnalysisModel.h"
#include "core/AppLanguage.h"

#include <QList>
#include <QString>

#include <optional>

namespace cw {

// The built-in answer models of every service. Model ids are compared trimmed and
// lower-cased, so a hand-edited "GPT-6-Sol " finds its model.
class AnalysisModelCatalog {
public:
    // Every model, in catalogue order. The OpenAI models are filed under `separateOpenAI`
    // and serve both OpenAI services.
    static const QList<AnalysisModel>& all();

    static QList<AnalysisModel> models(ReasoningService service);
    static std::optional<AnalysisModel> model(const QString& id, ReasoningService service);
    static std::optional<AnalysisModel> recommended(ReasoningService service);

    // The thinking level to use: always one the model accepts, `modelDefault` for a model
    // the catalogue does not know.
    static AnalysisThinking normalized(AnalysisThinking thinking, const QString& model, ReasoningService service);
    // The same for an effort text as the settings store it ("", "none", "low", ...), also
    // accepting older words ("minimal", "ultra").
    static AnalysisThinking normalized(const QString& storedEffort, const QString& model, ReasoningService service);

    static QString description(ReasoningService service, AppLanguage language);
    static QString tags(ReasoningService service, AppLanguage language);
};

// The levels a model offers: its catalogue modes, or just `modelDefault` for an unknown model.
QList<AnalysisThinking> availableThinkingModes(ReasoningService service, const QString& model);
// The level a newly chosen model starts with.
AnalysisThinking defaultThinking(ReasoningService service, const QString& model);

} // namespace cw
