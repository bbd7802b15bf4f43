#pragma once

#include "core/AnalysisModel.h"
#include "core/AnalysisProcessing.h"
#include "core/AppSettings.h"

#include <QList>
#include <QString>

namespace cw::AnalysisModelFieldsRules {

// A menu: the recommended choices first, the rest under "Other (not recommended)".
template <typename T>
struct Menu {
    QList<T> recommended;
    QList<T> other;
};

// The stored model id of the selected service, as stored.
QString modelId(const AppSettings& settings);
// The reasoning depth in use; always `modelDefault` for the compatible service.
AnalysisThinking effectiveDepth(const AppSettings& settings);
QList<AnalysisModel> catalogueModels(const AppSettings& settings);

Menu<AnalysisModel> modelMenu(const AppSettings& settings);
Menu<AnalysisThinking> depthMenu(const AppSettings& settings);
Menu<AnalysisProcessing> speedMenu(const AppSettings& settings);

QString modelTitle(const AppSettings& settings);
QString depthTitle(const AppSettings& settings);
// The entry of a depth in its menu: "Model default" unless it is the selected one.
QString depthEntry(AnalysisThinking depth, const AppSettings& settings);
QString speedTitle(AnalysisProcessing processing);
QString otherTitle(AppLanguage language);
QString uncataloguedNote(AppLanguage language);

bool depthEnabled(const AppSettings& settings);
bool showsModelMenu(const AppSettings& settings);
bool showsSpeedMenu(const AppSettings& settings);
// Only where the model offers another speed than the one in use.
bool speedEnabled(const AppSettings& settings);

// A model chosen from the menu: that model at its default depth, at standard speed.
void chooseModel(AppSettings& settings, const QString& id);
// A model id typed by hand: trimmed, then selected (the speed stays).
void typeModel(AppSettings& settings, const QString& text);

} // namespace cw::AnalysisModelFieldsRules
