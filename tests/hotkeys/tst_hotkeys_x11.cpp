#include "support/Services.h"

#include "support/DebugLogText.h"
#include "hotkeys/HotkeyKeyTable.h"
#include "hotkeys/HotkeyManager.h"
#include "hotkeys/HotkeyStore.h"
#include "platform/KeyboardLayout.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>

#include <memory>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
// Xlib names its event types as macros that clash with Qt's.
#undef KeyPress
#undef KeyRelease

using namespace cw;
using Mode = SuggestionMode;

namespace {

// Types keys as a user would, through the X server's test extension.
bool xdotool(const QStringList& keys)
{
    return QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys) == 0;
}

} // namespace

// Real shortcuts on the harness's X server, with the application on the xcb platform.
class X11HotkeysTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;
    std::unique_ptr<DefaultsStore> m_defaults;
    std::unique_ptr<HotkeyStore> m_store;
    std::unique_ptr<HotkeyManager> m_manager;
    QList<Mode> m_suggested;
    int m_toggles = 0;
    QStringList m_errors;
    int m_suite = 0;

    void registerAll()
    {
        m_manager = std::make_unique<HotkeyManager>();
        m_manager->onError = [this](const QString& message) { m_errors.append(message); };
        m_manager->registerHotkeys(
            m_store.get(), [this](Mode mode) { m_suggested.append(mode); }, [this] { ++m_toggles; });
    }

    // Nothing more arrives for a while after the expected press.
    void settle() { QTest::qWait(150); }

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_home = std::make_unique<test::TempHome>();
    }

    void init()
    {
        m_defaults = std::make_unique<DefaultsStore>(QStringLiteral("x11-%1").arg(++m_suite));
        m_store = std::make_unique<HotkeyStore>(*m_defaults);
        m_suggested.clear();
        m_toggles = 0;
        m_errors.clear();
    }

    void cleanup()
    {
        m_manager.reset();
        // Lock keys left on by a failed test must not decide the next one.
        if (Display* display = XOpenDisplay(nullptr)) {
            XkbLockModifiers(display, XkbUseCoreKbd, 0xff, 0);
            XCloseDisplay(display);
        }
    }

    void keysAreNamedByTheServersLayout()
    {
        QCOMPARE(HotkeyStore::defaultCombos.at(Mode::recap).display(), QStringLiteral("Ctrl+Alt+S"));
        QCOMPARE(HotkeyStore::defaultCombos.at(Mode::followUp).display(), QStringLiteral("Ctrl+Alt+X"));
        QCOMPARE(HotkeyStore::defaultToggleOverlay.display(), QStringLiteral("Alt+H"));
        QCOMPARE(HotkeyCombo::keyName(43), QStringLiteral(","));
        QCOMPARE(HotkeyCombo::keyName(105), QStringLiteral("F13")); // types nothing: its US name

        // A key event's native number is the server's keycode; it maps back to the place.
        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const quint32 keycodeS = XKeysymToKeycode(display, XK_s);
        XCloseDisplay(display);
        const auto layout = systemKeyboardLayout();
        QVERIFY(layout);
        QCOMPARE(layout->positionName(keycodeS), std::optional(QStringLiteral("AC02")));
        const QKeyEvent event(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, keycodeS, XK_s, 0);
        QCOMPARE(HotkeyKeyTable::combo(event, layout.get()), std::optional(HotkeyStore::defaultCombos.at(Mode::recap)));
    }

    // The layout is kept between questions, and still follows the desktop: a new map
    // (another layout loaded), and another group of a map with two.
    void keyNamesFollowTheServersLayoutChanges()
    {
        const auto layout = systemKeyboardLayout();
        QVERIFY(layout);
        const auto setLayout = [](const QString& layouts) {
            return QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layouts}) == 0;
        };
        const auto lockGroup = [](unsigned group) {
            Display* display = XOpenDisplay(nullptr);
            if (!display)
                return false;
            XkbLockGroup(display, XkbUseCoreKbd, group);
            XSync(display, False);
            XCloseDisplay(display);
            return true;
        };
        const QString topRowFirst = QStringLiteral("AD01"); // Q on a US keyboard, A on a French one
        QVERIFY(setLayout(QStringLiteral("us")));
        QTRY_COMPARE(layout->keyText(topRowFirst), std::optional(QStringLiteral("q")));
        QCOMPARE(layout->keyText(topRowFirst), std::optional(QStringLiteral("q")));

        QVERIFY(setLayout(QStringLiteral("fr")));
        QTRY_COMPARE(layout->keyText(topRowFirst), std::optional(QStringLiteral("a")));
        QCOMPARE(HotkeyCombo::keyName(12), QStringLiteral("A"));

        QVERIFY(setLayout(QStringLiteral("us,fr")));
        QVERIFY(lockGroup(1));
        QTRY_COMPARE(layout->keyText(topRowFirst), std::optional(QStringLiteral("a")));
        QVERIFY(lockGroup(0));
        QTRY_COMPARE(layout->keyText(topRowFirst), std::optional(QStringLiteral("q")));

        QVERIFY(setLayout(QStringLiteral("us")));
        QTRY_COMPARE(HotkeyCombo::keyName(12), QStringLiteral("Q"));
    }

    void eachShortcutRunsItsActionOnce()
    {
        registerAll();
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(m_manager->registeredIDs(), (std::vector<std::uint32_t>{1, 3, 4, 2}));

        QVERIFY(xdotool({QStringLiteral("ctrl+alt+s")}));
        QTRY_COMPARE(m_suggested, QList<Mode>{Mode::recap});
        QVERIFY(xdotool({QStringLiteral("alt+h")}));
        QTRY_COMPARE(m_toggles, 1);
        settle();
        QCOMPARE(m_suggested, QList<Mode>{Mode::recap});
        QCOMPARE(m_toggles, 1);

        // Lock keys on: the same shortcuts still fire.
        QVERIFY(xdotool({QStringLiteral("Num_Lock")}));
        QVERIFY(xdotool({QStringLiteral("ctrl+alt+space")}));
        QTRY_COMPARE(m_suggested, (QList<Mode>{Mode::recap, Mode::reply}));
        QVERIFY(xdotool({QStringLiteral("Caps_Lock")}));
        QVERIFY(xdotool({QStringLiteral("ctrl+alt+x")}));
        QVERIFY(xdotool({QStringLiteral("Caps_Lock"), QStringLiteral("Num_Lock")}));
        QTRY_COMPARE(m_suggested, (QList<Mode>{Mode::recap, Mode::reply, Mode::followUp}));

        // While a shortcut is being recorded the key goes to the focused window, not to us.
        m_manager->setRecording(true);
        QVERIFY(xdotool({QStringLiteral("ctrl+alt+s")}));
        settle();
        QCOMPARE(m_suggested.size(), 3);
        m_manager->setRecording(false);
        QVERIFY(xdotool({QStringLiteral("ctrl+alt+s")}));
        QTRY_COMPARE(m_suggested.size(), 4);

        // A changed shortcut: the old combination is given back, the new one fires.
        QVERIFY(m_store->set(HotkeyCombo(15, HotkeyCombo::control | HotkeyCombo::shift), Mode::recap));
        m_manager->reload();
        QVERIFY(xdotool({QStringLiteral("ctrl+alt+s"), QStringLiteral("ctrl+shift+r")}));
        QTRY_COMPARE(m_suggested.size(), 5);
        settle();
        QCOMPARE(m_suggested, (QList<Mode>{Mode::recap, Mode::reply, Mode::followUp, Mode::recap, Mode::recap}));
    }

    void shortcutHeldByAnotherProgramFailsAlone()
    {
        // Another X client holds Control+Alt+X.
        Display* other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const KeyCode keycodeX = XKeysymToKeycode(other, XK_x);
        XGrabKey(other, keycodeX, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(other, False);

        registerAll();
        QCOMPARE(m_errors, QStringList{HotkeyManager::registrationFailedMessage});
        QVERIFY(test::debugLogText().contains(QStringLiteral("hotkey.registration_failed status=10 id=4")));
        QCOMPARE(m_manager->registeredIDs(), (std::vector<std::uint32_t>{1, 3, 2}));

        QVERIFY(xdotool({QStringLiteral("ctrl+alt+x"), QStringLiteral("ctrl+alt+s")}));
        QTRY_COMPARE(m_suggested, QList<Mode>{Mode::recap});
        settle();
        QCOMPARE(m_suggested, QList<Mode>{Mode::recap});

        // Once the other program lets go, the next registration takes it.
        XCloseDisplay(other);
        m_manager->reload();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(xdotool({QStringLiteral("ctrl+alt+x")}));
        QTRY_COMPARE(m_suggested, (QList<Mode>{Mode::recap, Mode::followUp}));
    }
};

int main(int argc, char** argv)
{
    // The shortcuts arrive among the application's own X events; without an X server the
    // tests skip (or fail under CUEWRIGHT_REQUIRE_SERVICES) instead of aborting at start.
    const bool haveX = cw::test::haveService("CUEWRIGHT_HAVE_X11") && !qEnvironmentVariableIsEmpty("DISPLAY");
    qputenv("QT_QPA_PLATFORM", haveX ? "xcb" : "offscreen");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    QGuiApplication app(argc, argv);
    X11HotkeysTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotkeys_x11.moc"
