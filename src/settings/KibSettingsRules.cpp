/*
 * Pure rules that turn the question-detection runtime's state and a few listening flags into what
 * the answer-trigger settings show and enable, with no widgets involved. KibRuntimeSnapshot::of
 * copies the manager's published values into a plain value, and each rule reads only that value
 * and its own arguments. No rule keeps state, so callers may call them in any order. Each text
 * returned is built from an English and a Chinese string for the given language.
 */
#include "settings/KibSettingsRules.h"

#include "core/RuviRuntimeStatus.h"
#include "core/ServiceGuide.h"
#include "settings/KibSensitivity.h"
#include "ui/Theme.h"

#include <cmath>

namespace cw {

// Copies the manager's five published values. Later rules read only this copy, not the manager.
KibRuntimeSnapshot KibRuntimeSnapshot::of(const RuviRuntimeManager& manager)
{
    KibRuntimeSnapshot status;
    status.state = manager.state();
    status.progress = manager.progress();
    status.transferProgress = manager.transferProgress();
    status.transferStatus = manager.transferStatus();
    status.installed = manager.isInstalled();
    return status;
}

namespace kibsettings {

namespace {

using State = KibRuntimeSnapshot::State;

// Passes both literals and the language to ServiceGuide::text, so each caller keeps its two texts
// side by side.
QString pair(const char* english, const char* chinese, AppLanguage language)
{
    return ServiceGuide::text(QString::fromUtf8(english), QString::fromUtf8(chinese), language);
}

} // namespace

// Any one of the three flags is enough to lock the model controls.
bool locked(bool running, bool transitioning, bool testing) { return running || transitioning || testing; }

// All four conditions must hold. The openAI service is excluded because it triggers answers
// itself.
bool running(State state, bool listening, bool automatic, ListeningService service)
{
    return state == State::ready && listening && automatic && service != ListeningService::openAI;
}

// The only runtime fact passed on is whether the state differs from unsupported; the service
// decides the rest.
bool automaticAvailable(State state, ListeningService service)
{
    return automaticAnswersAvailable(state != State::unsupported, service);
}

// Ready and failed return early with their own symbol and colour. Every other state only picks a
// title and then falls through to the cpu symbol and the secondary colour. For example, installing
// gives "Ruvi · " plus the downloading title, "cpu" and the secondary text colour.
StatusLine status(State state, bool running, AppLanguage language)
{
    const QColor secondary = Theme::textSecondary(false);
    const QString cpu = QStringLiteral("cpu");
    QString title;
    switch (state) {
    case State::unsupported:
        title = automaticAnswersUnavailableReason(language);
        break;
    case State::notInstalled: title = pair("Not downloaded", "未下载", language); break;
    case State::installed: title = pair("Downloaded · Not loaded", "已下载 · 未加载", language); break;
    case State::installing: title = pair("Downloading / Installing…", "正在下载与安装…", language); break;
    case State::loading: title = pair("Loading and checking…", "正在加载与检测…", language); break;
    case State::ready:
        return {QStringLiteral("Ruvi · ")
                    + (running ? pair("Running", "运行中", language) : pair("Loaded · Standby", "已加载 · 待机", language)),
                QStringLiteral("checkmark.circle.fill"), Theme::successText(false)};
    case State::failed:
        return {QStringLiteral("Ruvi · ") + pair("Load / runtime failed", "加载或运行失败", language),
                QStringLiteral("exclamationmark.circle"), Theme::failureText(false)};
    }
    // Also reached for a state value outside the listed cases; the title then stays empty and only
    // the prefix shows.
    return {QStringLiteral("Ruvi · ") + title, cpu, secondary};
}

QString modelActionTitle(const KibRuntimeSnapshot& runtime, AppLanguage language)
{
    switch (runtime.state) {
    case State::unsupported:
    case State::notInstalled: return pair("Download model", "下载模型", language);
    case State::installed: return pair("Load model", "加载模型", language);
    case State::installing: return pair("Downloading…", "下载中…", language);
    case State::loading: return pair("Checking…", "检测中…", language);
    case State::ready: return pair("Loaded", "已加载", language);
    case State::failed:
        // A failure after the files were installed offers another load; otherwise it offers
        // another download.
        return runtime.installed ? pair("Retry loading", "重试加载", language)
                                 : pair("Retry download", "重试下载", language);
    }
    return {};
}

// For example, failed and not locked gives an enabled button, while ready gives a disabled one
// whatever the lock.
bool primaryEnabled(const KibRuntimeSnapshot& runtime, bool locked)
{
    return runtime.state != State::ready && runtime.state != State::unsupported && !runtime.busy() && !locked;
}

bool checkEnabled(const KibRuntimeSnapshot& runtime, bool locked)
{
    // Checking needs the files on disk, so notInstalled and a failed download both disable it.
    return runtime.installed && !runtime.busy() && !locked;
}

bool deleteEnabled(const KibRuntimeSnapshot& runtime, bool locked)
{
    // A failed state with installed files can still be deleted; unsupported and notInstalled have
    // nothing to remove.
    return !runtime.busy() && !locked && runtime.state != State::unsupported && runtime.state != State::notInstalled;
}

std::optional<double> progressValue(const KibRuntimeSnapshot& runtime)
{
    // This tests whether the optional is engaged, not its number. A transfer reporting 0.0 still
    // wins over preparation progress.
    return runtime.transferProgress ? runtime.transferProgress : runtime.progress;
}

QString policyDescription(ContinuousQuestionPolicy policy, AppLanguage language)
{
    switch (policy) {
    case ContinuousQuestionPolicy::fast:
        return pair("Respond to each clear request as soon as possible.", "回应意图明确后，尽快分别回答。", language);
    case ContinuousQuestionPolicy::smart:
        return pair("Keep the first answer fast; merge related follow-ups.", "首答保持快速，相关补充问题智能合并。",
                    language);
    case ContinuousQuestionPolicy::complete:
        return pair("Wait briefly for follow-ups before answering.", "短暂等待后续补充，再生成完整回答。", language);
    }
    return {};
}

int sliderStop(double threshold) { return int(kibsensitivity::nearest(threshold)); }

// Worked values: 2.6 rounds to 3 and stores stop 3's threshold. 4.4 rounds to 4. 4.5 rounds to 5
// and gives none. -0.5 rounds to -1 and gives none. NaN gives none.
std::optional<double> thresholdForStop(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double stop = std::round(value);
    if (stop < 0 || stop > 4)
        return std::nullopt;
    // The range check above keeps the raw value within the five stops before the result is
    // dereferenced.
    return kibsensitivity::threshold(*kibsensitivity::fromRawValue(int(stop)));
}

} // namespace kibsettings

} // namespace cw
