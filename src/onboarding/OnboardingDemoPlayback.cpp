/*
 * Moves the demo through phases 0 to 3 with one DelayedCall on the injected clock, and holds the
 * static texts for each phase. start, setReduceMotion, togglePlaying and replay each change a flag
 * or the phase and then call schedule. schedule cancels any pending wait and arms a new stepMs
 * wait only while the demo is started, playing and not reducing motion. Each wait advances one
 * phase and re-arms itself until phase 3, where playing turns false. Listeners hear of these
 * changes through changed, and the text helpers depend only on their arguments.
 */
#include "OnboardingDemoPlayback.h"

#include "OnboardingText.h"
#include "core/ServiceGuide.h"

namespace cw {
namespace {

// Texts are written as English and Chinese side by side.
const auto t = &onboardingText;

} // namespace

OnboardingDemoPlayback::OnboardingDemoPlayback(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_wait(std::move(clock))
{
}

void OnboardingDemoPlayback::start()
{
    // Before start, schedule returns at once, so flags set earlier take effect without arming any
    // wait.
    m_started = true;
    schedule();
}

void OnboardingDemoPlayback::setReduceMotion(bool reduce)
{
    // Returning on an unchanged value avoids restarting the wait, which would push the next step a
    // full stepMs later.
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    schedule();
    Q_EMIT changed();
}

void OnboardingDemoPlayback::togglePlaying()
{
    // Pausing leaves the wait cancelled. Continuing arms a fresh full wait, so the next phase
    // comes stepMs after Continue is pressed.
    m_playing = !m_playing;
    schedule();
    Q_EMIT changed();
}

void OnboardingDemoPlayback::replay()
{
    // Returns to phase 0 and playing from any state. At phase 3 this is the way to run again,
    // because schedule turns a toggle to playing straight back off there.
    m_phase = 0;
    m_playing = true;
    schedule();
    Q_EMIT changed();
}

void OnboardingDemoPlayback::schedule()
{
    // Any change of playing, motion or a replay drops the pending wait first.
    m_wait.cancel();
    if (!m_started || !m_playing || m_reduceMotion)
        return;
    // Reached when playing is turned on at the last phase. Nothing is left to show, so playing is
    // switched off and listeners are told.
    if (m_phase >= lastPhase) {
        m_playing = false;
        Q_EMIT changed();
        return;
    }
    // Example: from phase 0 the wait fires at 1.5 s (phase 1), 3 s (phase 2) and 4.5 s (phase 3).
    // The third firing sets playing false instead of re-arming, and qMin keeps the phase at 3.
    m_wait.start(stepMs, [this] {
        m_phase = qMin(m_phase + 1, lastPhase);
        if (m_phase < lastPhase)
            schedule();
        else
            m_playing = false;
        Q_EMIT changed();
    });
}

// Only the question, stage two and the answer depend on the scenario, and interview and defense
// share the same stage-two title. A scenario value outside the switch yields empty strings.
OnboardingDemoPlayback::Script OnboardingDemoPlayback::script(ScenarioProfile scenario, AppLanguage l)
{
    const QString find = t("Find supporting material", "查找相关资料", l);
    switch (scenario) {
    case ScenarioProfile::interview:
        return {t("How would you introduce a project you worked on?", "你会怎样介绍自己做过的一个项目？", l), find,
                t("Example project notes: goal, your contribution, and evidence of the result.", "示例项目笔记：目标、个人职责、结果依据。", l),
                t("I would begin with the problem, explain my contribution, then describe the result supported by my project notes.",
                  "我会先说明要解决的问题，再介绍自己承担的工作，最后结合项目资料说明结果。", l)};
    case ScenarioProfile::meeting:
        return {t("How should we choose the next step?", "我们应该如何确定下一步？", l), t("Use the conversation", "结合当前对话", l),
                t("Example meeting context: the open decision, constraints, and next action.", "示例会议上下文：待定事项、限制条件、下一步行动。", l),
                t("Let's confirm the decision criteria, compare the options, then agree on an owner and a time to review progress.",
                  "我们可以先确认决策标准，再比较可选方案，最后明确负责人和复盘时间。", l)};
    case ScenarioProfile::defense:
        return {t("What are the limitations of this method?", "这个方法有哪些局限？", l), find,
                t("Example method notes: assumptions, sample coverage, and validation limits.", "示例方法笔记：前提假设、样本覆盖、验证范围。", l),
                t("I would separate the method's assumptions from the limits of the data, then explain what further validation is needed.",
                  "我会分别说明方法的前提假设和数据覆盖的限制，再解释还需要哪些进一步验证。", l)};
    }
    return {};
}

QString OnboardingDemoPlayback::stage1Title(AppLanguage l) { return t("Recognize a complete question", "判断问题是否完整", l); }
QString OnboardingDemoPlayback::stage1Text(AppLanguage l)
{
    return t("With Kib Mode enabled, a complete question can trigger a suggestion. You can also trigger it manually.",
             "开启 Kib Mode 后，可在完整问题出现时请求建议，也可以手动触发。", l);
}
QString OnboardingDemoPlayback::playbackTitle(bool playing, AppLanguage l)
{
    return playing ? t("Pause", "暂停演示", l) : t("Continue demo", "继续演示", l);
}
QString OnboardingDemoPlayback::playingAnnouncement(bool playing, AppLanguage l)
{
    return playing ? t("Example conversation playing", "示例对话继续播放", l) : t("Example conversation paused", "示例对话已暂停", l);
}
QString OnboardingDemoPlayback::replayAnnouncement(AppLanguage l)
{
    return t("Example conversation playing from the start", "示例对话从头播放", l);
}
QString OnboardingDemoPlayback::answerText(int shownPhase, const Script& script, AppLanguage l)
{
    // Below phase 3 the box shows a placeholder; from phase 3 on it shows the script's answer.
    return shownPhase >= lastPhase ? script.answer : t("The suggestion appears here.", "回答建议会出现在这里。", l);
}
QString OnboardingDemoPlayback::footer(bool reduceMotion, AppLanguage l)
{
    return reduceMotion ? t("Full example shown with animations turned off. No recording, documents, or API calls.",
                            "动画已关闭，已展示完整示例。不录音、不读取资料、不调用 API。", l)
                        : t("Illustrative content only. No recording, documents, or API calls.", "仅为演示内容。不录音、不读取资料、不调用 API。", l);
}

} // namespace cw
