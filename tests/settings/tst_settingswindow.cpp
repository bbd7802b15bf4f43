/*
 * Checks the settings window with Qt Test in two layers. Data-driven rows cover the plain rules:
 * page ids, footer text, chunk counts, guide addresses and key recorder decisions. Page widgets
 * are then built over a FakeSettingsHost and driven with simulated clicks and key presses. The
 * host holds the settings value, hotkey store and runtime snapshot that the pages read. Tests
 * change it directly or through updateSettings and the changed signal, then look widgets up by
 * object name with find and check what is shown. Tests that need focus or key delivery show the
 * window and wait for it to be active before sending input.
 */
#include "SettingsFixtures.h"
#include "hotkeys/HotkeyStore.h"
#include "settings/AboutPage.h"
#include "settings/GeneralPage.h"
#include "settings/KeyRecorder.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsRules.h"
#include "settings/FeedbackSheet.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsPage.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"
#include "ui/Switch.h"
#include "ui/TrailingSwitch.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace cw;
using namespace cw::test;

namespace {

using FakeHost = FakeSettingsHost;

// A wrapped label that notes every width it is measured at.
class WidthProbe : public QLabel {
public:
    using QLabel::QLabel;
    // Qt calls heightForWidth on word-wrapped labels while fitting a layout. Recording each width
    // before handing off to QLabel lets the scroll test compare the widest width a label was
    // measured at with the width it ends up shown at.
    int heightForWidth(int width) const override
    {
        widths.append(width);
        return QLabel::heightForWidth(width);
    }
    // Mutable because heightForWidth is const. Widths are appended in call order and never
    // cleared, so the list holds every measurement since the label was built.
    mutable QList<int> widths;
};

// The overlay combination the host's store starts with: the tray test finds its display text at
// first, and the shortcut test expects it back after a refused change. The first field is the
// store's own key numbering, as the recorder test shows with A stored as 0.
const HotkeyCombo optionH{4, HotkeyCombo::option};
// Used only to show that setCombo during recording leaves the prompt text in place.
const HotkeyCombo controlOptionS{1, HotkeyCombo::control | HotkeyCombo::option};

} // namespace

