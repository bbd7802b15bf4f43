/*
 * Drives the onboarding demo playback, and the conversation preview card that wraps it, from a
 * manual clock, so a phase changes only when a test advances time. Each test builds a fresh clock
 * and a playback or card, calls start, replay or togglePlaying, then advances the clock in chosen
 * steps and checks the phase, which buttons show and the counter text. The card tests find child
 * labels and buttons by object name, so those names must stay as spelled here.
 */
#include "onboarding/OnboardingConversationPreview.h"
#include "onboarding/OnboardingDemoPlayback.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace cw;

class OnboardingDemoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void phasesEveryStepOnTheClock()
    {
        // No real time passes on this clock; the playback moves only inside advance, which makes
        // the step boundaries exact to the millisecond.
        auto clock = std::make_shared<ManualClock>();
        OnboardingDemoPlayback demo(clock);
        demo.start();
        // Each pair is an advance and the phase expected after it, and the advances add up: 1499
        // ms still gives 0, 1500 gives 1, 3000 gives 2, 4500 gives 3, and 10000 more stays at 3,
        // the last phase.
        const QList<std::pair<qint64, int>> timeline{{1499, 0}, {1, 1}, {1500, 2}, {1500, 3}, {10000, 3}};
        for (const auto& [ms, phase] : timeline) {
            clock->advance(ms);
            QCOMPARE(demo.phase(), phase);
        }
        // Once the last phase is reached, playback stops by itself, the pause/continue button
        // hides and replay is offered.
        QVERIFY(!demo.playing());
        QVERIFY(!demo.showsPlaybackButton());
        QVERIFY(demo.showsReplay());
        // The zero-based phase 3 is shown as 4 of 4.
        QCOMPARE(OnboardingDemoPlayback::counter(demo.shownPhase()), QStringLiteral("4 / 4"));
    }

    void pauseAndContinueWaitAFullStep()
    {
        auto clock = std::make_shared<ManualClock>();
        OnboardingDemoPlayback demo(clock);
        demo.start();
        clock->advance(1500);
        QCOMPARE(demo.phase(), 1);
        // Pausing 1000 ms into a step does not keep the 500 ms that were left.
        clock->advance(1000);
        demo.togglePlaying(); // pause
        clock->advance(5000);
        QCOMPARE(demo.phase(), 1);
        QVERIFY(demo.showsPlaybackButton());
        demo.togglePlaying(); // continue
        // After continuing, the next step needs a full 1500 ms from the moment playback resumed:
        // 1499 leaves phase 1 and the next millisecond reaches 2.
        clock->advance(1499);
        QCOMPARE(demo.phase(), 1);
        clock->advance(1);
        QCOMPARE(demo.phase(), 2);
    }

    void replayIsNotAdvancedByTheOldRun()
    {
        auto clock = std::make_shared<ManualClock>();
        OnboardingDemoPlayback demo(clock);
        demo.start();
        clock->advance(2500); // phase 1, next step due at 3000
        // Replay restarts at phase 0 and times its steps from now, 2500 ms, so the first run's
        // pending deadline must not move the new run.
        demo.replay();
        QCOMPARE(demo.phase(), 0);
        clock->advance(500); // the old run's deadline
        QCOMPARE(demo.phase(), 0);
        // The new run's first step is due at 2500 + 1500 = 4000.
        clock->advance(1000);
        QCOMPARE(demo.phase(), 1);
        // At 7000 the new run has passed 5500 and 7000, which is phase 3.
        clock->advance(3000);
        QCOMPARE(demo.phase(), 3);
        demo.replay(); // from the end: plays again
        QVERIFY(demo.playing());
        clock->advance(1500);
        QCOMPARE(demo.phase(), 1);
    }

    void reducedMotionShowsEverythingAtOnce()
    {
        auto clock = std::make_shared<ManualClock>();
        // The boolean turns reduced motion on, so the card shows the finished example at once.
        OnboardingConversationPreview card(AppLanguage::english, ScenarioProfile::meeting, true, clock);
        card.show();
        QCOMPARE(card.findChild<QLabel*>("onboarding-demo-counter")->text(), QStringLiteral("4 / 4"));
        QCOMPARE(card.findChild<QLabel*>("onboarding-demo-answer")->text(),
                 OnboardingDemoPlayback::script(ScenarioProfile::meeting, AppLanguage::english).answer);
        QVERIFY(!card.findChild<QPushButton*>("onboarding-demo-playback")->isVisible());
        QVERIFY(!card.findChild<QPushButton*>("onboarding-demo-replay")->isVisible());
        QVERIFY(card.findChild<QLabel*>("onboarding-demo-footer")->text().startsWith(QStringLiteral("Full example shown")));
        // With reduced motion nothing waits on the clock, yet the playback keeps its stored phase
        // at 0.
        QCOMPARE(clock->pendingSleepers(), 0);
        QCOMPARE(card.playback().phase(), 0);
        // Switching it off plays on from the stored phase.
        card.playback().setReduceMotion(false);
        clock->advance(1500);
        QCOMPARE(card.playback().phase(), 1);
    }

    void cardFollowsThePlayback()
    {
        auto clock = std::make_shared<ManualClock>();
        OnboardingConversationPreview card(AppLanguage::simplifiedChinese, ScenarioProfile::interview, false, clock);
        card.show();
        auto* counter = card.findChild<QLabel*>("onboarding-demo-counter");
        auto* answer = card.findChild<QLabel*>("onboarding-demo-answer");
        auto* playback = card.findChild<QPushButton*>("onboarding-demo-playback");
        QCOMPARE(counter->text(), QStringLiteral("1 / 4"));
        QCOMPARE(answer->text(), QString::fromUtf8("回答建议会出现在这里。"));
        QCOMPARE(playback->text(), QString::fromUtf8("暂停演示"));
        playback->click();
        QCOMPARE(playback->text(), QString::fromUtf8("继续演示"));
        playback->click();
        // Both clicks happen at time 0, so 4500 ms reaches phase 3 at 1500 ms a step, and the
        // ended playback hides its button.
        clock->advance(4500);
        QCOMPARE(counter->text(), QStringLiteral("4 / 4"));
        QVERIFY(!playback->isVisible());
        QVERIFY(answer->text().startsWith(QString::fromUtf8("我会先说明")));
        card.findChild<QPushButton*>("onboarding-demo-replay")->click();
        QCOMPARE(counter->text(), QStringLiteral("1 / 4"));
    }

    void scriptsPerScenario()
    {
        using D = OnboardingDemoPlayback;
        // Meeting has its own stage-two title, while interview and defense share one but differ in
        // the text under it.
        QCOMPARE(D::script(ScenarioProfile::meeting, AppLanguage::english).stage2Title, QStringLiteral("Use the conversation"));
        const auto interview = D::script(ScenarioProfile::interview, AppLanguage::english);
        const auto defense = D::script(ScenarioProfile::defense, AppLanguage::english);
        QCOMPARE(interview.stage2Title, QStringLiteral("Find supporting material"));
        QCOMPARE(defense.stage2Title, interview.stage2Title);
        QVERIFY(defense.stage2Text != interview.stage2Text);
    }
};

QTEST_MAIN(OnboardingDemoTest)
#include "tst_onboardingdemo.moc"
