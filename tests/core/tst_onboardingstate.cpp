/*
 * Tests for how OnboardingState and OverlayTourState load from stored JSON, save, move between
 * steps and change disposition. Each test gets its own DefaultsStore under a new suite name, so
 * nothing one test writes is seen by the next; the TempHome lives for the whole run. The load rows
 * show a fallback rule: nothing stored, or a blob that fails any check, gives a fresh state. It
 * gives the existing-user state instead when settings are stored or when the caller reports
 * earlier data. The tour state follows the same rule, keyed on whether this is a new install.
 */
#include "core/AppSettings.h"
#include "core/OnboardingState.h"
#include "core/OverlayTourState.h"
#include "support/DebugLogText.h"
#include "support/DefaultsStore.h"
#include "support/JsonText.h"
#include "support/TempHome.h"

#include <QJsonDocument>
#include <QTest>

#include <memory>

using namespace cw;

// These declarations let QTest::addColumn and QFETCH carry the two state types as column values in
// the data-driven tests.
Q_DECLARE_METATYPE(cw::OnboardingState)
Q_DECLARE_METATYPE(cw::OverlayTourState)

namespace {

// Sets every field away from its default, mirroring the "full blob wins" row key for key. Step
// analysis is stored as 3, following the order language 0, introduction 1, models 2, analysis 3,
// permissions 4, ready 5 that navigation() checks.
OnboardingState fullState()
{
    OnboardingState state;
    state.step = OnboardingStep::analysis;
    state.disposition = OnboardingState::Disposition::deferred;
    state.prefersTyping = true;
    state.wantsKnowledge = true;
    state.localSetupReviewed = true;
    state.speechScenario = OnboardingSpeechScenario::multilingualMeeting;
    state.speechManuallySelected = false;
    state.knowledgeRequested = true;
    return state;
}

// Stored step 2 is models. localSetupReviewed is cleared to nullopt on purpose: a default state
// holds false there (savingWritesOnlyPresentKeys writes it as false), so this tells "absent" apart
// from "false".
OnboardingState withoutOptionals()
{
    OnboardingState state;
    state.step = OnboardingStep::models;
    state.disposition = OnboardingState::Disposition::completed;
    state.localSetupReviewed = std::nullopt;
    return state;
}

} // namespace