// Qt Test runs each private slot as a test. A slot named X_data adds rows that QFETCH reads in X,
// which then runs once per row.
class SettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Six pages each round-trip through their raw value, and the id is the raw value lowercased.
    // Since the id of General is "general" yet "general" parses to nullopt, the raw value differs
    // from the id in case and parsing is case-sensitive. An empty string is refused too.
    void pagesMatchTheirRawValuesExactly()
    {
        QCOMPARE(settingspage::all().size(), 6);
        for (SettingsPage page : settingspage::all()) {
            QCOMPARE(settingspage::fromRawValue(settingspage::rawValue(page)), page);
            QCOMPARE(settingspage::id(page), settingspage::rawValue(page).toLower());
        }
        QCOMPARE(settingspage::fromRawValue(QStringLiteral("general")), std::nullopt);
        QCOMPARE(settingspage::fromRawValue(QString()), std::nullopt);
        // History gets the tighter padding, 16, and About gets 26. shellNavigates reads the same
        // numbers back as the detail layout's left margin.
        QCOMPARE(settingsrules::detailPadding(SettingsPage::history), 16);
        QCOMPARE(settingsrules::detailPadding(SettingsPage::about), 26);
    }

    // Mock wins over any version. Otherwise a parsable version gains a leading v and loses any
    // pre-release tag, so 1.5.0-beta.2 becomes v1.5.0. "dev" or an empty string falls back to
    // localized unknown text, which is the same in both Chinese variants.
    void footerShowsVersionOrMock_data()
    {
        QTest::addColumn<bool>("mock");
        QTest::addColumn<QString>("version");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("release") << false << "1.4.2" << AppLanguage::english << "v1.4.2";
        QTest::newRow("pre-release tag dropped") << false << "1.5.0-beta.2" << AppLanguage::english << "v1.5.0";
        QTest::newRow("unparsable, english") << false << "dev" << AppLanguage::english << "Unknown version";
        QTest::newRow("unparsable, simplified") << false << "dev" << AppLanguage::simplifiedChinese << "版本未知";
        QTest::newRow("unparsable, traditional") << false << "" << AppLanguage::traditionalChinese << "版本未知";
        QTest::newRow("mock") << true << "1.4.2" << AppLanguage::english << "MOCK — no API calls";
        QTest::newRow("mock, chinese") << true << "1.4.2" << AppLanguage::simplifiedChinese << "模拟 — 不调用 API";
    }
    void footerShowsVersionOrMock()
    {
        QFETCH(bool, mock);
        QFETCH(QString, version);
        QFETCH(AppLanguage, language);
        QFETCH(QString, expected);
        QCOMPARE(settingsrules::footer(mock, version, language), expected);
    }

    // English uses the singular only for exactly one, so zero reads "0 chunks". The Chinese forms
    // have no plural and differ only between simplified and traditional characters.
    void documentSizesCountTheirChunks_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << qint64(0) << AppLanguage::english << "0 chunks";
        QTest::newRow("one") << qint64(1) << AppLanguage::english << "1 chunk";
        QTest::newRow("many") << qint64(18) << AppLanguage::english << "18 chunks";
        QTest::newRow("one, simplified") << qint64(1) << AppLanguage::simplifiedChinese << "1 个片段";
        QTest::newRow("many, traditional") << qint64(18) << AppLanguage::traditionalChinese << "18 個片段";
    }
    void documentSizesCountTheirChunks()
    {
        QFETCH(qint64, count);
        QFETCH(AppLanguage, language);
        QFETCH(QString, expected);
        QCOMPARE(settingsrules::chunkCountText(count, language), expected);
    }

    // A fixed language ignores the preferred list. With system, zh-TW and zh-Hant-HK lead to the
    // traditional guide and zh-CN to the bare guide path with an empty suffix. An empty list or an
    // English first entry leads to en/. In these rows only the first preferred entry decides.
    void guideFollowsTheLanguage_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("english") << AppLanguage::english << QStringList{"zh-CN"} << "en/";
        QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QStringList{"en-US"} << "";
        QTest::newRow("traditional") << AppLanguage::traditionalChinese << QStringList{"en-US"} << "zh-Hant/";
        QTest::newRow("system, zh-TW") << AppLanguage::system << QStringList{"zh-TW"} << "zh-Hant/";
        QTest::newRow("system, zh-Hant-HK") << AppLanguage::system << QStringList{"zh-Hant-HK"} << "zh-Hant/";
        QTest::newRow("system, zh-CN") << AppLanguage::system << QStringList{"zh-CN", "en"} << "";
        QTest::newRow("system, en first") << AppLanguage::system << QStringList{"en-GB", "zh-CN"} << "en/";
        QTest::newRow("system, none") << AppLanguage::system << QStringList{} << "en/";
    }
    void guideFollowsTheLanguage()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QStringList, preferred);
        QFETCH(QString, suffix);
        const QString address = settingsrules::guideAddress(language, preferred);
        QVERIFY(address.startsWith(QStringLiteral("https://")));
        // section with index 1 takes everything after the first "/guide/". The suffix is therefore
        // compared against the whole rest of the address, including its trailing slash.
        QCOMPARE(address.section(QStringLiteral("/guide/"), 1), suffix);
    }

    // known says whether the key table maps the key: known rows pass HotkeyCombo{0,0}, unknown
    // rows nullopt. A mapped key with no modifier, or only the keypad flag, keeps recording.
    // Escape cancels whatever the modifiers, and a lone modifier key keeps recording. A mapped key
    // with a real modifier is a candidate whose mask drops the keypad flag. An unmapped key with a
    // modifier is refused.
    void recorderDecisions_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("mask");
        using K = RecorderDecision::Kind;
        QTest::newRow("shift+A") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true
                                 << int(K::candidate) << quint32(HotkeyCombo::shift);
        QTest::newRow("bare A") << int(Qt::Key_A) << Qt::KeyboardModifiers() << true << int(K::keepRecording) << 0u;
        QTest::newRow("keypad flag only") << int(Qt::Key_1) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true
                                          << int(K::keepRecording) << 0u;
        QTest::newRow("escape") << int(Qt::Key_Escape) << Qt::KeyboardModifiers(Qt::ControlModifier) << false
                                << int(K::cancel) << 0u;
        QTest::newRow("shift alone") << int(Qt::Key_Shift) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false
                                     << int(K::keepRecording) << 0u;
        QTest::newRow("ctrl+alt+S, keypad dropped")
            << int(Qt::Key_S) << (Qt::ControlModifier | Qt::AltModifier | Qt::KeypadModifier) << true
            << int(K::candidate) << quint32(HotkeyCombo::control | HotkeyCombo::option);
        QTest::newRow("key outside the table") << int(Qt::Key_MediaPlay) << Qt::KeyboardModifiers(Qt::AltModifier)
                                               << false << int(K::refuse) << 0u;
    }
    void recorderDecisions()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, known);
        QFETCH(int, kind);
        QFETCH(quint32, mask);
        // decide is given the result of the table lookup instead of doing the lookup, so known
        // alone chooses between a combination and nullopt.
        const auto combo = known ? std::optional<HotkeyCombo>(HotkeyCombo{0, 0}) : std::nullopt;
        const RecorderDecision decision = RecorderDecision::decide(key, modifiers, combo);
        QCOMPARE(int(decision.kind), kind);
        // Only candidates carry a combination worth checking. The other kinds are judged by kind
        // alone.
        if (decision.kind == RecorderDecision::Kind::candidate)
            QCOMPARE(decision.combo.modifiers, mask);
    }

    // Drives a real KeyRecorder with simulated mouse and key events. onRecorded's return value
    // decides whether an offered combination is kept, so flipping accept covers both outcomes. The
    // window must be active for keyClick and focus changes to reach the recorder.
    void recorderFedKeyEvents()
    {
        QWidget window;
        auto* recorder = new KeyRecorder(&window);
        // A second focusable widget, placed below the recorder so clicks on one never land on the
        // other. It is used to take focus away.
        auto* other = new QPushButton(&window);
        other->move(0, 40);
        QList<bool> recording;
        QList<HotkeyCombo> offered;
        bool accept = true;
        // Logs every on/off change so each phase can assert exactly one start followed by one
        // stop.
        recorder->onRecordingChanged = [&](bool on) { recording.append(on); };
        recorder->onRecorded = [&](const HotkeyCombo& combo) {
            offered.append(combo);
            return accept;
        };
        recorder->setLanguage(AppLanguage::english);
        recorder->setCombo(optionH);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // A bare key is ignored; Shift+A through the key table becomes the combination.
        QTest::mouseClick(recorder, Qt::LeftButton);
        // A left click on the field starts recording and swaps the combination text for the
        // prompt.
        QVERIFY(recorder->isRecording());
        QCOMPARE(recorder->text(), QStringLiteral("Press keys…"));
        recorder->setCombo(controlOptionS); // a refresh while recording does not overwrite the title
        QCOMPARE(recorder->text(), QStringLiteral("Press keys…"));
        QTest::keyClick(recorder, Qt::Key_A);
        QVERIFY(recorder->isRecording());
        QVERIFY(offered.isEmpty());
        QTest::keyClick(recorder, Qt::Key_A, Qt::ShiftModifier);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered[0].modifiers, HotkeyCombo::shift);
        QCOMPARE(offered[0].keyCode, 0u); // A's place in the stored numbering
        QVERIFY(!recorder->isRecording());
        QCOMPARE(recorder->combo(), offered[0]);
        // One start and one stop: accepting a candidate ends recording by itself, without another
        // click.
        QCOMPARE(recording, (QList<bool>{true, false}));

        // A refused combination keeps the previous one.
        accept = false;
        QTest::mouseClick(recorder, Qt::LeftButton);
        QTest::keyClick(recorder, Qt::Key_B, Qt::ControlModifier);
        // The refused Ctrl+B still reached onRecorded, which brings offered to two. The recorder
        // keeps showing the Shift+A combination.
        QCOMPARE(recorder->combo(), offered[0]);

        // Escape cancels once; the next Escape is the window's again.
        QTest::mouseClick(recorder, Qt::LeftButton);
        // sendEvent is used instead of keyClick so the event can be inspected afterwards. The
        // first Escape is accepted while recording. The second is left unaccepted, so it goes on
        // to the window.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(recorder, &escape);
        QVERIFY(escape.isAccepted());
        QVERIFY(!recorder->isRecording());
        QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(recorder, &again);
        QVERIFY(!again.isAccepted());
        // Escape offered nothing, so the count stays at two: Shift+A and the refused Ctrl+B.
        QCOMPARE(offered.size(), 2);

        // Losing focus ends recording and gives the shortcuts back.
        recording.clear();
        QTest::mouseClick(recorder, Qt::LeftButton);
        // In an active window setFocus sends the focus events at once, so the recorder has handled
        // losing focus before the next check.
        other->setFocus();
        QVERIFY(!recorder->isRecording());
        QCOMPARE(recording, (QList<bool>{true, false}));

        // A click on what takes no focus (a label, an empty part of the page) ends it too; a
        // click on the field itself does not.
        auto* label = new QLabel(QStringLiteral("Reply"), &window);
        label->move(0, 80);
        label->show();
        // Enlarged so that the point at y 120 in the window falls on empty background below the
        // label placed at y 80.
        window.resize(300, 200);
        for (QWidget* target : {static_cast<QWidget*>(label), &window}) {
            recording.clear();
            QTest::mouseClick(recorder, Qt::LeftButton);
            // A press on the field itself while already recording must not end it.
            QTest::mousePress(recorder, Qt::LeftButton);
            QVERIFY(recorder->isRecording());
            QTest::mouseRelease(recorder, Qt::LeftButton);
            // The click lands on a widget that takes no focus. Focus therefore stays on the
            // recorder, yet recording must stop.
            QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, target == &window ? 120 : 2));
            QVERIFY(!recorder->isRecording());
            QVERIFY(recorder->hasFocus());
            QCOMPARE(recording, (QList<bool>{true, false}));
        }

        // A recorder that goes away while recording still reports the end.
        recording.clear();
        QTest::mouseClick(recorder, Qt::LeftButton);
        // Deleting the recorder mid-recording must still report the false change, so whoever
        // listens is not left believing recording is on.
        delete recorder;
        QCOMPARE(recording, (QList<bool>{true, false}));
    }

    // Each recorder on the page writes through the host's hotkey store, and registrations counts
    // only accepted changes. The single conflict label serves every row: it shows after a refusal
    // and hides again after the next accepted change.
    void shortcutsPageConflicts()
    {
        FakeHost host;
        host.value.language = AppLanguage::english;
        ShortcutsPage page(host);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        auto* reply = find<KeyRecorder>(page, QStringLiteral("shortcut-reply"));
        auto* overlay = find<KeyRecorder>(page, QStringLiteral("shortcut-toggle-overlay"));
        auto* conflict = find<QLabel>(page, QStringLiteral("shortcut-conflict"));
        QVERIFY(conflict->isHidden());
        const HotkeyCombo oldReply = host.store.combo(SuggestionMode::reply);

        // Recap's Control+Option+S for reply: refused, reply unchanged, red note.
        QTest::mouseClick(reply, Qt::LeftButton);
        QTest::keyClick(reply, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(host.store.combo(SuggestionMode::reply), oldReply);
        QCOMPARE(reply->combo(), oldReply);
        QVERIFY(!conflict->isHidden());
        // A refused change registers nothing. recordingEvents shows that the host was still told
        // recording started and stopped.
        QCOMPARE(host.registrations, 0);
        QCOMPARE(host.recordingEvents, (QList<bool>{true, false}));

        // Reply's own combination again: accepted, note cleared, shortcuts registered again.
        QTest::mouseClick(reply, Qt::LeftButton);
        QTest::keyClick(reply, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(conflict->isHidden());
        // Submitting the reply's unchanged combination still counts as one registration, taking
        // the count from 0 to 1.
        QCOMPARE(host.registrations, 1);

        // The overlay's combination for a mode, and a key X11 cannot grab: both refused.
        QTest::mouseClick(reply, Qt::LeftButton);
        QTest::keyClick(reply, Qt::Key_H, Qt::AltModifier);
        QVERIFY(!conflict->isHidden());
        QTest::mouseClick(reply, Qt::LeftButton);
        // Puts a valid reply combination back so the note is hidden before the overlay row is
        // tried.
        QTest::keyClick(reply, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(conflict->isHidden());
        QTest::mouseClick(overlay, Qt::LeftButton);
        QTest::keyClick(overlay, Qt::Key_MediaPlay, Qt::AltModifier);
        QVERIFY(!conflict->isHidden());
        // The overlay's refused media key left the store at its starting combination.
        QCOMPARE(host.store.toggleOverlay(), optionH);

        // A new overlay combination shows in the note; Reset after a mode took Option+H is refused.
        QTest::mouseClick(overlay, Qt::LeftButton);
        QTest::keyClick(overlay, Qt::Key_J, Qt::AltModifier);
        QVERIFY(conflict->isHidden());
        const QString note = find<QLabel>(page, QStringLiteral("shortcut-overlay-note"))->text();
        // The overlay note begins with the display text of the combination now stored, so it
        // follows the new shortcut rather than optionH.
        QVERIFY2(note.startsWith(host.store.toggleOverlay().display()), qPrintable(note));
        // Giving followUp optionH straight through the store makes the Reset default already
        // taken. The page must refuse the reset and leave the overlay on its newer combination.
        QVERIFY(host.store.set(optionH, SuggestionMode::followUp));
        find<QPushButton>(page, QStringLiteral("reset-shortcut-toggle-overlay"))->click();
        QVERIFY(!conflict->isHidden());
        QVERIFY(host.store.toggleOverlay() != optionH);
    }

    // A disabled tool keeps its recorder row, but the recorder is disabled and a per-mode label
    // says why. updateSettings pushes the change, and the same page updates without being rebuilt.
    void shortcutRowsFollowTheTools()
    {
        FakeHost host;
        host.value.recapEnabled = false;
        ShortcutsPage page(host);
        // isVisible is true only for shown widgets, so the page must be shown for the label checks
        // to mean anything.
        page.show();
        QVERIFY(!find<KeyRecorder>(page, QStringLiteral("shortcut-recap"))->isEnabled());
        QVERIFY(find<QLabel>(page, QStringLiteral("shortcut-disabled-recap"))->isVisible());
        QVERIFY(find<KeyRecorder>(page, QStringLiteral("shortcut-reply"))->isEnabled());
        QVERIFY(!find<QLabel>(page, QStringLiteral("shortcut-disabled-reply"))->isVisible());
        QVERIFY(!find<QLabel>(page, QStringLiteral("shortcut-disabled-followUp"))->isVisible());
        host.updateSettings([](AppSettings& s) { s.recapEnabled = true; });
        QVERIFY(find<KeyRecorder>(page, QStringLiteral("shortcut-recap"))->isEnabled());
        QVERIFY(!find<QLabel>(page, QStringLiteral("shortcut-disabled-recap"))->isVisible());
    }

    void generalPageBindings()
    {
        FakeHost host;
        host.value.language = AppLanguage::english;
        host.ruvi.state = KibRuntimeSnapshot::State::notInstalled;
        GeneralPage page(host);
        page.show();
        auto* mode = find<QComboBox>(page, QStringLiteral("operating-mode"));
        auto* scenario = find<QComboBox>(page, QStringLiteral("scenario"));
        auto* stopNote = find<QLabel>(page, QStringLiteral("stop-listening-note"));
        QVERIFY(mode->isEnabled() && scenario->isEnabled() && !stopNote->isVisible());
        // While running, mode and scenario are locked and a note explains why. The
        // automatic-suggestions switch stays usable.
        host.setRunning(true);
        QVERIFY(!mode->isEnabled() && !scenario->isEnabled() && stopNote->isVisible());
        QVERIFY(find<TrailingSwitch>(page, QStringLiteral("automatic-suggestions"))->isEnabled());
        host.setRunning(false);
        QVERIFY(mode->isEnabled());

        // Protection wanted means a warning: X11 cannot keep a window out of a capture.
        auto* warning = find<QLabel>(page, QStringLiteral("capture-warning"));
        QVERIFY(!warning->isVisible());
        find<TrailingSwitch>(page, QStringLiteral("exclude-overlay-capture"))->setChecked(true);
        // The switch writes to host.value at once, with no apply step, and the warning follows its
        // state both ways.
        QVERIFY(host.value.excludeOverlayFromCapture);
        QVERIFY(warning->isVisible());
        find<TrailingSwitch>(page, QStringLiteral("exclude-overlay-capture"))->setChecked(false);
        QVERIFY(!warning->isVisible());

        // The system-audio card closes the page and speaks the interface language.
        auto* card = find<QWidget>(page, QStringLiteral("capture-permission-card"));
        // The permission card must be the last item of the page's top-level layout.
        QCOMPARE(page.layout()->itemAt(page.layout()->count() - 1)->widget(), card);
        QVERIFY(find<QLabel>(page, QStringLiteral("capture-permission-status"))->text().startsWith(u"No permission"));
        host.updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        // Looking only at direct children, together with the count below, shows the language
        // change retranslated the existing card. It did not add a second card, and the card stays
        // last.
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("capture-permission-card"), Qt::FindDirectChildrenOnly)
                     ->findChild<QLabel*>(QStringLiteral("capture-permission-status"))
                     ->text()
                     .startsWith(u"No permission"));
        QCOMPARE(page.findChildren<QWidget*>(QStringLiteral("capture-permission-card")).size(), 1);
        QCOMPARE(page.layout()->itemAt(page.layout()->count() - 1)->widget()->objectName(),
                 QStringLiteral("capture-permission-card"));
        host.updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });

        // Sizes: the slider's ends are 11 and 28, the stepper writes at once.
        auto* slider = find<QSlider>(page, QStringLiteral("answer-font-size-slider"));
        // The slider clamps out-of-range values to its ends, so 0 becomes 11 and 99 becomes 28.
        // Both are written to the host as font sizes.
        slider->setValue(0);
        QCOMPARE(host.value.answerFontSize, 11.0);
        slider->setValue(99);
        QCOMPARE(host.value.answerFontSize, 28.0);
        // Stepper and slider stay in step. Setting 17 on the stepper updates the host and moves
        // the matching slider to 17.
        find<QSpinBox>(page, QStringLiteral("transcript-font-size"))->setValue(17);
        QCOMPARE(host.value.transcriptFontSize, 17.0);
        QCOMPARE(find<QSlider>(page, QStringLiteral("transcript-font-size-slider"))->value(), 17);

        // The tray caption names the current overlay shortcut, in both languages.
        auto* tray = find<QLabel>(page, QStringLiteral("tray-caption"));
        QVERIFY(tray->text().contains(optionH.display()));
        // The key code 38 is in the store's numbering. After writing the store, the test emits
        // changed so the page reads it again.
        QVERIFY(host.store.setToggleOverlay({38, HotkeyCombo::option}));
        Q_EMIT host.changed();
        QVERIFY(tray->text().contains(HotkeyCombo(38, HotkeyCombo::option).display()));
        host.updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        QVERIFY(tray->text().contains(HotkeyCombo(38, HotkeyCombo::option).display()));
        // The translated caption must have its {shortcut} placeholder replaced, not left in the
        // text.
        QVERIFY(!tray->text().contains(QStringLiteral("{shortcut}")));

        // Language names stand as they are; "Follow system" is translated.
        auto* language = find<QComboBox>(page, QStringLiteral("interface-language"));
        // The page is still in simplified Chinese here. Only item 0, "Follow system", is
        // translated; the native names at items 1 and 3 stay as they are.
        QCOMPARE(language->itemText(0), QStringLiteral("跟随系统"));
        QCOMPARE(language->itemText(1), QStringLiteral("English"));
        QCOMPARE(language->itemText(3), QStringLiteral("繁體中文"));

        // Header buttons reach the host.
        find<QPushButton>(page, QStringLiteral("settings-open-onboarding"))->click();
        find<QPushButton>(page, QStringLiteral("settings-overlay-tips"))->click();
        QCOMPARE(host.onboardingCalls, 1);
        QCOMPARE(host.tipsCalls, 1);
    }

    // Where this computer cannot detect questions, automatic answers read as Settings' answer
    // triggers show them: off and disabled, with the reason; the cloud service detects by itself.
    void automaticAnswersShowWhatIsInForce_data()
    {
        // Only an unsupported runtime with local speech makes automatic answers unavailable. Cloud
        // speech detects on its own, and a runtime that is merely not downloaded still counts as
        // available.
        QTest::addColumn<KibRuntimeSnapshot::State>("state");
        QTest::addColumn<ListeningService>("service");
        QTest::addColumn<bool>("available");
        QTest::newRow("unsupported, local speech") << KibRuntimeSnapshot::State::unsupported << ListeningService::zipformer << false;
        QTest::newRow("unsupported, cloud speech") << KibRuntimeSnapshot::State::unsupported << ListeningService::openAI << true;
        QTest::newRow("not downloaded") << KibRuntimeSnapshot::State::notInstalled << ListeningService::paraformer << true;
    }
    void automaticAnswersShowWhatIsInForce()
    {
        QFETCH(KibRuntimeSnapshot::State, state);
        QFETCH(ListeningService, service);
        QFETCH(bool, available);
        FakeHost host;
        host.value.language = AppLanguage::english;
        host.value.listeningService = service;
        host.value.automaticSuggestions = true;
        host.ruvi.state = state;
        GeneralPage page(host);
        page.show();
        auto* automatic = find<TrailingSwitch>(page, QStringLiteral("automatic-suggestions"));
        // Checked and enabled both follow availability, while host.value keeps its true further
        // down.
        QCOMPARE(automatic->isChecked(), available);
        QCOMPARE(automatic->isEnabled(), available);
        auto* reason = find<QLabel>(page, QStringLiteral("automatic-suggestions-unavailable"));
        QCOMPARE(reason->isVisible(), !available);
        // The reason text is set in every row, even when the label is hidden.
        QCOMPARE(reason->text(), QStringLiteral("Unavailable on this computer"));
        // The setting itself is kept for a computer or a service where it can run.
        QVERIFY(host.value.automaticSuggestions);
    }

    // Changes process-wide environment variables to make the page believe it runs on Wayland or
    // X11. The earlier values are saved first and put back at the end.
    void theDockingSwitchCanOnlyTurnDockingOffWhereItCannotWork()
    {
        // An XWayland session: the platform is xcb, the session says Wayland.
        const QByteArray saved = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", "wayland");
        FakeHost host;
        host.value.language = AppLanguage::english;
        host.value.overlayEdgeHide = true;
        GeneralPage page(host);
        page.show();
        auto* dock = find<TrailingSwitch>(page, QStringLiteral("overlay-edge-hide"));
        // Switched on (docking is on by default), it can be switched off: the floating window
        // then stops saying that it cannot dock. Off, it cannot be switched on again here.
        QVERIFY(dock->isChecked());
        QVERIFY(dock->isEnabled());
        QVERIFY(host.value.overlayEdgeHide); // the wish is kept until the user changes it
        // control() is the switch inside the row. Clicking it follows the same path as a user
        // turning docking off.
        dock->control()->click();
        QVERIFY(!host.value.overlayEdgeHide);
        QVERIFY(!dock->isChecked());
        // Once off under Wayland the switch is disabled, so docking cannot be switched back on in
        // this session.
        QVERIFY(!dock->isEnabled());
        // Docking is set back on in host.value directly. The session is then made to read as X11
        // with no Wayland display, where the switch must be both on and usable.
        host.value.overlayEdgeHide = true;
        qputenv("XDG_SESSION_TYPE", "x11");
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
        {
            // Built in its own scope and never shown, so it is destroyed before the environment is
            // restored.
            GeneralPage x11(host);
            auto* docking = find<TrailingSwitch>(x11, QStringLiteral("overlay-edge-hide"));
            QVERIFY(docking->isChecked());
            QVERIFY(docking->isEnabled());
        }
        // isNull tells an unset variable from one set to empty, so only a variable that was set
        // before is put back.
        if (!display.isNull())
            qputenv("WAYLAND_DISPLAY", display);
        if (saved.isNull())
            qunsetenv("XDG_SESSION_TYPE");
        else
            qputenv("XDG_SESSION_TYPE", saved);
    }

    // Clicking the button named window-background-2 selects white. Some label on the page must
    // then show the caption settingsrules gives for white in English.
    void backgroundCaptionFollowsTheChoice()
    {
        FakeHost host;
        host.value.language = AppLanguage::english;
        GeneralPage page(host);
        page.show();
        find<QPushButton>(page, QStringLiteral("window-background-2"))->click();
        QCOMPARE(host.value.background, AppBackground::white);
        // Guards against an empty label list, for which the loop below could never set shown.
        QVERIFY(page.findChildren<QLabel*>().size() > 0);
        bool shown = false;
        for (QLabel* label : page.findChildren<QLabel*>())
            shown |= label->text() == settingsrules::backgroundCaption(AppBackground::white, AppLanguage::english);
        QVERIFY(shown);
    }

    void shellNavigates()
    {
        FakeHost host;
        host.value.language = AppLanguage::english;
        host.store.set({49, HotkeyCombo::control}, SuggestionMode::recap); // keep recap's S free later
        // Opens on General. The third argument 2 is the earlier choice that the answer-trigger
        // button must replace with role 1.
        SettingsView view(host, SettingsPage::general, 2);
        view.show();
        for (SettingsPage page : settingspage::all()) {
            auto* row = view.findChild<QPushButton*>(QStringLiteral("settings-") + settingspage::id(page));
            QVERIFY(row);
            // Each sidebar row is named settings- plus its page id, and each must carry an icon.
            QVERIFY2(!row->icon().isNull(), qPrintable(settingspage::id(page)));
        }
        auto* general = find<QPushButton>(view, QStringLiteral("settings-general"));
        QVERIFY(general->property("selected").toBool());
        // The selected row is marked both by a selected property and by a DemiBold font.
        QCOMPARE(general->font().weight(), QFont::DemiBold);

        // The answer-trigger button lands on Services with role 1 whatever was chosen before.
        find<QPushButton>(view, QStringLiteral("view-answer-triggers"))->click();
        QCOMPARE(view.page(), SettingsPage::services);
        QCOMPARE(view.serviceRole(), 1);
        QVERIFY(!general->property("selected").toBool());

        // The History row shows what was placed in its slot (the shell puts the history
        // browser there), under its title, with the tighter padding.
        auto* historyPage = new QWidget;
        // setPageWidget only places the widget in the History slot; it stays hidden until that
        // page is selected.
        view.setPageWidget(SettingsPage::history, historyPage);
        QVERIFY(!historyPage->isVisible());
        find<QPushButton>(view, QStringLiteral("settings-history"))->click();
        QCOMPARE(view.page(), SettingsPage::history);
        QVERIFY(historyPage->isVisible());
        QCOMPARE(find<QLabel>(view, QStringLiteral("settings-title"))->text(), QStringLiteral("History"));
        // 16 is the detail padding settingsrules gives History, read as the detail layout's left
        // margin.
        QCOMPARE(find<QWidget>(view, QStringLiteral("settings-detail"))->layout()->contentsMargins().left(), 16);
        // Quit is offered only when the shell asks for it (no tray menu to offer it).
        QVERIFY(!view.quitOffered());
        view.setQuitOffered(true);
        QVERIFY(find<QPushButton>(view, QStringLiteral("settings-quit"))->isVisible());
        QCOMPARE(find<QPushButton>(view, QStringLiteral("settings-quit"))->text(), QStringLiteral("Quit Cuewright"));
        find<QPushButton>(view, QStringLiteral("settings-about"))->click();
        QCOMPARE(find<QWidget>(view, QStringLiteral("settings-detail"))->layout()->contentsMargins().left(), 26);
        QCOMPARE(find<QLabel>(view, QStringLiteral("settings-title"))->text(), QStringLiteral("About"));

        // Report a problem asks for the feedback sheet and stays on About.
        find<QPushButton>(view, QStringLiteral("diagnostics-open"))->click();
        // showDiagnostics reports whether the feedback sheet is requested. It turns false once the
        // sheet is rejected.
        QVERIFY(view.showDiagnostics());
        QCOMPARE(view.page(), SettingsPage::about);
        // ...which opens over the window; closing it ends the request.
        auto* sheet = view.findChild<FeedbackSheet*>();
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        sheet->reject();
        QVERIFY(!view.showDiagnostics());

        // A language change retitles the window without reopening it.
        host.updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        QCOMPARE(find<QLabel>(view, QStringLiteral("settings-title"))->text(), QStringLiteral("关于"));
        // Both the page title and the window title follow the new language with the window still
        // open.
        QCOMPARE(view.windowTitle(), QStringLiteral("Cuewright 设置"));

        // mock lives on the host outside the settings value, so changed is emitted to refresh the
        // footer. The footer then shows the Chinese mock text, because the language is still
        // simplified Chinese.
        host.mock = true;
        Q_EMIT host.changed();
        QCOMPARE(find<QLabel>(view, QStringLiteral("settings-footer"))->text(), QStringLiteral("模拟 — 不调用 API"));
    }

    // A page taller than the window scrolls, and its scroll bar takes its place before the page
    // is measured: its texts are measured at the width they are shown at, never also at the
    // wider width the page would have without a scroll bar.
    void aLongPageIsMeasuredAtTheWidthItIsShownAt()
    {
        FakeHost host;
        host.value.language = AppLanguage::english;
        SettingsView view(host, SettingsPage::about);
        // Forty wrapped labels make the page taller than the window, which forces the scroll area
        // to show its vertical bar.
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        QList<WidthProbe*> probes;
        for (int i = 0; i < 40; ++i) {
            auto* probe = new WidthProbe(QStringLiteral("Setting %1 changes what the floating window shows while you listen.").arg(i));
            probe->setWordWrap(true);
            column->addWidget(probe);
            probes.append(probe);
        }
        view.setPageWidget(SettingsPage::about, page);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The scroll area is expected two parent levels above the page.
        auto* area = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
        QVERIFY(area);
        QVERIFY(area->verticalScrollBar()->isVisible());
        // The page's width matches the viewport exactly, and the viewport excludes the visible
        // bar.
        QCOMPARE(page->width(), area->viewport()->width());
        for (const WidthProbe* probe : probes) {
            QVERIFY(!probe->widths.isEmpty());
            const int widest = *std::max_element(probe->widths.cbegin(), probe->widths.cend());
            // A label measured wider than the width it is shown at would mean it was laid out
            // before the scroll bar took its place.
            QVERIFY2(widest <= probe->width(), qPrintable(QStringLiteral("measured at %1, shown at %2").arg(widest).arg(probe->width())));
        }
    }

    void sidebarRowsOpenTheirPageFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void sidebarRowsOpenTheirPageFromTheKeyboard()
    {
        QFETCH(int, key);
        FakeHost host;
        host.value.language = AppLanguage::english;
        SettingsView view(host, SettingsPage::general);
        view.show();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        auto* row = find<QPushButton>(view, QStringLiteral("settings-knowledge"));
        // TabFocusReason gives the row focus as if reached by keyboard. QTRY_VERIFY waits, since
        // focus may only arrive after pending events are processed.
        row->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(row->hasFocus());
        // Enter comes from the keypad, so it is sent with KeypadModifier, as that key would send
        // it.
        QTest::keyClick(row, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(view.page(), SettingsPage::knowledge);
        // Opening the page leaves keyboard focus on the sidebar row.
        QVERIFY(row->hasFocus());
    }

    void aboutLinksOpenTheirAddresses()
    {
        FakeHost host;
        host.value.language = AppLanguage::traditionalChinese;
        AboutPage page(host);
        QStringList opened;
        // openAddress is replaced so the links record their addresses instead of opening them.
        page.openAddress = [&](const QString& address) { opened.append(address); };
        find<QPushButton>(page, QStringLiteral("about-guide"))->click();
        find<QPushButton>(page, QStringLiteral("about-repository"))->click();
        QCOMPARE(opened.size(), 2);
        // Traditional Chinese leads to the zh-Hant guide, as guideFollowsTheLanguage expects.
        QVERIFY(opened[0].endsWith(QStringLiteral("/zh-Hant/")));
        QCOMPARE(opened[1], settingsrules::repositoryAddress());
        // The version depends on the build, so either a v-prefixed version or the traditional
        // unknown text is accepted.
        QVERIFY(find<QLabel>(page, QStringLiteral("about-version"))->text().startsWith(QStringLiteral("v"))
                || find<QLabel>(page, QStringLiteral("about-version"))->text() == QStringLiteral("版本未知"));
        // Each link, and the report button, shows its symbol beside its label.
        for (const char* id : {"about-author", "about-repository", "about-guide", "diagnostics-open"}) {
            auto* button = find<QPushButton>(page, QString::fromLatin1(id));
            QVERIFY2(!button->icon().isNull(), id);
            // Checks that the icon actually renders a 16-pixel pixmap, not only that an icon
            // object is set.
            QVERIFY2(!button->icon().pixmap(16, 16).isNull(), id);
        }
    }
};

// QTEST_MAIN creates the application object that widget tests need and runs every test slot. The
// moc include supplies the meta-object for the class declared in this source.
QTEST_MAIN(SettingsWindowTest)
#include "tst_settingswindow.moc"
