/*
 * Checks the hotkey store, opened each time over its own DefaultsStore suite under a temporary
 * home: defaults on a fresh install, parsing of the stored JSON with its fallback when unreadable
 * or against the rules, conflict checks on set and reset, failed writes, and the names and
 * key-event mapping that HotkeyCombo and HotkeyKeyTable give. The expected columns show how stored
 * modifier numbers match the HotkeyCombo flags: 4096 is control, 2048 option, 6144 both, 0x0200
 * shift and 0x0100 command. A FakeKeyboardLayout is passed wherever key names or positions are
 * looked up.
 */
#include "FakeKeyboardLayout.h"

#include "support/DebugLogText.h"
#include "hotkeys/HotkeyKeyTable.h"
#include "hotkeys/HotkeyStore.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace cw;
using Mode = SuggestionMode;

namespace {

// Stored as 6144 (0x1800), the value the JSON rows use for Control+Option.
constexpr std::uint32_t ctrlOpt = HotkeyCombo::control | HotkeyCombo::option;
// Recap's default combination, Ctrl+Alt+S; reset(Mode::recap) brings it back.
const HotkeyCombo ctrlOptS(1, ctrlOpt);
// Key 15 is shown as R, so this is Ctrl+Alt+R, a combination no default uses.
const HotkeyCombo ctrlOptR(15, ctrlOpt);
// The overlay toggle's default, stored as keyCode 4 with modifiers 2048.
const HotkeyCombo optH(4, HotkeyCombo::option);

} // namespace

// Data-driven columns and QFETCH can carry these types only once they are known to the meta-type
// system.
Q_DECLARE_METATYPE(cw::HotkeyStore::Combos)
Q_DECLARE_METATYPE(cw::HotkeyCombo)

class HotkeyStoreTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;
    // Counts suites so that every DefaultsStore a test opens has a name of its own.
    int m_suite = 0;

    // A new suite per call keeps one test's stored combos from leaking into the next.
    std::unique_ptr<DefaultsStore> freshDefaults()
    {
        return std::make_unique<DefaultsStore>(QStringLiteral("hotkeys%1").arg(++m_suite));
    }

