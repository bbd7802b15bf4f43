/*
 * Drives the onboarding permissions page against injected sound-server behaviour and checks what a
 * user would see. Each test builds an OnboardingPermissions from permissionsWith, whose probe,
 * executable lookup and launcher are lambdas, so no real audio system is queried and no program is
 * started; launches are only recorded for later comparison. The page is shown over an
 * OnboardingStore on a per-test DefaultsStore and a FakeOnboardingAnswerHost, and widgets are
 * found by object name. Because the probe is a coroutine, each test waits with QTRY until the
 * permissions have an answer before checking texts, visibility and enabled state.
 */
#include "FakeOnboardingAnswerHost.h"

#include "onboarding/OnboardingPermissionsView.h"

#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// One call made through the launch dependency, kept so a test can compare the exact program and
// argument list.
struct Launch {
    QString program;
    QStringList arguments;
};

// The permissions of a sound server that answers with `access`.
std::unique_ptr<OnboardingPermissions> permissionsWith(AudioAccess access, bool mock, QList<Launch>* launches,
                                                       int* probes = nullptr)
{
    OnboardingPermissions::Dependencies dependencies;
    // Returns the same AudioAccess on every call, so checking again never changes the outcome; the
    // optional counter is how a test sees that a button started a new probe. The tests pair the
    // second field with the microphone state and the third with screen audio.
    dependencies.probe = [access, probes]() -> QCoro::Task<AudioAccess> {
        if (probes)
            ++*probes;
        co_return access;
    };
    // Only the name pavucontrol resolves, to a fixed path; any other name gives an empty string.
    // actionsCheckAgainAndOpenSoundSettings expects the settings button to launch exactly this
    // path.
    dependencies.findExecutable = [](const QString& name) {
        return name == QLatin1String("pavucontrol") ? QStringLiteral("/usr/bin/pavucontrol") : QString();
    };
    // Records the call and reports success without starting anything. The lambda keeps the raw
    // pointer, so the caller's list must outlive the returned object, which each test ensures by
    // declaring the list before the permissions.
    dependencies.launch = [launches](const QString& program, const QStringList& arguments) {
        launches->append({program, arguments});
        return true;
    };
    // The mock flag goes straight to OnboardingPermissions; the mock row of variants expects the
    // action buttons disabled and a preview note shown.
    return std::make_unique<OnboardingPermissions>(mock, dependencies);
}

// A null widget counts as hidden, so a negative check also passes when the page never created that
// widget. Measuring against the top-level window ignores whether the window itself is on screen.
bool shown(QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }

} // namespace

// Every test opens its own DefaultsStore named from m_suite, so onboarding state stored by one
// test is not seen by the next, while the home and data directories are shared for the whole run.
class TestOnboardingPermissionsPage : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_data;
    // Incremented before use, so the first store is permissionspage1 and each later test or data
    // row gets the next number.
    int m_suite = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        m_data = std::make_unique<QTemporaryDir>();
    }
    void cleanupTestCase()
    {
        // Torn down in the reverse order of initTestCase, the data directory before the temporary
        // home.
        m_data.reset();
        m_home.reset();
    }
    void variants_data();
    void variants();
    void actionsCheckAgainAndOpenSoundSettings();
    void microphoneToggle();
    void chineseTexts();
};

// The first four columns set up the page (typing preference, mode, microphone wanted, mock) and
// the other five are what must show. Across these rows the system-audio line reads as required
// only for remote mode without typing, the microphone toggle shows in exactly those rows, the
// microphone card shows for in person and for remote with the microphone on, and only the mock row
// disables the buttons.
void TestOnboardingPermissionsPage::variants_data()
{
    QTest::addColumn<bool>("typing");
    QTest::addColumn<OperatingMode>("mode");
    QTest::addColumn<bool>("mic");
    QTest::addColumn<bool>("mock");
    QTest::addColumn<bool>("typingLabel");
    QTest::addColumn<bool>("toggle");
    QTest::addColumn<bool>("micCard");
    QTest::addColumn<QString>("requirement");
    QTest::addColumn<bool>("buttonsEnabled");

    const QString required = QStringLiteral("Required for your remote meeting mode");
    const QString optional = QStringLiteral("Optional now · needed only for remote meeting audio");
    QTest::newRow("typing") << true << OperatingMode::remote << true << false << true << false << false << optional << true;
    QTest::newRow("remote, microphone off") << false << OperatingMode::remote << false << false << false << true << false
                                            << required << true;
    QTest::newRow("remote, microphone on") << false << OperatingMode::remote << true << false << false << true << true
                                           << required << true;
    QTest::newRow("in person") << false << OperatingMode::inPerson << false << false << false << false << true << optional
                               << true;
    QTest::newRow("mock") << false << OperatingMode::remote << true << true << false << true << true << required << false;
}

