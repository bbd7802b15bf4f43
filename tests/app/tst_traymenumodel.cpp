// The tray menu as data: labels, enablement, the update entry and the tooltip in the three
// interface languages.

#include "app/TrayMenuModel.h"

#include <QTest>

using namespace cw;

namespace {

// Collects the labels in menu order. Entries that carry no text come through as empty strings,
// which is why englishMenuInOrder expects QString() at the positions between groups.
QStringList labels(const QList<TrayMenuItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out.append(item.label);
    return out;
}

// Returns the first item whose action matches, or nullptr if none does. The pointer points into
// `items`, so it is only valid while that list lives, which is why every caller keeps the list in
// a local.
const TrayMenuItem* find(const QList<TrayMenuItem>& items, TrayAction action)
{
    for (const auto& item : items)
        if (item.action == action)
            return &item;
    return nullptr;
}

// The common starting state. The status text and the version pass into the menu: the version
// "1.2.3" comes back as the last label "v1.2.3". Both shortcuts show up in brackets inside their
// entries, as in "Generate answer (⌃⌥Space)". Language and the running, mic and update fields keep
// the defaults of TrayMenuState.
TrayMenuState idle()
{
    TrayMenuState state;
    state.statusMessage = QStringLiteral("Ready — type a question or start listening");
    state.replyShortcut = QStringLiteral("⌃⌥Space");
    state.overlayShortcut = QStringLiteral("⌥H");
    state.version = QStringLiteral("1.2.3");
    return state;
}

} // namespace

class TrayMenuModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With the language left at its default the menu is English. The status line comes first and
    // is disabled, and the version line comes last. With the update field left at its default, no
    // update entry is built at all.
    void englishMenuInOrder()
    {
        const auto items = trayMenuItems(idle());
        QCOMPARE(labels(items), (QStringList{
            QStringLiteral("Ready — type a question or start listening"), QStringLiteral("Start Listening"),
            QStringLiteral("Generate answer (⌃⌥Space)"), QStringLiteral("Mute Mic (You)"),
            QStringLiteral("Show / Hide Overlay (⌥H)"), QString(), QStringLiteral("History…"),
            QStringLiteral("Settings…"), QStringLiteral("Quit Cuewright"), QString(), QStringLiteral("v1.2.3")}));
        QCOMPARE(items.first().kind, TrayMenuItem::Kind::status);
        QVERIFY(!items.first().enabled);
        QCOMPARE(items.last().kind, TrayMenuItem::Kind::version);
        QVERIFY(!find(items, TrayAction::checkForUpdates));
    }

    // Traced from the rows: the listening toggle is disabled only while transitioning. Generating
    // an answer depends on hasTranscript alone, so the "between states" row is not running yet
    // still gives true. Turning the mic off swaps the label to "Unmute".
    void stateDrivesLabelsAndEnablement_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("transitioning");
        QTest::addColumn<bool>("hasTranscript");
        QTest::addColumn<bool>("mic");
        QTest::addColumn<QString>("startStop");
        QTest::addColumn<bool>("startStopEnabled");
        QTest::addColumn<bool>("answerEnabled");
        QTest::addColumn<QString>("micLabel");
        QTest::newRow("idle") << false << false << false << true << "Start Listening" << true << false
                              << "Mute Mic (You)";
        QTest::newRow("listening, no lines yet") << true << false << false << true << "Stop Listening" << true
                                                 << false << "Mute Mic (You)";
        QTest::newRow("listening with lines, muted") << true << false << true << false << "Stop Listening" << true
                                                     << true << "Unmute Mic (You)";
        QTest::newRow("between states") << false << true << true << true << "Start Listening" << false << true
                                        << "Mute Mic (You)";
    }

    // Each row changes only these four fields of the idle state, so labels like the status and the
    // shortcuts stay as in englishMenuInOrder.
    void stateDrivesLabelsAndEnablement()
    {
        QFETCH(bool, running);
        QFETCH(bool, transitioning);
        QFETCH(bool, hasTranscript);
        QFETCH(bool, mic);
        auto state = idle();
        state.isRunning = running;
        state.isTransitioning = transitioning;
        state.hasTranscript = hasTranscript;
        state.micEnabled = mic;
        const auto items = trayMenuItems(state);
        QTEST(find(items, TrayAction::toggleListening)->label, "startStop");
        QTEST(find(items, TrayAction::toggleListening)->enabled, "startStopEnabled");
        QTEST(find(items, TrayAction::generateAnswer)->enabled, "answerEnabled");
        QTEST(find(items, TrayAction::toggleMic)->label, "micLabel");
    }

    // Both Chinese variants keep the shortcut text exactly as given. An unparseable version and a
    // status with no translation are fed in to show how untranslated input is handled.
    void chineseMenus()
    {
        auto state = idle();
        state.version = QStringLiteral("not-a-version");
        state.statusMessage = QStringLiteral("Some text without a translation");
        state.language = AppLanguage::simplifiedChinese;
        const auto simplified = trayMenuItems(state);
        QCOMPARE(find(simplified, TrayAction::toggleListening)->label, QStringLiteral("开始监听"));
        QCOMPARE(find(simplified, TrayAction::generateAnswer)->label, QStringLiteral("生成回答 (⌃⌥Space)"));
        QCOMPARE(find(simplified, TrayAction::toggleOverlay)->label, QStringLiteral("显示／隐藏悬浮窗 (⌥H)"));
        QCOMPARE(find(simplified, TrayAction::quit)->label, QStringLiteral("退出 Cuewright"));

        state.language = AppLanguage::traditionalChinese;
        const auto traditional = trayMenuItems(state);
        QCOMPARE(find(traditional, TrayAction::toggleListening)->label, QStringLiteral("開始監聽"));
        QCOMPARE(find(traditional, TrayAction::openHistory)->label, QStringLiteral("歷史記錄…"));
        QCOMPARE(find(traditional, TrayAction::openSettings)->label, QStringLiteral("設置…"));
        // Untranslated status passes through; the unknown-version line is never converted.
        QCOMPARE(traditional.first().label, QStringLiteral("Some text without a translation"));
        QCOMPARE(traditional.last().label, QStringLiteral("版本未知"));
    }

    // Enums go through int columns and are cast back in the test. Only seven of the nine kind and
    // language pairs are listed.
    void updateEntryFollowsTheLanguage_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("label");
        const auto en = int(AppLanguage::english);
        const auto hans = int(AppLanguage::simplifiedChinese);
        const auto hant = int(AppLanguage::traditionalChinese);
        const auto check = int(TrayUpdateEntry::check);
        const auto download = int(TrayUpdateEntry::download);
        const auto restart = int(TrayUpdateEntry::restart);
        QTest::newRow("check, English") << check << en << "Check for Updates…";
        QTest::newRow("check, Simplified") << check << hans << "检查更新…";
        QTest::newRow("check, Traditional") << check << hant << "檢查更新…";
        QTest::newRow("download, English") << download << en << "Download New Version";
        QTest::newRow("download, Simplified") << download << hans << "下载新版本";
        QTest::newRow("restart, English") << restart << en << "Restart and Update";
        QTest::newRow("restart, Traditional") << restart << hant << "重啓並更新";
    }

    // updateEnabled is forced false, so the entry must be disabled whatever its kind. Any of the
    // three kinds makes the entry appear, unlike the default state in englishMenuInOrder.
    void updateEntryFollowsTheLanguage()
    {
        QFETCH(int, entry);
        QFETCH(int, language);
        auto state = idle();
        state.update = TrayUpdateEntry(entry);
        state.updateEnabled = false;
        state.language = AppLanguage(language);
        const auto items = trayMenuItems(state);
        const auto* update = find(items, TrayAction::checkForUpdates);
        QVERIFY(update);
        QTEST(update->label, "label");
        QVERIFY(!update->enabled);
        // It sits between Settings and Quit.
        QCOMPARE(items.indexOf(*update) + 1, items.indexOf(*find(items, TrayAction::quit)));
    }

    // Without an update the tooltip is the bare name in every language. Both Chinese variants
    // share one string when an update is available.
    void toolTipNamesAnAvailableUpdate()
    {
        QCOMPARE(trayToolTip(false, AppLanguage::english), QStringLiteral("Cuewright"));
        QCOMPARE(trayToolTip(true, AppLanguage::english), QStringLiteral("Cuewright — update available"));
        QCOMPARE(trayToolTip(true, AppLanguage::simplifiedChinese), QStringLiteral("Cuewright，有可用更新"));
        QCOMPARE(trayToolTip(true, AppLanguage::traditionalChinese), QStringLiteral("Cuewright，有可用更新"));
        QCOMPARE(trayToolTip(false, AppLanguage::simplifiedChinese), QStringLiteral("Cuewright"));
    }

    // versionLine takes no language, so an empty version gives the same fixed unknown-version text
    // that chineseMenus expects even in an English menu.
    void versionLines()
    {
        QCOMPARE(versionLine(QStringLiteral("0.1.0")), QStringLiteral("v0.1.0"));
        QCOMPARE(versionLine(QString()), QStringLiteral("版本未知"));
    }
};

// Runs with a QCoreApplication only, so the menu model is tested as plain data without any widget
// or tray icon.
QTEST_GUILESS_MAIN(TrayMenuModelTest)
#include "tst_traymenumodel.moc"
