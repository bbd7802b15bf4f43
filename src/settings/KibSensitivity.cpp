/*
 * Maps the five slider levels of the automatic answer trigger to score thresholds and to titles,
 * and turns a local detection test's inputs and result into the rules and texts the settings show.
 * fromRawValue and nearest bring a stored integer or threshold back to a level; threshold and
 * title go the other way. The detectiontest functions keep no state: each reads a text, some flags
 * or a RuviDiagnosticResult, and returns a bool or a string that ServiceGuide::text picks between
 * an English and a Chinese form.
 */
#include "settings/KibSensitivity.h"

#include "core/ServiceGuide.h"

#include <cmath>

namespace cw {

namespace kibsensitivity {

// Listed in enum order, from the highest threshold to the lowest; nearest's tie rule depends on
// this order.
QList<KibSensitivity> all()
{
    return {KibSensitivity::low, KibSensitivity::lower, KibSensitivity::medium, KibSensitivity::higher,
            KibSensitivity::high};
}

std::optional<KibSensitivity> fromRawValue(int value)
{
    // Accepts exactly the enum's range: 2 gives medium, while 5 or -1 gives nullopt.
    if (value < 0 || value > 4)
        return std::nullopt;
    return static_cast<KibSensitivity>(value);
}

double threshold(KibSensitivity level)
{
    switch (level) {
    case KibSensitivity::low: return 0.95;
    case KibSensitivity::lower: return 0.9;
    case KibSensitivity::medium: return 0.8;
    case KibSensitivity::higher: return 0.65;
    case KibSensitivity::high: return 0.5;
    }
    // Reached only by a value cast outside the enum; it answers with the medium level's 0.8.
    return recommendedThreshold;
}

KibSensitivity nearest(double value)
{
    if (!std::isfinite(value))
        return KibSensitivity::medium;
    KibSensitivity best = KibSensitivity::low;
    double bestDistance = std::abs(threshold(best) - value);
    // With a strict "<", the first of two equal distances wins, and that is the level earlier in
    // all(), which has the higher threshold. For example, 0.7 lies 0.2, 0.1 and 0.05 from lower,
    // medium and higher, so the result is higher.
    for (KibSensitivity level : all()) {
        const double distance = std::abs(threshold(level) - value);
        if (distance < bestDistance) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

QString title(KibSensitivity level, AppLanguage language)
{
    switch (level) {
    case KibSensitivity::low: return ServiceGuide::text(QStringLiteral("Low"), QStringLiteral("低"), language);
    case KibSensitivity::lower: return ServiceGuide::text(QStringLiteral("Lower"), QStringLiteral("较低"), language);
    case KibSensitivity::medium: return ServiceGuide::text(QStringLiteral("Medium"), QStringLiteral("中"), language);
    case KibSensitivity::higher: return ServiceGuide::text(QStringLiteral("Higher"), QStringLiteral("较高"), language);
    case KibSensitivity::high: return ServiceGuide::text(QStringLiteral("High"), QStringLiteral("高"), language);
    }
    // Only a value outside the enum reaches this line, and it gets an empty title.
    return {};
}

} // namespace kibsensitivity

namespace detectiontest {

bool canRun(const QString& text, bool locked, bool runtimeBusy, bool runtimeInstalled)
{
    // Whitespace-only text is refused. The byte limit is checked on the untrimmed UTF-8 text, so
    // 21846 CJK characters, at 3 bytes each, make 65538 bytes and are refused.
    return !locked && !runtimeBusy && runtimeInstalled && !text.trimmed().isEmpty()
        && text.toUtf8().size() <= maximumBytes;
}

// Exactly 5 ms still hides the line.
bool showsPreparation(const RuviDiagnosticResult& result) { return result.preparationMS > 5; }

QString predictionLine(const RuviDiagnosticResult& result, AppLanguage language)
{
    // One decimal for the prediction, so 12.34 ms shows as "12.3 ms"; the preparation line below
    // is rounded to whole milliseconds.
    return ServiceGuide::text(QStringLiteral("Local decision"), QStringLiteral("本地判断"), language)
        + QString::asprintf(" %.1f ms", result.predictionMS);
}

QString preparationLine(const RuviDiagnosticResult& result, AppLanguage language)
{
    return ServiceGuide::text(QStringLiteral("Model preparation"), QStringLiteral("模型准备"), language)
        + QString::asprintf(" %.0f ms", result.preparationMS);
}

QString reason(RuviTriggerDecision decision, AppLanguage language)
{
    // Only the threshold decision counts as a trigger; every other decision value gets the "below
    // threshold" wording.
    if (decision == RuviTriggerDecision::threshold)
        return ServiceGuide::text(QStringLiteral("The score meets the current threshold."),
                                  QStringLiteral("判断分数达到当前阈值。"), language);
    return ServiceGuide::text(QStringLiteral("The score is below the current threshold."),
                              QStringLiteral("判断分数低于当前阈值。"), language);
}

QString verdict(RuviTriggerDecision decision, AppLanguage language)
{
    if (decision == RuviTriggerDecision::threshold)
        return ServiceGuide::text(QStringLiteral("Would trigger"), QStringLiteral("建议触发"), language);
    return ServiceGuide::text(QStringLiteral("Keep waiting"), QStringLiteral("继续等待"), language);
}

QString failureText(AppLanguage language)
{
    return ServiceGuide::text(QStringLiteral("Test failed. Check the model and retry."),
                              QStringLiteral("测试失败，请检测模型后重试。"), language);
}

} // namespace detectiontest

} // namespace cw