void TestOnboardingPermissionsPage::variants()
{
    QFETCH(bool, typing);
    QFETCH(OperatingMode, mode);
    QFETCH(bool, mic);
    QFETCH(bool, mock);
    QFETCH(bool, typingLabel);
    QFETCH(bool, toggle);
    QFETCH(bool, micCard);
    QFETCH(QString, requirement);
    QFETCH(bool, buttonsEnabled);

    DefaultsStore defaults(QStringLiteral("permissionspage%1").arg(++m_suite));
    OnboardingStore store(defaults, m_data->path());
    // The state is copied, edited and written back whole, so each row starts from default
    // onboarding state with only prefersTyping changed.
    OnboardingState state = store.state();
    state.prefersTyping = typing;
    store.setState(state);
    FakeOnboardingAnswerHost host;
    host.current.language = AppLanguage::english;
    host.current.mode = mode;
    host.mic = mic;
    host.mock = mock;
    QList<Launch> launches;
    // The microphone is unusable, system audio is not there: both cards offer their actions.
    auto permissions = permissionsWith({true, false, false}, mock, &launches);
    // Declared after the objects it is given, so it is destroyed before the store, host and
    // permissions it refers to.
    OnboardingPermissionsView page(host, store, *permissions);
    page.show();
    // QTRY keeps spinning the event loop until the probe coroutine has delivered its result, so
    // the checks below see the answered state.
    QTRY_VERIFY(permissions->microphone() != OnboardingPermissions::Microphone::notDetermined);

    QCOMPARE(shown(page.findChild<QLabel*>(QStringLiteral("onboarding-typing-needs-no-audio"))), typingLabel);
    QCOMPARE(shown(page.findChild<QCheckBox*>(QStringLiteral("onboarding-include-microphone"))), toggle);
    QCOMPARE(shown(page.findChild<QWidget*>(QStringLiteral("onboarding-microphone-card"))), micCard);
    auto* requirementLine = page.findChild<QLabel*>(QStringLiteral("onboarding-system-audio-requirement"));
    QVERIFY(requirementLine);
    QCOMPARE(requirementLine->text(), requirement);
    auto* request = page.findChild<QPushButton*>(QStringLiteral("onboarding-request-screen-audio"));
    auto* settings = page.findChild<QPushButton*>(QStringLiteral("onboarding-system-audio-settings"));
    // Both system-audio buttons are expected in every row, the typing row included; only their
    // enabled state varies.
    QVERIFY(shown(request) && shown(settings));
    QCOMPARE(request->isEnabled(), buttonsEnabled);
    QCOMPARE(settings->isEnabled(), buttonsEnabled);
    QCOMPARE(shown(page.findChild<QLabel*>(QStringLiteral("onboarding-permissions-preview-note"))), mock);
    // With AudioAccess {true, false, false} the microphone is unavailable in every row, so the
    // card, when shown, carries the not-available text and its settings button.
    if (micCard) {
        auto* status = page.findChild<QLabel*>(QStringLiteral("onboarding-microphone-card-status"));
        // Mock mode still shows what the system has; it only never acts.
        QCOMPARE(status->text(), QStringLiteral("Not available · open the sound settings to check"));
        auto* micSettings = page.findChild<QPushButton*>(QStringLiteral("onboarding-microphone-settings"));
        QVERIFY(shown(micSettings));
        QCOMPARE(micSettings->isEnabled(), buttonsEnabled);
    }
    // No text on this page speaks of macOS or its settings.
    for (QLabel* label : page.findChildren<QLabel*>())
        QVERIFY2(!label->text().contains(QStringLiteral("macOS")) && !label->text().contains(QStringLiteral("Mac")),
                 qPrintable(label->text()));
}

