/*
 * Tests that OnboardingPermissions works out microphone and screen-audio state only through the
 * probe, findExecutable and launch functions it is given. ScriptedProbe hands out queued
 * AudioAccess answers in call order and can hold each one until release(). dependencies() pairs it
 * with a lookup that finds only the listed programs under /usr/bin and a launcher that records
 * every call. The constructor starts the first check itself, so probe.calls counts that check as
 * well as every later one.
 */
#include "core/L10n.h"
#include "stores/OnboardingPermissions.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <memory>

using namespace cw;
using Microphone = OnboardingPermissions::Microphone;

namespace {

// Scripted audio-server answers, each released by the test when it chooses.
struct ScriptedProbe {
    // Consumed front first, one per call; once empty, each call answers a default AudioAccess.
    std::deque<AudioAccess> answers;
    // Incremented before any hold, so a call still waiting is already counted.
    int calls = 0;
    // Read at each call: only calls made while it is true wait for release(), and setting it back
    // later does not free them.
    bool hold = false;
    std::shared_ptr<QObject> releaser = std::make_shared<QObject>();

    std::function<QCoro::Task<AudioAccess>()> function()
    {
        // Captures this, so the probe must outlive every task it has handed out.
        return [this]() -> QCoro::Task<AudioAccess> {
            ++calls;
            // The answer is taken when the call starts, not when it finishes, so held calls keep
            // the order in which they were made.
            AudioAccess answer = answers.empty() ? AudioAccess{} : answers.front();
            if (!answers.empty())
                answers.pop_front();
            if (hold)
                co_await qCoro(releaser.get(), &QObject::objectNameChanged);
            co_return answer;
        };
    }
    // Appending a character makes the name differ every time, because setObjectName emits
    // objectNameChanged only when the name actually changes.
    void release() { releaser->setObjectName(releaser->objectName() + "x"); }
};

// Shared with the launch lambda so that launches made after dependencies() returns still reach the
// test, in call order.
struct Launches {
    QList<QPair<QString, QStringList>> calls;
};

// A program counts as installed only if its name is in installed; the launcher always reports
// success and starts nothing.
OnboardingPermissions::Dependencies dependencies(ScriptedProbe& probe, QStringList installed,
                                                 std::shared_ptr<Launches> launches)
{
    OnboardingPermissions::Dependencies dependencies;
    dependencies.probe = probe.function();
    dependencies.findExecutable = [installed](const QString& name) {
        return installed.contains(name) ? "/usr/bin/" + name : QString();
    };
    dependencies.launch = [launches](const QString& program, const QStringList& arguments) {
        launches->calls.append({program, arguments});
        return true;
    };
    return dependencies;
}

} // namespace

