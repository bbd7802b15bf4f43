#pragma once

#include "core/AppLanguage.h"
#include "core/RuviTriggerController.h"

#include <QList>
#include <QString>

#include <optional>

namespace cw {

// The five named levels of the automatic answer trigger's slider, left to right. Sensitivity
// runs against the stored threshold: a more sensitive level accepts a lower score.
enum class KibSensitivity { low = 0, lower = 1, medium = 2, higher = 3, high = 4 };

namespace kibsensitivity {
QList<KibSensitivity> all();
std::optional<KibSensitivity> fromRawValue(int value);
// Exact literals: the settings compare the stored value with the recommended one.
double threshold(KibSensitivity level);
constexpr double recommendedThreshold = 0.8;
// The level whose threshold is closest to `value`; a tie keeps the higher threshold, and a
// value that is not finite counts as the recommended level.
KibSensitivity nearest(double value);
QString title(KibSensitivity level, AppLanguage language);
} // namespace kibsensitivity

// What the local detection test allows and shows, without widgets.
namespace detectiontest {
// The same limit the coordinator and the runtime apply to a text to score.
constexpr qsizetype maximumBytes = 65536;
// Not locked, the runtime idle and installed, some text after trimming, and the text as
// typed within the byte limit.
bool canRun(const QString& text, bool locked, bool runtimeBusy, bool runtimeInstalled);
// The preparation line shows only for more than 5 ms.
bool showsPreparation(const RuviDiagnosticResult& result);
QString predictionLine(const RuviDiagnosticResult& result, AppLanguage language);
QString preparationLine(const RuviDiagnosticResult& result, AppLanguage language);
QString reason(RuviTriggerDecision decision, AppLanguage language);
QString verdict(RuviTriggerDecision decision, AppLanguage language);
QString failureText(AppLanguage language);
} // namespace detectiontest

} // namespace cw