void TestOnboardingPermissionsPage::actionsCheckAgainAndOpenSoundSettings()
{
    DefaultsStore defaults(QStringLiteral("permissionspage%1").arg(++m_suite));
    OnboardingStore store(defaults, m_data->path());
    FakeOnboardingAnswerHost host;
    host.current.language = AppLanguage::english;
    QList<Launch> launches;
    // Counts probes, including those the page starts by itself when shown.
    int probes = 0;
    auto permissions = permissionsWith({true, true, false}, false, &launches, &probes);
    OnboardingPermissionsView page(host, store, *permissions);
    page.show();
    QTRY_COMPARE(permissions->microphone(), OnboardingPermissions::Microphone::available);
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("onboarding-microphone-card-status"))->text(), QStringLiteral("Allowed"));
    QVERIFY(!shown(page.findChild<QPushButton*>(QStringLiteral("onboarding-request-microphone"))));
    QVERIFY(!shown(page.findChild<QPushButton*>(QStringLiteral("onboarding-microphone-settings"))));

    auto* note = page.findChild<QLabel*>(QStringLiteral("onboarding-system-audio-note"));
    QVERIFY(!shown(note));
    // Taken after the first probe settled, so the checks below count only probes caused by the
    // clicks, whatever number the page ran on its own.
    const int before = probes;
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("onboarding-request-screen-audio")), Qt::LeftButton);
    // The probe runs as a coroutine, so the count is waited for; the system-audio note is expected
    // only after a request was made.
    QTRY_COMPARE(probes, before + 1);
    QVERIFY(shown(note));
    // Refresh starts another probe: the count must reach two above the baseline.
    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("onboarding-refresh-permissions")), Qt::LeftButton);
    QTRY_COMPARE(probes, before + 2);

    QTest::mouseClick(page.findChild<QPushButton*>(QStringLiteral("onboarding-system-audio-settings")), Qt::LeftButton);
    // Checked without waiting, so the launch happens within the click; the request and refresh
    // clicks before it added nothing to the list.
    QCOMPARE(launches.size(), 1);
    QCOMPARE(launches[0].program, QStringLiteral("/usr/bin/pavucontrol"));
    QCOMPARE(launches[0].arguments, QStringList{QStringLiteral("--tab=3")});
}

void TestOnboardingPermissionsPage::microphoneToggle()
{
    DefaultsStore defaults(QStringLiteral("permissionspage%1").arg(++m_suite));
    OnboardingStore store(defaults, m_data->path());
    FakeOnboardingAnswerHost host;
    host.current.language = AppLanguage::english;
    QList<Launch> launches;
    auto permissions = permissionsWith({true, true, true}, false, &launches);
    OnboardingPermissionsView page(host, store, *permissions);
    page.show();
    auto* toggle = page.findChild<QCheckBox*>(QStringLiteral("onboarding-include-microphone"));
    auto* card = page.findChild<QWidget*>(QStringLiteral("onboarding-microphone-card"));
    // With the fake host's defaults the toggle starts checked and the card is visible.
    QVERIFY(toggle->isChecked());
    QVERIFY(shown(card));
    // The click clears the host's mic flag and hides the card at once, with no event-loop wait.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!host.mic);
    QVERIFY(!shown(card));
    // The toggle changes no setting.
    QVERIFY(host.writes.isEmpty());
    // The toggle is disabled straight after update, so the view follows host changes within that
    // call; while the host is running the choice is locked.
    host.update([](FakeOnboardingAnswerHost& h) { h.running = true; });
    QVERIFY(!toggle->isEnabled());
}

// The same page in traditional Chinese with every permission granted: the refresh button and
// system-audio status take their translated texts, and with screen audio already allowed the
// request button is hidden.
void TestOnboardingPermissionsPage::chineseTexts()
{
    DefaultsStore defaults(QStringLiteral("permissionspage%1").arg(++m_suite));
    OnboardingStore store(defaults, m_data->path());
    FakeOnboardingAnswerHost host;
    host.current.language = AppLanguage::traditionalChinese;
    QList<Launch> launches;
    auto permissions = permissionsWith({true, true, true}, false, &launches);
    OnboardingPermissionsView page(host, store, *permissions);
    page.show();
    QTRY_VERIFY(permissions->screenAudio());
    QCOMPARE(page.findChild<QPushButton*>(QStringLiteral("onboarding-refresh-permissions"))->text(), QString::fromUtf8("重新檢查權限"));
    QCOMPARE(page.findChild<QLabel*>(QStringLiteral("onboarding-system-audio-card-status"))->text(), QString::fromUtf8("已允許"));
    QVERIFY(!shown(page.findChild<QPushButton*>(QStringLiteral("onboarding-request-screen-audio"))));
}

// QTEST_MAIN supplies main with the application object the widgets need; the moc include is
// required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestOnboardingPermissionsPage)
#include "tst_onboardingpermissionspage.moc"