class TestOnboardingPermissions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialCheckAndRequests()
    {
        ScriptedProbe probe;
        probe.answers = {AudioAccess{true, false, true}, AudioAccess{true, true, true}, AudioAccess{false, false, false}};
        auto launches = std::make_shared<Launches>();
        OnboardingPermissions permissions(false, dependencies(probe, {}, launches));
        // The constructor's check answers with the first scripted value. QTRY waits for it because
        // the probe runs asynchronously.
        QTRY_COMPARE(permissions.microphone(), Microphone::unavailable);
        QVERIFY(permissions.screenAudio());
        QVERIFY(!permissions.requestingMicrophone() && !permissions.requestedScreenAudio());

        // The answer is not taken from the request: the state is checked again.
        QSignalSpy requesting(&permissions, &OnboardingPermissions::requestingMicrophoneChanged);
        // requestingMicrophone turns on and then off again, hence two signals. The second scripted
        // answer comes from the re-check that follows the request.
        QCoro::waitFor(permissions.requestMicrophone());
        QCOMPARE(permissions.microphone(), Microphone::available);
        QCOMPARE(requesting.count(), 2);
        QVERIFY(!permissions.requestingMicrophone());

        permissions.requestScreenAudio();
        QVERIFY(permissions.requestedScreenAudio());
        // requestScreenAudio is not awaited, so the re-check that takes the third answer finishes
        // later.
        QTRY_VERIFY(!permissions.screenAudio()); // the server went away
        QCOMPARE(permissions.microphone(), Microphone::unavailable);
        // Three probes in all: the constructor, the microphone request and the screen-audio
        // request.
        QCOMPARE(probe.calls, 3);
    }

    void secondRequestWhileOneIsOutstanding()
    {
        ScriptedProbe probe;
        // The default first answer leaves the microphone unavailable; the held second answer makes
        // it available once released.
        probe.answers = {AudioAccess{}, AudioAccess{true, true, false}};
        auto launches = std::make_shared<Launches>();
        OnboardingPermissions permissions(false, dependencies(probe, {}, launches));
        QTRY_COMPARE(permissions.microphone(), Microphone::unavailable);

        // Set only after the initial check has finished, so only the first request's probe waits.
        probe.hold = true;
        bool firstDone = false;
        // The lambda outlives its coroutine, which reads the captures through it.
        const auto body = [&]() -> QCoro::Task<> {
            co_await permissions.requestMicrophone();
            firstDone = true;
        };
        // Calling body() already runs up to the held probe, which is why requestingMicrophone
        // reads true at once.
        auto first = body();
        QVERIFY(permissions.requestingMicrophone());
        // A request made while another is outstanding finishes without probing, so probe.calls
        // stays at 2.
        QCoro::waitFor(permissions.requestMicrophone()); // returns at once
        QCOMPARE(probe.calls, 2);
        QVERIFY(!firstDone);
        probe.release();
        QTRY_VERIFY(firstDone);
        QCOMPARE(permissions.microphone(), Microphone::available);
        QVERIFY(!permissions.requestingMicrophone());
    }

    void staleAnswerIsDropped()
    {
        ScriptedProbe probe;
        // Set before construction, so the constructor's own check waits too, holding the first
        // answer.
        probe.hold = true;
        probe.answers = {AudioAccess{true, true, true}, AudioAccess{true, false, false}};
        auto launches = std::make_shared<Launches>();
        OnboardingPermissions permissions(false, dependencies(probe, {}, launches));
        permissions.refresh(); // newer than the initial check
        probe.hold = false;
        // The older answer would make the microphone available. Expecting unavailable shows that
        // the refresh's answer wins whichever order they arrive in.
        probe.release(); // both answers arrive; only the newest counts
        QTRY_COMPARE(permissions.microphone(), Microphone::unavailable);
        // Gives any late older answer time to overwrite the state before the value is checked
        // again.
        QTest::qWait(20);
        QCOMPARE(permissions.microphone(), Microphone::unavailable);
        QVERIFY(!permissions.screenAudio());
    }

    void mockChangesNothing()
    {
        ScriptedProbe probe;
        probe.answers = {AudioAccess{true, true, true}};
        auto launches = std::make_shared<Launches>();
        // pavucontrol is installed here, so openSettings returning false comes from mock mode and
        // not from a missing program.
        OnboardingPermissions permissions(true, dependencies(probe, {"pavucontrol"}, launches));
        QTRY_COMPARE(permissions.microphone(), Microphone::available); // read even in mock mode
        permissions.refresh();
        QCoro::waitFor(permissions.requestMicrophone());
        permissions.requestScreenAudio();
        QVERIFY(!permissions.openSettings(true));
        // Only the constructor's check probes; refresh and both requests do nothing in mock mode.
        QCOMPARE(probe.calls, 1);
        QVERIFY(!permissions.requestedScreenAudio() && !permissions.requestingMicrophone());
        QVERIFY(launches->calls.isEmpty());
    }

    void settingsPrograms_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("microphoneArguments");
        QTest::addColumn<QStringList>("outputArguments");
        QTest::newRow("none") << QStringList{} << QString() << QStringList{} << QStringList{};
        // When both programs are installed, pavucontrol is chosen, with a different tab argument
        // for microphone and output.
        QTest::newRow("pavucontrol first") << QStringList{"gnome-control-center", "pavucontrol"} << "/usr/bin/pavucontrol"
                                           << QStringList{"--tab=4"} << QStringList{"--tab=3"};
        QTest::newRow("GNOME") << QStringList{"gnome-control-center"} << "/usr/bin/gnome-control-center"
                               << QStringList{"sound"} << QStringList{"sound"};
        QTest::newRow("Qt version") << QStringList{"pavucontrol-qt"} << "/usr/bin/pavucontrol-qt" << QStringList{}
                                    << QStringList{};
    }

    void settingsPrograms()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, microphoneArguments);
        QFETCH(QStringList, outputArguments);
        ScriptedProbe probe;
        auto launches = std::make_shared<Launches>();
        OnboardingPermissions permissions(false, dependencies(probe, installed, launches));
        QCOMPARE(permissions.canOpenSettings(), !program.isEmpty());
        // openSettings(true) produces launch 0, matched against microphoneArguments, and
        // openSettings(false) produces launch 1, matched against outputArguments.
        QCOMPARE(permissions.openSettings(true), !program.isEmpty());
        QCOMPARE(permissions.openSettings(false), !program.isEmpty());
        if (program.isEmpty()) {
            QVERIFY(launches->calls.isEmpty());
            return;
        }
        QCOMPARE(launches->calls.size(), 2);
        // The launched program is the full path returned by findExecutable, not the bare name.
        QCOMPARE(launches->calls[0].first, program);
        QCOMPARE(launches->calls[0].second, microphoneArguments);
        QCOMPARE(launches->calls[1].second, outputArguments);
    }

    void unavailableReasonIsTranslated()
    {
        QCOMPARE(OnboardingPermissions::settingsUnavailableReason(AppLanguage::english),
                 OnboardingPermissions::noSettingsProgramMessage);
        QCOMPARE(OnboardingPermissions::settingsUnavailableReason(AppLanguage::simplifiedChinese),
                 QString("未安装声音设置程序。请安装 pavucontrol 以选择音频设备。"));
    }
};

QTEST_GUILESS_MAIN(TestOnboardingPermissions)
#include "tst_onboardingpermissions.moc"
