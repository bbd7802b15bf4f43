/*
 * Turns the reference configuration rows into performance samples and picks the one matching the
 * user's settings. Samples are derived on demand and cached under a mutex, keyed by the
 * configurations' generation counter, so a changed reference table is picked up on the next call.
 * selection looks the settings' model up in the catalogue and takes the first sample with its id
 * and thinking key.
 */
#include "core/AnalysisPerformance.h"

#include "core/AnalysisConfigurations.h"
#include "core/AnalysisModelCatalog.h"
#include "core/AppSettings.h"

#include <QMutex>
#include <QMutexLocker>

namespace cw {

namespace {

// Kimi K2.6 with thinking on streams its reasoning first; the visible answer starts this late.
constexpr double kKimiThinkingFirstAnswerSeconds = 80.95;

QList<AnalysisPerformanceSample> derive(const QList<AnalysisConfiguration>& rows)
{
    QList<AnalysisPerformanceSample> samples;
    for (const AnalysisConfiguration& row : rows) {
        if (row.kind == AnalysisReferenceKind::estimate || !row.firstTokenSeconds || !row.tokensPerSecond)
            continue;
        AnalysisPerformanceSample sample;
        sample.model = row.model;
        sample.effort = referenceKey(row.thinking);
        sample.firstTokenSeconds = *row.firstTokenSeconds;
        sample.tokensPerSecond = *row.tokensPerSecond;
        // Only these rows know when the visible answer starts: a fixed delay for kimi-k2.6 with
        // thinking enabled, and the first token itself when thinking is disabled on deepseek-flash
        // or kimi-k2.6; other rows leave it unset.
        if (row.model == QLatin1String("kimi-k2.6") && row.thinking == AnalysisThinking::enabled)
            sample.firstAnswerSeconds = kKimiThinkingFirstAnswerSeconds;
        else if ((row.model == QLatin1String("deepseek-flash") || row.model == QLatin1String("kimi-k2.6"))
                 && row.thinking == AnalysisThinking::disabled)
            sample.firstAnswerSeconds = sample.firstTokenSeconds;
        sample.source = row.source;
        sample.url = row.sourceURL;
        sample.route = rawValue(row.service);
        sample.capturedAt = row.date;
        sample.method = row.basis;
        sample.productReference = row.kind == AnalysisReferenceKind::community;
        samples.append(sample);
    }
    return samples;
}

} // namespace

QList<AnalysisPerformanceSample> AnalysisPerformance::samples()
{
    static QMutex mutex;
    // Starts empty, so the first call always derives.
    static std::optional<quint64> cachedGeneration;
    static QList<AnalysisPerformanceSample> cached;
    QMutexLocker lock(&mutex);
    const quint64 generation = AnalysisConfigurations::generation();
    if (cachedGeneration != generation) {
        cached = derive(AnalysisConfigurations::all());
        cachedGeneration = generation;
    }
    // The copy is taken while the lock is held, so a caller never receives a list another thread
    // is rebuilding.
    return cached;
}

AnalysisPerformanceSelection AnalysisPerformance::selection(const AppSettings& settings)
{
    AnalysisPerformanceSelection result;
    // The effort key is filled before any early return, so it is set even when no sample is looked
    // up.
    result.effort = referenceKey(settings.analysisThinking());
    if (settings.analysisProcessing() != AnalysisProcessing::standard || !settings.analysisStandardRoute())
        return result;
    const auto model = AnalysisModelCatalog::model(settings.analysisModel(), settings.reasoningService);
    if (!model)
        return result;
    for (const AnalysisPerformanceSample& sample : samples()) {
        // The catalogue id is the trimmed, lower-case one, so a hand-typed " Kimi-K2.6" in the
        // settings still meets the rows' "kimi-k2.6".
        if (sample.model == model->id && sample.effort == result.effort) {
            result.sample = sample;
            result.matchesConfiguration = true;
            break;
        }
    }
    return result;
}

} // namespace cw