private Q_SLOTS:
    // One temporary home serves the whole run; the suites inside it keep the tests apart.
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }

    // A store over an empty suite reads the defaults and must not write them back.
    void freshInstallShowsDefaultsAndWritesNothing()
    {
        const auto defaults = freshDefaults();
        HotkeyStore store(*defaults);
        QCOMPARE(store.combos(), HotkeyStore::defaultCombos);
        QCOMPARE(store.toggleOverlay(), optH);
        test::FakeKeyboardLayout us;
        QCOMPARE(store.combo(Mode::reply).display(&us), QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(store.combo(Mode::recap).display(&us), QStringLiteral("Ctrl+Alt+S"));
        QCOMPARE(store.combo(Mode::followUp).display(&us), QStringLiteral("Ctrl+Alt+X"));
        QCOMPARE(store.toggleOverlay().display(&us), QStringLiteral("Alt+H"));
        // Neither key exists until the user changes something.
        QVERIFY(!defaults->contains(HotkeyStore::combosKey));
        QVERIFY(!defaults->contains(HotkeyStore::toggleOverlayKey));
    }

    // Each row gives raw bytes for the combos key and the overlay key; an empty array means the
    // key is left unset.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("combos");
        QTest::addColumn<QByteArray>("overlay");
        QTest::addColumn<HotkeyStore::Combos>("expected");
        QTest::addColumn<HotkeyCombo>("expectedOverlay");
        // True only when the stored JSON was readable but its combinations broke the rules;
        // unreadable values fall back silently with this false.
        QTest::addColumn<bool>("refused"); // the stored set broke the recorder's rules
        // Starts from the defaults and replaces just the listed modes, since members missing from
        // the stored object keep their defaults.
        const auto with = [](std::initializer_list<std::pair<const Mode, HotkeyCombo>> changes) {
            HotkeyStore::Combos combos = HotkeyStore::defaultCombos;
            for (const auto& [mode, combo] : changes)
                combos[mode] = combo;
            return combos;
        };
        const HotkeyStore::Combos defaults = HotkeyStore::defaultCombos;
        // 6144 is ctrlOpt, so recap becomes ctrlOptR; no overlay is stored, so it stays optH.
        QTest::newRow("only recap stored") << QByteArray(R"({"recap":{"keyCode":15,"modifiers":6144}})") << QByteArray()
                                           << with({{Mode::recap, ctrlOptR}}) << optH << false;
        // Member order, spacing and extra members such as "note" do not matter; 4096 alone gives
        // control.
        QTest::newRow("any order, white space, unknown members of a combo")
            << QByteArray(R"( { "reply" : { "modifiers" : 4096 , "note" : "x", "keyCode" : 36 } } )")
            << QByteArray(R"({ "modifiers": 4096, "keyCode": 0 })")
            << with({{Mode::reply, HotkeyCombo(36, HotkeyCombo::control)}}) << HotkeyCombo(0, HotkeyCombo::control)
            << false;
        // "translate" names no mode and is ignored while the rest still loads.
        QTest::newRow("member of no mode dropped")
            << QByteArray(R"({"recap":{"keyCode":15,"modifiers":6144},"translate":{"keyCode":17,"modifiers":6144}})")
            << QByteArray() << with({{Mode::recap, ctrlOptR}}) << optH << false;
        // A missing field fails the whole combos object, so recap's valid member is lost too; the
        // overlay also lacks modifiers and falls back to optH.
        QTest::newRow("combo lacking modifiers fails the whole object")
            << QByteArray(R"({"reply":{"keyCode":36},"recap":{"keyCode":15,"modifiers":6144}})")
            << QByteArray(R"({"keyCode":4})") << defaults << optH << false;
        // The overlay as a JSON array is not an object and falls back as well.
        QTest::newRow("member that is not a combo fails the whole object")
            << QByteArray(R"({"recap":{"keyCode":15,"modifiers":6144},"version":2})") << QByteArray("[4,2048]")
            << defaults << optH << false;
        // -1 and 4.5 are no valid key or modifier numbers, so both values fall back.
        QTest::newRow("negative, fractional and 33-bit numbers")
            << QByteArray(R"({"recap":{"keyCode":-1,"modifiers":6144}})")
            << QByteArray(R"({"keyCode":4.5,"modifiers":2048})") << defaults << optH << false;
        // Neither value parses as JSON; defaults are used and refused stays false.
        QTest::newRow("not JSON") << QByteArray("reply=Space") << QByteArray("\xff") << defaults << optH << false;
        // Readable, but against the rules: the whole set gives way to the defaults.
        QTest::newRow("largest 32-bit values: no key has that number")
            << QByteArray(R"({"followUp":{"keyCode":4294967295,"modifiers":4294967295}})")
            << QByteArray(R"({"keyCode":4294967296,"modifiers":0})") << defaults << optH << true;
        // Refusal replaces the whole set, the overlay included: its valid stored value is dropped
        // for optH.
        QTest::newRow("two actions on one combination")
            << QByteArray(R"({"reply":{"keyCode":4,"modifiers":2048},"recap":{"keyCode":4,"modifiers":2048}})")
            << QByteArray(R"({"keyCode":17,"modifiers":2048})") << defaults << optH << true;
        // 49 with 6144 is reply's default Ctrl+Alt+Space, so the overlay clashes with a mode.
        QTest::newRow("overlay on an action's combination")
            << QByteArray() << QByteArray(R"({"keyCode":49,"modifiers":6144})") << defaults << optH << true;
        // A combination needs at least one modifier.
        QTest::newRow("plain space bar")
            << QByteArray(R"({"reply":{"keyCode":49,"modifiers":0}})") << QByteArray() << defaults << optH << true;
        // The same rule holds for the overlay toggle.
        QTest::newRow("overlay without a modifier")
            << QByteArray() << QByteArray(R"({"keyCode":4,"modifiers":0})") << defaults << optH << true;
        // 16384 carries no modifier bit, so after dropping unknown bits nothing is left.
        QTest::newRow("only bits that are no modifier")
            << QByteArray(R"({"recap":{"keyCode":15,"modifiers":16384}})") << QByteArray() << defaults << optH << true;
        // The grab drops bits that are no modifier, so they cannot tell two shortcuts apart.
        QTest::newRow("overlay on the reply combination plus an unknown bit")
            << QByteArray() << QByteArray(R"({"keyCode":49,"modifiers":6145})") << defaults << optH << true;
        // 268441600 is 6144 plus a bit outside the modifier set, so both modes reduce to
        // Ctrl+Alt+R.
        QTest::newRow("two actions apart only by unknown bits")
            << QByteArray(R"({"reply":{"keyCode":15,"modifiers":6144},"recap":{"keyCode":15,"modifiers":268441600}})")
            << QByteArray() << defaults << optH << true;
        // Bit 2 beside 6144 and 256 beside 2048 are handled differently: the first is dropped,
        // leaving ctrlOptR, while 256 is command and stays, giving Option+Command+H.
        QTest::newRow("unknown bits beside modifiers are dropped")
            << QByteArray(R"({"recap":{"keyCode":15,"modifiers":6146}})") << QByteArray(R"({"keyCode":4,"modifiers":2304})")
            << with({{Mode::recap, ctrlOptR}}) << HotkeyCombo(4, HotkeyCombo::option | HotkeyCombo::command) << false;
    }

    // After loading, the raw stored bytes are compared with what was written, so a bad value is
    // neither fixed nor removed.
    void loading()
    {
        QFETCH(QByteArray, combos);
        QFETCH(QByteArray, overlay);
        const auto defaults = freshDefaults();
        if (!combos.isEmpty())
            defaults->setData(HotkeyStore::combosKey, combos);
        if (!overlay.isEmpty())
            defaults->setData(HotkeyStore::toggleOverlayKey, overlay);
        HotkeyStore store(*defaults);
        QTEST(store.combos(), "expected");
        QTEST(store.toggleOverlay(), "expectedOverlay");
        QTEST(store.storedSetRefused(), "refused");
        // Loading writes nothing back, not even over an unreadable value.
        QCOMPARE(defaults->data(HotkeyStore::combosKey).value_or(QByteArray()), combos);
        QCOMPARE(defaults->data(HotkeyStore::toggleOverlayKey).value_or(QByteArray()), overlay);
    }

    // Changes made through one store must read back the same through a second store over a
    // reopened suite.
    void changesAreStoredAndSurviveARestart()
    {
        const auto defaults = freshDefaults();
        // A written value is passed as-is, with no JSON built around it.
        defaults->setData(HotkeyStore::combosKey, R"({"recap":{"keyCode":15,"modifiers":6144}})");
        {
            HotkeyStore store(*defaults);
            QSignalSpy combosChanged(&store, &HotkeyStore::combosChanged);
            QSignalSpy overlayChanged(&store, &HotkeyStore::toggleOverlayChanged);
            // Each successful set emits its own signal once.
            QVERIFY(store.set(HotkeyCombo(37, HotkeyCombo::command | HotkeyCombo::shift), Mode::followUp));
            QVERIFY(store.setToggleOverlay(HotkeyCombo(122, HotkeyCombo::control)));
            QCOMPARE(combosChanged.count(), 1);
            QCOMPARE(overlayChanged.count(), 1);
        }
        // All three modes are written, as compact JSON kept as data.
        QCOMPARE(*defaults->data(HotkeyStore::combosKey),
                 QByteArray(R"({"followUp":{"keyCode":37,"modifiers":768},"recap":{"keyCode":15,"modifiers":6144},)"
                            R"("reply":{"keyCode":49,"modifiers":6144}})"));
        QCOMPARE(*defaults->data(HotkeyStore::toggleOverlayKey), QByteArray(R"({"keyCode":122,"modifiers":4096})"));

        // Reads the suite anew by name, so the values come from storage and not from the first
        // store's memory.
        DefaultsStore reopened(defaults->suite());
        HotkeyStore restarted(reopened);
        // 0x300 is 768, the command and shift bits written above.
        QCOMPARE(restarted.combo(Mode::followUp), HotkeyCombo(37, 0x300));
        QCOMPARE(restarted.combo(Mode::recap), ctrlOptR);
        QCOMPARE(restarted.combo(Mode::reply), HotkeyStore::defaultCombos.at(Mode::reply));
        QCOMPARE(restarted.toggleOverlay(), HotkeyCombo(122, HotkeyCombo::control));
        QVERIFY(!restarted.storedSetRefused());
    }

    // Every mode's combination and the overlay's must stay distinct; a refused change returns
    // false and writes nothing.
    void conflicts()
    {
        const auto defaults = freshDefaults();
        HotkeyStore store(*defaults);
        QSignalSpy combosChanged(&store, &HotkeyStore::combosChanged);

        // The overlay toggle's combo, another mode's combo: refused, nothing written.
        QVERIFY(!store.set(optH, Mode::reply));
        // ctrlOptS belongs to recap, so the overlay cannot take it.
        QVERIFY(!store.setToggleOverlay(ctrlOptS));
        QVERIFY(!store.set(ctrlOptS, Mode::followUp));
        QCOMPARE(combosChanged.count(), 0);
        // Refusals leave the suite untouched, even though set was called three times.
        QVERIFY(!defaults->contains(HotkeyStore::combosKey));
        QVERIFY(!defaults->contains(HotkeyStore::toggleOverlayKey));
        QCOMPARE(store.combos(), HotkeyStore::defaultCombos);

        // A mode's own combo and the toggle's own combo are accepted again and written.
        QVERIFY(store.set(ctrlOptS, Mode::recap));
        QVERIFY(defaults->contains(HotkeyStore::combosKey));
        QVERIFY(store.setToggleOverlay(optH));
        // Only the recap set above emitted combosChanged; the overlay has a signal of its own.
        QCOMPARE(combosChanged.count(), 1);

        // Reset restores the default, unless another mode has taken it meanwhile.
        QVERIFY(store.set(ctrlOptR, Mode::recap));
        QVERIFY(store.reset(Mode::recap));
        QCOMPARE(store.combo(Mode::recap), ctrlOptS);
        QVERIFY(store.set(ctrlOptR, Mode::recap));
        QVERIFY(store.set(ctrlOptS, Mode::reply));
        QVERIFY(!store.reset(Mode::recap));
        QCOMPARE(store.combo(Mode::recap), ctrlOptR);

        // Disabled or not, every mode counts; a toggle reset is refused while a mode has Option+H.
        QVERIFY(store.setToggleOverlay(HotkeyCombo(4, HotkeyCombo::command)));
        QVERIFY(store.set(optH, Mode::followUp));
        QVERIFY(!store.resetToggleOverlay());
        QVERIFY(store.set(HotkeyStore::defaultCombos.at(Mode::followUp), Mode::followUp));
        QVERIFY(store.resetToggleOverlay());
        QCOMPARE(store.toggleOverlay(), optH);

        // A bit that is no modifier makes no new shortcut: the same key is refused, and an
        // accepted one is kept and written without it.
        constexpr std::uint32_t unknownBit = 0x0001;
        // Option+H with an unknown bit equals the overlay's optH, so reply cannot take it.
        QVERIFY(!store.set(HotkeyCombo(4, HotkeyCombo::option | unknownBit), Mode::reply));
        // Key 1 under ctrlOpt is reply's combination at this point, since reply was set to
        // ctrlOptS above.
        QVERIFY(!store.setToggleOverlay(HotkeyCombo(1, ctrlOpt | unknownBit)));
        // Accepted because ctrlOptR is free; the unknown bit is stripped before storing, as the
        // written JSON shows.
        QVERIFY(store.set(HotkeyCombo(15, ctrlOpt | unknownBit), Mode::recap));
        QCOMPARE(store.combo(Mode::recap), ctrlOptR);
        QVERIFY(defaults->data(HotkeyStore::combosKey)->contains(R"("recap":{"keyCode":15,"modifiers":6144})"));
        // The toggle's own combination plus an unknown bit is accepted and stored as plain 2048.
        QVERIFY(store.setToggleOverlay(HotkeyCombo(4, HotkeyCombo::option | unknownBit)));
        QCOMPARE(store.toggleOverlay(), optH);
        QCOMPARE(*defaults->data(HotkeyStore::toggleOverlayKey), QByteArray(R"({"keyCode":4,"modifiers":2048})"));
    }

    // A failed save must return false, keep the in-memory combination, emit nothing and log the
    // key that failed.
    void failedWriteIsReportedAndChangesNothing()
    {
        const auto defaults = freshDefaults();
        HotkeyStore store(*defaults);
        QVERIFY(store.set(ctrlOptR, Mode::recap));
        const QByteArray stored = *defaults->data(HotkeyStore::combosKey);
        QSignalSpy combosChanged(&store, &HotkeyStore::combosChanged);
        QSignalSpy overlayChanged(&store, &HotkeyStore::toggleOverlayChanged);

        // A folder where the file should be: the settings file cannot be replaced (even as root).
        const QString path = defaults->filePath();
        // Moving the file aside and putting a non-empty folder at its path stops any replacement
        // of it.
        QVERIFY(QFile::rename(path, path + QStringLiteral(".aside")));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/blocked")));

        QVERIFY(!store.set(ctrlOptS, Mode::recap));
        QVERIFY(!store.setToggleOverlay(HotkeyCombo(4, HotkeyCombo::command)));
        QCOMPARE(store.combo(Mode::recap), ctrlOptR);
        QCOMPARE(store.toggleOverlay(), optH);
        QCOMPARE(combosChanged.count(), 0);
        QCOMPARE(overlayChanged.count(), 0);
        // The stored value still reads as the one written before the folder appeared.
        QCOMPARE(defaults->data(HotkeyStore::combosKey), std::optional(stored));
        QVERIFY(!defaults->contains(HotkeyStore::toggleOverlayKey));
        // The log names the storage key whose write failed.
        QVERIFY(test::debugLogText().contains(QStringLiteral("hotkey.save_failed key=hotkeyCombos.v1")));

        // Once the file can be written again, changes are accepted and kept.
        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFile::rename(path + QStringLiteral(".aside"), path));
        QVERIFY(store.set(ctrlOptS, Mode::recap));
        DefaultsStore reopened(defaults->suite());
        // A fresh store over the reopened suite proves the later change reached the file.
        QCOMPARE(HotkeyStore(reopened).combo(Mode::recap), ctrlOptS);
    }

    // The layout column chooses between the fake layout and nullptr; without a layout the names
    // are the US ones.
    void display_data()
    {
        QTest::addColumn<HotkeyCombo>("combo");
        QTest::addColumn<bool>("layout");
        QTest::addColumn<QString>("expected");
        // 0x1b00 holds control, option, shift and command, always listed as Ctrl, Alt, Shift,
        // Super.
        QTest::newRow("all modifiers in fixed order") << HotkeyCombo(49, 0x1b00) << true << QStringLiteral("Ctrl+Alt+Shift+Super+Space");
        // 0x1900 leaves out shift; the order of the rest does not change.
        QTest::newRow("command with control option") << HotkeyCombo(49, 0x1900) << true << QStringLiteral("Ctrl+Alt+Super+Space");
        QTest::newRow("shift escape") << HotkeyCombo(53, 0x0200) << true << QStringLiteral("Shift+Esc");
        QTest::newRow("return tab") << HotkeyCombo(36, 0) << false << QStringLiteral("Return");
        QTest::newRow("tab") << HotkeyCombo(48, 0x1000) << false << QStringLiteral("Ctrl+Tab");
        QTest::newRow("function keys need no layout") << HotkeyCombo(111, 0x0800) << false << QStringLiteral("Alt+F12");
        QTest::newRow("letter upper-cased") << HotkeyCombo(15, 0) << true << QStringLiteral("R");
        QTest::newRow("punctuation as typed") << HotkeyCombo(43, 0x1000) << true << QStringLiteral("Ctrl+,");
        QTest::newRow("no layout: US names") << HotkeyCombo(1, 0x1800) << false << QStringLiteral("Ctrl+Alt+S");
        QTest::newRow("no layout: punctuation") << HotkeyCombo(24, 0) << false << QStringLiteral("=");
        QTest::newRow("no layout: arrow") << HotkeyCombo(123, 0x0100) << false << QStringLiteral("Super+Left");
        QTest::newRow("no layout: keypad") << HotkeyCombo(87, 0x1000) << false << QStringLiteral("Ctrl+Num+5");
        QTest::newRow("no layout: ISO extra key") << HotkeyCombo(10, 0x0800) << false << QStringLiteral("Alt+<");
        QTest::newRow("key typing nothing") << HotkeyCombo(105, 0) << true << QStringLiteral("F13");
        // A key number with no name is shown as "Key" plus its number.
        QTest::newRow("beyond 16 bits") << HotkeyCombo(70000, 0) << true << QStringLiteral("Key 70000");
        // 0x4000 is no modifier bit and adds nothing to the name; key 0 reads as A from the
        // layout.
        QTest::newRow("other bits pass silently") << HotkeyCombo(0, 0x4000) << true << QStringLiteral("A");
    }

    void display()
    {
        QFETCH(HotkeyCombo, combo);
        QFETCH(bool, layout);
        test::FakeKeyboardLayout us;
        QTEST(combo.display(layout ? &us : nullptr), "expected");
    }

    // Each row builds a QKeyEvent and expects the combination HotkeyKeyTable derives, or none.
    void keyEvents_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<quint32>("scanCode");
        QTest::addColumn<int>("expectedKeyCode"); // -1: refused
        QTest::addColumn<quint32>("expectedModifiers");
        const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
        // A native number of 0 leaves the Qt key to decide.
        QTest::newRow("letter") << int(Qt::Key_S) << ctrlAlt << 0u << 1 << ctrlOpt;
        QTest::newRow("space") << int(Qt::Key_Space) << ctrlAlt << 0u << 49 << ctrlOpt;
        // Shift+1 arrives as Key_Exclam but maps to the digit key, 18, with shift kept.
        QTest::newRow("shifted digit") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 0u << 18 << 0x0200u;
        QTest::newRow("meta is command") << int(Qt::Key_F5) << int(Qt::MetaModifier) << 0u << 96 << 0x0100u;
        // The keypad flag picks keypad key 87 and is not stored as a modifier.
        QTest::newRow("keypad digit") << int(Qt::Key_5) << int(Qt::KeypadModifier | Qt::ControlModifier) << 0u << 87
                                      << 0x1000u;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 0u << 76 << 0u;
        // A modifier pressed alone makes no combination.
        QTest::newRow("modifier key alone") << int(Qt::Key_Control) << int(Qt::ControlModifier) << 0u << -1 << 0u;
        QTest::newRow("key outside the table") << int(Qt::Key_VolumeUp) << 0 << 0u << -1 << 0u;
        // With a native key number the place decides, whatever the layout calls the key.
        QTest::newRow("place over symbol") << int(Qt::Key_O) << ctrlAlt << 39u << 1 << ctrlOpt;
        // 200 has a place name, I200, but no key code belongs to it, so the event is refused.
        QTest::newRow("unknown place") << int(Qt::Key_S) << ctrlAlt << 200u << -1 << 0u;
    }

    void keyEvents()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, scanCode);
        QFETCH(int, expectedKeyCode);
        QFETCH(quint32, expectedModifiers);
        // Only these two native numbers have places; any other native number finds none.
        test::FakeKeyboardLayout layout;
        layout.positions = {{39, QStringLiteral("AC02")}, {200, QStringLiteral("I200")}};
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), scanCode, 0, 0);
        const auto combo = HotkeyKeyTable::combo(event, &layout);
        if (expectedKeyCode < 0) {
            QVERIFY(!combo);
            return;
        }
        QVERIFY(combo);
        QCOMPARE(*combo, HotkeyCombo(std::uint32_t(expectedKeyCode), expectedModifiers));
    }

    // positionName and keyCode must be inverses for every key number that has a place.
    void everyKeyHasOnePlace()
    {
        for (std::uint32_t code = 0; code < 200; ++code) {
            if (const auto position = HotkeyKeyTable::positionName(code))
                QCOMPARE(HotkeyKeyTable::keyCode(*position), std::optional(code));
        }
        QCOMPARE(HotkeyKeyTable::positionName(1), std::optional(QStringLiteral("AC02")));
        QCOMPARE(HotkeyKeyTable::positionName(49), std::optional(QStringLiteral("SPCE")));
        // Only shift survives: the keypad and group-switch flags are not stored modifiers.
        QCOMPARE(HotkeyCombo::storedModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ShiftModifier),
                 0x0200u);
    }
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(HotkeyStoreTest)
#include "tst_hotkeystore.moc"
