/*
 * Tests HotkeyManager through a fake key grabber that the manager gets from a factory, only once
 * it is given a store and actions. Each test gets a fresh DefaultsStore under a new name in a
 * temporary home, a HotkeyStore on it, and a manager whose errors are collected. registerAll hands
 * the manager callbacks that record each suggested mode and count toggles, so tests can check
 * which actions ran and in what order. The cases cover registration order, enabling modes,
 * deferred actions, failed grabs, recording, keys typed in the overlay and sessions where global
 * grabs are unavailable.
 */
#include "support/DebugLogText.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/HotkeyStore.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QFile>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <map>
#include <memory>

using namespace cw;
using Mode = SuggestionMode;

namespace {

// Records what is taken and given back; fails the identifiers it is told to.
class FakeKeyGrabber : public GlobalKeyGrabber {
public:
    // Defaulted equality lets QCOMPARE compare whole lists of grabs field by field.
    struct Grab {
        int id;
        QString position;
        Qt::KeyboardModifiers modifiers;
        bool operator==(const Grab&) const = default;
    };
    QList<Grab> held;
    int grabCalls = 0;
    int releaseCalls = 0;
    // An id listed here returns its status from grab and is not added to held; any other id
    // succeeds with 0.
    std::map<int, int> failures; // id -> status

    int grab(int id, const QString& position, Qt::KeyboardModifiers modifiers) override
    {
        ++grabCalls;
        if (const auto it = failures.find(id); it != failures.end())
            return it->second;
        held.append({id, position, modifiers});
        return 0;
    }
    // Counted so that tests can tell whether a settings change caused a full re-registration.
    void releaseAll() override
    {
        ++releaseCalls;
        held.clear();
    }
    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    // Emits activated exactly as a real grabber does when its key is pressed.
    void press(int id) { Q_EMIT activated(id); }
};

QList<int> ids(const QList<FakeKeyGrabber::Grab>& grabs)
{
    QList<int> result;
    for (const auto& grab : grabs)
        result.append(grab.id);
    return result;
}

// The event carries no text, so matching has to rely on the key code and modifiers.
QKeyEvent key(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat = false, QEvent::Type type = QEvent::KeyPress)
{
    return QKeyEvent(type, key, modifiers, QString(), autoRepeat);
}

const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

} // namespace

class HotkeyManagerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<HotkeyStore> m_store;
    std::unique_ptr<HotkeyManager> m_manager;
    FakeKeyGrabber* m_grabber = nullptr;
    QList<Mode> m_suggested;
    int m_toggles = 0;
    QStringList m_errors;
    int m_suite = 0;

    // Recap and follow-up go through the mode callback; the second lambda counts toggles.
    void registerAll()
    {
        m_manager->registerHotkeys(
            m_store.get(), [this](Mode mode) { m_suggested.append(mode); }, [this] { ++m_toggles; });
    }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }

    void init()
    {
        // The counter gives each test its own defaults name, so shortcuts stored by one test never
        // reach the next.
        m_defaults = std::make_unique<DefaultsStore>(QStringLiteral("manager%1").arg(++m_suite));
        m_store = std::make_unique<HotkeyStore>(*m_defaults);
        // Cleared before the factory runs, so a test can see whether the manager has created its
        // grabber yet.
        m_grabber = nullptr;
        m_manager = std::make_unique<HotkeyManager>([this] {
            auto grabber = std::make_unique<FakeKeyGrabber>();
            m_grabber = grabber.get();
            return grabber;
        });
        m_manager->onError = [this](const QString& message) { m_errors.append(message); };
        m_suggested.clear();
        m_toggles = 0;
        m_errors.clear();
    }

    // The manager owns the grabber, so m_grabber dangles after this reset until the next factory
    // call.
    void cleanup() { m_manager.reset(); }

    void registersEnabledModesThenTheToggleInOrder()
    {
        m_manager->reload();
        QVERIFY(!m_grabber); // nothing before the store and actions are given
        registerAll();
        QVERIFY(m_grabber);
        using G = FakeKeyGrabber::Grab;
        // Default order: reply (1), recap (3), follow-up (4), then the toggle (2) last with Alt
        // alone.
        QCOMPARE(m_grabber->held, (QList<G>{{1, "SPCE", ctrlAlt}, {3, "AC02", ctrlAlt}, {4, "AB02", ctrlAlt},
                                            {2, "AC06", Qt::AltModifier}}));
        QCOMPARE(m_manager->registeredIDs(), (std::vector<std::uint32_t>{1, 3, 4, 2}));

        // Recap and follow-up off: only the reply and the toggle; recap back on: id 3 again.
        m_manager->setEnabledModes({Mode::reply});
        QCOMPARE(ids(m_grabber->held), (QList<int>{1, 2}));
        m_manager->setEnabledModes({Mode::reply, Mode::recap});
        QCOMPARE(ids(m_grabber->held), (QList<int>{1, 3, 2}));

        // The same list changes nothing; the same modes in another order register again.
        const int grabs = m_grabber->grabCalls;
        const int releases = m_grabber->releaseCalls;
        m_manager->setEnabledModes({Mode::reply, Mode::recap});
        QCOMPARE(m_grabber->grabCalls, grabs);
        QCOMPARE(m_grabber->releaseCalls, releases);
        // Same modes in another order: one releaseAll, then grabs in the new order with the toggle
        // still last.
        m_manager->setEnabledModes({Mode::recap, Mode::reply});
        QCOMPARE(ids(m_grabber->held), (QList<int>{3, 1, 2}));
        QCOMPARE(m_grabber->releaseCalls, releases + 1);

        // A changed shortcut takes effect at the reload that follows it.
        QVERIFY(m_store->set(HotkeyCombo(15, HotkeyCombo::control), Mode::recap));
        m_manager->reload();
        QCOMPARE(m_grabber->held.first(), (G{3, "AD04", Qt::ControlModifier}));
        m_manager->unregisterAll();
        QVERIFY(m_grabber->held.isEmpty());
        QVERIFY(m_manager->registeredIDs().empty());
    }

    void pressRunsItsActionOnceAfterTheEvent()
    {
        registerAll();
        m_grabber->press(3);
        // The action is posted, so it must not have run by the time press returns.
        QVERIFY(m_suggested.isEmpty()); // not from inside the key event
        QTRY_COMPARE(m_suggested, QList<Mode>{Mode::recap});
        m_grabber->press(2);
        // An id with no registration is ignored, leaving only the toggle to run.
        m_grabber->press(99);
        QTRY_COMPARE(m_toggles, 1);
        // Gives any stray queued action time to run before asserting it did not.
        QTest::qWait(20);
        QCOMPARE(m_suggested, QList<Mode>{Mode::recap});

        // The action is looked up when it runs: a press followed by recording runs nothing.
        m_grabber->press(1);
        // Recording starts after the press but before its posted action runs, so the lookup at run
        // time finds nothing.
        m_manager->setRecording(true);
        QTest::qWait(20);
        QCOMPARE(m_suggested, QList<Mode>{Mode::recap});
    }

    void takenShortcutIsReportedAndTheOthersWork()
    {
        auto failing = [this] {
            auto grabber = std::make_unique<FakeKeyGrabber>();
            // Id 4 (follow-up) fails with status 10; the others still register.
            grabber->failures[4] = 10;
            m_grabber = grabber.get();
            return grabber;
        };
        m_manager = std::make_unique<HotkeyManager>(failing);
        m_manager->onError = [this](const QString& message) { m_errors.append(message); };
        registerAll();
        QCOMPARE(ids(m_grabber->held), (QList<int>{1, 3, 2}));
        QCOMPARE(m_errors, QStringList{HotkeyManager::registrationFailedMessage});
        QVERIFY(test::debugLogText().contains(QStringLiteral("hotkey.registration_failed status=10 id=4")));
        m_grabber->press(1);
        QTRY_COMPARE(m_suggested, QList<Mode>{Mode::reply});

        // Reported again at every rebuild in which it fails; still reachable from the overlay.
        m_manager->reload();
        QCOMPARE(m_errors.size(), 2);
        // Follow-up cannot be grabbed globally, yet its combo still works when typed in the
        // overlay.
        QVERIFY(m_manager->handleOverlayKey(key(Qt::Key_X, ctrlAlt)));
        QCOMPARE(m_suggested, (QList<Mode>{Mode::reply, Mode::followUp}));
    }

    void recordingSuspendsEverything()
    {
        registerAll();
        // Recording releases every grab and blocks overlay keys; a reload meanwhile grabs nothing,
        // and leaving recording restores all four.
        m_manager->setRecording(true);
        QVERIFY(m_grabber->held.isEmpty());
        QVERIFY(!m_manager->handleOverlayKey(key(Qt::Key_Space, ctrlAlt)));
        m_manager->reload();
        QVERIFY(m_grabber->held.isEmpty());
        m_manager->setRecording(false);
        QCOMPARE(ids(m_grabber->held), (QList<int>{1, 3, 4, 2}));
        QVERIFY(m_manager->handleOverlayKey(key(Qt::Key_Space, ctrlAlt)));
        QCOMPARE(m_suggested, QList<Mode>{Mode::reply});
    }

    void overlayKeys()
    {
        // Before registration there are no combos, so nothing matches.
        QVERIFY(!m_manager->handleOverlayKey(key(Qt::Key_Space, ctrlAlt))); // before registration
        registerAll();
        m_manager->setEnabledModes({Mode::reply, Mode::followUp});

        QWindow overlay;
        // As an event filter the manager makes sendEvent return true for each key it consumes.
        overlay.installEventFilter(m_manager.get());
        const auto send = [&overlay](QKeyEvent event) { return QCoreApplication::sendEvent(&overlay, &event); };

        // A match runs at once and goes no further; its automatic repeats are swallowed.
        QVERIFY(send(key(Qt::Key_Space, ctrlAlt)));
        // Auto-repeats of a matched combo are consumed but do not run the action again.
        QVERIFY(send(key(Qt::Key_Space, ctrlAlt, true)));
        QVERIFY(send(key(Qt::Key_Space, ctrlAlt, true)));
        QCOMPARE(m_suggested, QList<Mode>{Mode::reply});
        QVERIFY(m_manager->handleOverlayKey(key(Qt::Key_H, Qt::AltModifier)));
        QCOMPARE(m_toggles, 1);

        // No match, a disabled mode's combo, a release, extra modifiers: passed on untouched.
        QVERIFY(!m_manager->handleOverlayKey(key(Qt::Key_A, ctrlAlt)));
        // Ctrl+Alt+S is recap's combo, and recap is not enabled here.
        QVERIFY(!m_manager->handleOverlayKey(key(Qt::Key_S, ctrlAlt)));
        QVERIFY(!m_manager->handleOverlayKey(key(Qt::Key_Space, ctrlAlt, false, QEvent::KeyRelease)));
        // Matching needs the exact modifiers, so an extra Shift means no match.
        QVERIFY(!m_manager->handleOverlayKey(key(Qt::Key_Space, ctrlAlt | Qt::ShiftModifier)));
        QCOMPARE(m_suggested, QList<Mode>{Mode::reply});
        QCOMPARE(m_toggles, 1);

        m_manager->unregisterAll();
        QVERIFY(!m_manager->handleOverlayKey(key(Qt::Key_Space, ctrlAlt)));
    }

    void unavailableSessionsSayItOnce()
    {
        // Set before the default grabber is made, so it reports a Wayland session; unset once
        // registration has run.
        qputenv("XDG_SESSION_TYPE", "wayland");
        HotkeyManager manager; // the desktop's own grabber
        manager.onError = [this](const QString& message) { m_errors.append(message); };
        manager.registerHotkeys(m_store.get(), [this](Mode mode) { m_suggested.append(mode); }, [] {});
        qunsetenv("XDG_SESSION_TYPE");
        // One sentence that says what would help, not "choose another" for each shortcut;
        // rebuilds do not repeat it.
        QCOMPARE(m_errors, QStringList{HotkeyManager::unavailableMessage});
        manager.reload();
        manager.setEnabledModes({Mode::reply});
        QCOMPARE(m_errors, QStringList{HotkeyManager::unavailableMessage});
        QVERIFY(manager.registeredIDs().empty());
        const QString log = test::debugLogText();
        QVERIFY(log.contains(QStringLiteral("hotkey.unavailable reason=wayland")));
        // Every grab fails with status -1, yet the user sees only the single unavailable message.
        QVERIFY(log.contains(QStringLiteral("hotkey.registration_failed status=-1 id=2")));
        // The overlay still reaches every action.
        manager.setEnabledModes({Mode::reply, Mode::recap});
        QVERIFY(manager.handleOverlayKey(key(Qt::Key_S, ctrlAlt)));
        QCOMPARE(m_suggested, QList<Mode>{Mode::recap});

        // Not on X at all (this test runs offscreen): the same path.
        auto offscreen = makeGlobalKeyGrabber();
        QCOMPARE(offscreen->grab(1, QStringLiteral("SPCE"), ctrlAlt), GlobalKeyGrabber::unavailable);
        QVERIFY(offscreen->unavailableReason()->startsWith(QStringLiteral("no_x11")));
    }
};

QTEST_MAIN(HotkeyManagerTest)
#include "tst_hotkeymanager.moc"