class TestOnboardingState : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    // Counter behind the suite names; the pre-increment in freshDefaults makes the first suite
    // "onboarding1", the next "onboarding2", and so on.
    int m_suite = 0;

    std::unique_ptr<DefaultsStore> freshDefaults()
    {
        return std::make_unique<DefaultsStore>(QStringLiteral("onboarding%1").arg(++m_suite));
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }
    void cleanupTestCase() { m_home.reset(); }

    // A null blob stores nothing for the key. settingsPresent stores an AppSettings entry, and
    // hasExistingData is passed straight to load. Either signal on its own is enough to turn the
    // fallback into existingUser, as the two "nothing stored" rows show.
    void storedBlobsLoad_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<bool>("settingsPresent");
        QTest::addColumn<bool>("hasExistingData");
        QTest::addColumn<OnboardingState>("expected");

        const OnboardingState fresh;
        const OnboardingState existing = OnboardingState::existingUser();
        QTest::newRow("nothing stored, new install") << QByteArray() << false << false << fresh;
        QTest::newRow("nothing stored, earlier data") << QByteArray() << false << true << existing;
        QTest::newRow("nothing stored, settings present") << QByteArray() << true << false << existing;
        // The unknown "extra" key is ignored, and a valid blob is used as is even when both
        // existing-user signals are set.
        QTest::newRow("full blob wins over settings")
            << QByteArray(R"({"version":1,"step":3,"disposition":"deferred","prefersTyping":true,"wantsKnowledge":true,)"
                          R"("localSetupReviewed":true,"speechScenario":"multilingualMeeting",)"
                          R"("speechManuallySelected":false,"knowledgeRequested":true,"extra":[1,2]})")
            << true << true << fullState();
        QTest::newRow("optionals absent stay absent")
            << QByteArray(R"({"version":1,"step":2,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false})")
            << false << false << withoutOptionals();
        // Only version 1 is accepted. A rejected blob with no other signal falls back to the fresh
        // state.
        QTest::newRow("version 2") << QByteArray(R"({"version":2,"step":0,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false})")
                                   << false << false << fresh;
        // A rejected blob still falls back to existingUser when settings are present, the same as
        // when nothing is stored.
        QTest::newRow("version 0 with settings")
            << QByteArray(R"({"version":0,"step":0,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false})")
            << true << false << existing;
        // 6 is one past ready (5), so the whole blob is dropped rather than clamped.
        QTest::newRow("step 6") << QByteArray(R"({"version":1,"step":6,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false})")
                                << false << false << fresh;
        QTest::newRow("step -1") << QByteArray(R"({"version":1,"step":-1,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false})")
                                 << false << true << existing;
        // A fractional step is rejected, not truncated to 1.
        QTest::newRow("step fractional") << QByteArray(R"({"version":1,"step":1.5,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false})")
                                         << false << false << fresh;
        QTest::newRow("unknown disposition") << QByteArray(R"({"version":1,"step":1,"disposition":"done","prefersTyping":false,"wantsKnowledge":false})")
                                             << false << false << fresh;
        QTest::newRow("unknown scenario") << QByteArray(R"({"version":1,"step":1,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false,"speechScenario":"x"})")
                                          << false << false << fresh;
        // wantsKnowledge is required: without it the blob is dropped, unlike the optional keys in
        // the row above.
        QTest::newRow("missing wantsKnowledge") << QByteArray(R"({"version":1,"step":1,"disposition":"completed","prefersTyping":false})")
                                                << false << false << fresh;
        QTest::newRow("string for boolean") << QByteArray(R"({"version":1,"step":1,"disposition":"completed","prefersTyping":"no","wantsKnowledge":false})")
                                            << false << false << fresh;
        // An optional key that is present but has the wrong type drops the whole blob; only a
        // missing optional key is tolerated.
        QTest::newRow("optional of the wrong type") << QByteArray(R"({"version":1,"step":1,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false,"knowledgeRequested":1})")
                                                    << false << false << fresh;
        QTest::newRow("not JSON") << QByteArray("garbage") << false << false << fresh;
        // Valid JSON that is not an object is treated like garbage and takes the settings
        // fallback.
        QTest::newRow("an array") << QByteArray("[]") << true << false << existing;
    }

    void storedBlobsLoad()
    {
        QFETCH(QByteArray, blob);
        QFETCH(bool, settingsPresent);
        QFETCH(bool, hasExistingData);
        QFETCH(OnboardingState, expected);
        auto defaults = freshDefaults();
        // QByteArray() is null while "garbage" is not, so isNull separates "store nothing" from
        // "store these bytes".
        if (!blob.isNull())
            defaults->setData(OnboardingState::defaultsKey, blob);
        // Only the presence of the AppSettings key matters here; "{}" is just a minimal value to
        // store.
        if (settingsPresent)
            defaults->setData(AppSettings::defaultsKey, QByteArray("{}"));
        QCOMPARE(OnboardingState::load(*defaults, hasExistingData), expected);
    }

    // A blob with another version is discarded quietly. The test measures the debug log text
    // before and after load and requires its length not to change.
    void anotherVersionIsDroppedWithoutALogLine()
    {
        auto defaults = freshDefaults();
        defaults->setData(OnboardingState::defaultsKey,
                          R"({"version":7,"step":4,"disposition":"completed","prefersTyping":false,"wantsKnowledge":false})");
        const qsizetype before = test::debugLogText().size();
        QCOMPARE(OnboardingState::load(*defaults, false), OnboardingState());
        QCOMPARE(test::debugLogText().size(), before);
    }

    // A default state writes exactly six keys. Optional fields it leaves unset, such as
    // speechScenario, are not written, while localSetupReviewed is written as false.
    void savingWritesOnlyPresentKeys()
    {
        auto defaults = freshDefaults();
        OnboardingState().save(*defaults);
        const auto object = json::parseObject(*defaults->data(OnboardingState::defaultsKey));
        QVERIFY(object);
        QStringList keys = object->keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"disposition", "localSetupReviewed", "prefersTyping", "step", "version", "wantsKnowledge"}));
        QCOMPARE(object->value("localSetupReviewed"), QJsonValue(false));
        QCOMPARE(object->value("disposition"), QJsonValue("inProgress"));

        // Every field survives a round trip through the defaults.
        fullState().save(*defaults);
        // Saving over the same key and loading again must give back each state unchanged, absent
        // optionals included.
        QCOMPARE(OnboardingState::load(*defaults, false), fullState());
        withoutOptionals().save(*defaults);
        QCOMPARE(OnboardingState::load(*defaults, false), withoutOptionals());
    }

    // Seven advances over six steps show that advance stops at ready instead of wrapping. Seven
    // backs show that back stops at language. Navigation never changes the disposition.
    void navigation()
    {
        OnboardingState state;
        QList<OnboardingStep> forward;
        for (int i = 0; i < 7; ++i) {
            forward << state.step;
            state.advance();
        }
        QCOMPARE(forward, (QList<OnboardingStep>{OnboardingStep::language, OnboardingStep::introduction,
                                                 OnboardingStep::models, OnboardingStep::analysis,
                                                 OnboardingStep::permissions, OnboardingStep::ready,
                                                 OnboardingStep::ready}));
        for (int i = 0; i < 7; ++i)
            state.back();
        QCOMPARE(state.step, OnboardingStep::language);
        QCOMPARE(state.disposition, OnboardingState::Disposition::inProgress);
    }

    // The enums travel as int because only the two state types have metatype declarations;
    // reopen() casts them back.
    void reopen_data()
    {
        QTest::addColumn<int>("disposition");
        QTest::addColumn<int>("expectedStep");
        using D = OnboardingState::Disposition;
        QTest::newRow("deferred keeps its page") << int(D::deferred) << int(OnboardingStep::analysis);
        QTest::newRow("in progress keeps its page") << int(D::inProgress) << int(OnboardingStep::analysis);
        QTest::newRow("completed restarts") << int(D::completed) << int(OnboardingStep::language);
        QTest::newRow("existing user restarts") << int(D::existingUser) << int(OnboardingStep::language);
    }

    // After reopen every disposition becomes inProgress and every other field stays as fullState
    // set it. Deferred and in-progress states keep their analysis step, while completed and
    // existing-user states go back to language. In every case the flow is shown again.
    void reopen()
    {
        QFETCH(int, disposition);
        QFETCH(int, expectedStep);
        OnboardingState state = fullState();
        state.disposition = OnboardingState::Disposition(disposition);
        OnboardingState expected = fullState();
        expected.disposition = OnboardingState::Disposition::inProgress;
        expected.step = OnboardingStep(expectedStep);
        state.reopen();
        QCOMPARE(state, expected);
        QVERIFY(state.shouldPresent());
    }

    // With nothing stored, a new install gets a pending tour and an existing one a dismissed tour.
    // Stored step 2 is visibility, in the order start, answer, visibility, captureExclusion, so
    // step 4 is out of range.
    void tourLoad_data()
    {
        QTest::addColumn<QByteArray>("blob");
        QTest::addColumn<bool>("newInstall");
        QTest::addColumn<OverlayTourState>("expected");
        using S = OverlayTourState::Step;
        using D = OverlayTourState::Disposition;
        QTest::newRow("nothing, new install") << QByteArray() << true << OverlayTourState{S::start, D::pending};
        QTest::newRow("nothing, existing") << QByteArray() << false << OverlayTourState{S::start, D::dismissed};
        QTest::newRow("stored wins") << QByteArray(R"({"step":2,"disposition":"active","x":1})") << false
                                     << OverlayTourState{S::visibility, D::active};
        QTest::newRow("step 4") << QByteArray(R"({"step":4,"disposition":"active"})") << true
                                << OverlayTourState{S::start, D::pending};
        QTest::newRow("unknown disposition") << QByteArray(R"({"step":1,"disposition":"open"})") << false
                                             << OverlayTourState{S::start, D::dismissed};
        // A blob without a step is dropped even though its disposition is valid.
        QTest::newRow("missing step") << QByteArray(R"({"disposition":"finished"})") << true
                                      << OverlayTourState{S::start, D::pending};
    }

    void tourLoad()
    {
        QFETCH(QByteArray, blob);
        QFETCH(bool, newInstall);
        QFETCH(OverlayTourState, expected);
        auto defaults = freshDefaults();
        if (!blob.isNull())
            defaults->setData(OverlayTourState::defaultsKey, blob);
        // Saving the expected state and loading it with the opposite newInstall flag must give the
        // same value, so stored data overrides the flag in both directions.
        QCOMPARE(OverlayTourState::load(*defaults, newInstall), expected);
        expected.save(*defaults);
        QCOMPARE(OverlayTourState::load(*defaults, !newInstall), expected);
    }

    // Only a pending tour becomes active on enter. Advance acts only on an active tour, and
    // advancing from captureExclusion finishes it instead of moving on. Replay sends a dismissed
    // or finished tour back to start and makes it active.
    void tourTransitions_data()
    {
        QTest::addColumn<OverlayTourState>("from");
        QTest::addColumn<QString>("event");
        QTest::addColumn<OverlayTourState>("to");
        using S = OverlayTourState::Step;
        using D = OverlayTourState::Disposition;
        QTest::newRow("enter pending") << OverlayTourState{S::answer, D::pending} << "enter" << OverlayTourState{S::answer, D::active};
        QTest::newRow("enter finished") << OverlayTourState{S::captureExclusion, D::finished} << "enter"
                                        << OverlayTourState{S::captureExclusion, D::finished};
        QTest::newRow("enter dismissed") << OverlayTourState{S::start, D::dismissed} << "enter" << OverlayTourState{S::start, D::dismissed};
        QTest::newRow("advance active") << OverlayTourState{S::start, D::active} << "advance" << OverlayTourState{S::answer, D::active};
        QTest::newRow("advance to capture") << OverlayTourState{S::visibility, D::active} << "advance"
                                            << OverlayTourState{S::captureExclusion, D::active};
        QTest::newRow("advance last finishes") << OverlayTourState{S::captureExclusion, D::active} << "advance"
                                               << OverlayTourState{S::captureExclusion, D::finished};
        QTest::newRow("advance pending") << OverlayTourState{S::answer, D::pending} << "advance" << OverlayTourState{S::answer, D::pending};
        QTest::newRow("advance finished") << OverlayTourState{S::captureExclusion, D::finished} << "advance"
                                          << OverlayTourState{S::captureExclusion, D::finished};
        QTest::newRow("advance dismissed") << OverlayTourState{S::visibility, D::dismissed} << "advance"
                                           << OverlayTourState{S::visibility, D::dismissed};
        QTest::newRow("replay dismissed") << OverlayTourState{S::visibility, D::dismissed} << "replay" << OverlayTourState{S::start, D::active};
        QTest::newRow("replay finished") << OverlayTourState{S::captureExclusion, D::finished} << "replay"
                                         << OverlayTourState{S::start, D::active};
    }

    void tourTransitions()
    {
        QFETCH(OverlayTourState, from);
        QFETCH(QString, event);
        QFETCH(OverlayTourState, to);
        // Any event string other than "enter" or "advance" runs replay.
        if (event == "enter")
            from.enterOverlay();
        else if (event == "advance")
            from.advance();
        else
            from.replay();
        QCOMPARE(from, to);
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestOnboardingState)
#include "tst_onboardingstate.moc"
