/*
 * Tests AppleSpeechManager, which checks whether the on-device speech asset for a language is
 * installed and downloads it on request. The published state it keeps is message, busy, installed,
 * checkedLanguage and failedLanguage. Most tests give it a ScriptedOnDeviceSpeech that records
 * each platform call as a string, can be set to throw, and holds downloads or asset checks behind
 * Gates that the test opens in a chosen order. The default-constructed manager uses this system's
 * own speech layer, which on Linux reports the platform requirement. Tests that start work either
 * wait with QTRY or QCoro::waitFor before asserting, because results arrive through coroutines.
 */
#include "stores/AppleSpeechManager.h"

#include "core/SidekinError.h"
#include "providers/AppleSpeechSupport.h"
#include "support/ScriptedOnDeviceSpeech.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace cw;
using cw::test::Gate;
using cw::test::ScriptedOnDeviceSpeech;

namespace {

constexpr auto chinese = AppleSpeechLanguage::chinese;
constexpr auto english = AppleSpeechLanguage::english;

// QStringList::filter matches substrings, so only "download …" entries count. For example,
// {"reserve en_US", "download en_US"} gives 1.
int downloads(const ScriptedOnDeviceSpeech& speech)
{
    return int(speech.calls.filter(QStringLiteral("download ")).size());
}

} // namespace

class AppleSpeechManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void linuxNamesTheRequirement()
    {
        AppleSpeechManager manager; // this system's speech layer: none on Linux
        // refresh is a coroutine; waitFor runs the event loop until it has published its result.
        QCoro::waitFor(manager.refresh(english));
        QVERIFY(!manager.installed());
        QCOMPARE(manager.checkedLanguage(), english);
        QCOMPARE(manager.message(), AppleSpeechSupport::requirementMessage);

        QSignalSpy messages(&manager, &AppleSpeechManager::messageChanged);
        manager.install(chinese);
        QTRY_VERIFY(!manager.busy());
        // The first message published is still the downloading text: install goes busy before it
        // learns the download cannot run.
        QCOMPARE(messages.first().first().toString(), AppleSpeechManager::downloadingMessage);
        // No network can fix a missing transcriber: the download says why it cannot run.
        QCOMPARE(manager.message(), AppleSpeechSupport::requirementMessage);
        QCOMPARE(manager.failedLanguage(), chinese);
        QVERIFY(manager.downloadFailed());
        // checkedLanguage moves to the install's language only after the attempt, hence the QTRY.
        QTRY_COMPARE(manager.checkedLanguage(), chinese);
        QVERIFY(!manager.installed());
        QCoro::waitFor(manager.shutdown());
    }

    // While a download is held, further install calls are dropped, even for another language. That
    // is why busy changes once and the script shows a single reserve and download.
    void downloadsOnce()
    {
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        speech->downloadGate = Gate();
        AppleSpeechManager manager(speech);
        QSignalSpy busy(&manager, &AppleSpeechManager::busyChanged);
        manager.install(english);
        manager.install(english);
        manager.install(chinese);
        QVERIFY(manager.busy());
        QCOMPARE(manager.message(), AppleSpeechManager::downloadingMessage);
        QCOMPARE(busy.size(), 1);
        QCOMPARE(downloads(*speech), 1);
        // A reservation is asked for before the download starts.
        QCOMPARE(speech->calls, (QStringList{"reserve en_US", "download en_US"}));

        speech->downloadGate->open();
        QTRY_COMPARE(manager.checkedLanguage(), english);
        QVERIFY(!manager.busy());
        QVERIFY(manager.installed());
        QCOMPARE(manager.message(), AppleSpeechManager::installedMessage);
        QCOMPARE(manager.failedLanguage(), std::nullopt);
        QCOMPARE(downloads(*speech), 1);
    }

    // Each row pairs an outcome with the message expected afterwards and whether it counts as a
    // failure. A cancel is reported but is not a failure.
    void downloadOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("failed");
        QTest::newRow("cancelled") << "cancel" << AppleSpeechManager::cancelledMessage << false;
        QTest::newRow("platform error") << "error" << AppleSpeechManager::failedMessage << true;
        QTest::newRow("reservation refused") << "reserve" << AppleSpeechManager::failedMessage << true;
        QTest::newRow("unsupported language") << "unsupported" << AppleSpeechSupport::requirementMessage << true;
    }

    void downloadOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QFETCH(bool, failed);
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        speech->downloadGate = Gate();
        // Each outcome sets one fault on the script. "unsupported" drops zh_CN from the supported
        // locales so the Chinese install has nothing to fetch.
        if (outcome == "error")
            speech->downloadError = std::make_exception_ptr(OnDeviceSpeechError("NSURLErrorDomain", -1009));
        else if (outcome == "reserve")
            speech->reserveError = std::make_exception_ptr(std::runtime_error("no reservation"));
        else if (outcome == "unsupported")
            speech->supportedLocales = {QStringLiteral("en_US")};
        AppleSpeechManager manager(speech);
        manager.install(chinese);
        // A cancel is issued while the download still waits on its gate; the other outcomes run by
        // opening the gate.
        if (outcome == "cancel")
            manager.cancel();
        else
            speech->downloadGate->open();
        QTRY_COMPARE(manager.checkedLanguage(), chinese);
        QCOMPARE(manager.message(), message);
        QCOMPARE(manager.downloadFailed(), failed);
        // failedLanguage names the language only when the outcome is a failure, and is empty after
        // a cancel.
        QCOMPARE(manager.failedLanguage(), failed ? std::optional(chinese) : std::nullopt);
        QVERIFY(!manager.busy());
        QVERIFY(!manager.installed());

        // A failure stays through re-checks until the next download.
        speech->downloadGate = std::nullopt;
        speech->downloadError = nullptr;
        speech->reserveError = nullptr;
        speech->supportedLocales = {QStringLiteral("zh_CN"), QStringLiteral("en_US")};
        QCoro::waitFor(manager.refresh(chinese));
        QCOMPARE(manager.downloadFailed(), failed);
        // The re-check keeps downloadFailed but reports the asset as not downloaded. Only a new
        // install clears the flag.
        QCOMPARE(manager.message(), AppleSpeechManager::notDownloadedMessage);
        manager.install(chinese);
        QTRY_VERIFY(manager.installed());
        QVERIFY(!manager.downloadFailed());
        QCOMPARE(manager.message(), AppleSpeechManager::installedMessage);
    }

    void onlyTheNewestRefreshPublishes_data()
    {
        QTest::addColumn<bool>("newestAnswersFirst");
        QTest::newRow("newest answers first") << true;
        QTest::newRow("oldest answers first") << false;
    }

    // Two refreshes overlap. Whichever answers first, only the later one, for English, may
    // publish, so checkedLanguageChanged fires once.
    void onlyTheNewestRefreshPublishes()
    {
        QFETCH(bool, newestAnswersFirst);
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        speech->installedLocales = {QStringLiteral("zh_CN")};
        AppleSpeechManager manager(speech);
        QSignalSpy checked(&manager, &AppleSpeechManager::checkedLanguageChanged);

        Gate older, newer;
        // Each Gate is copied into the script and later opened through the local, so a copy must
        // share its open state with the original.
        speech->assetGate = older;
        QCoro::Task<> first = manager.refresh(chinese);
        speech->assetGate = newer;
        QCoro::Task<> second = manager.refresh(english);
        (newestAnswersFirst ? newer : older).open();
        (newestAnswersFirst ? older : newer).open();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));

        QCOMPARE(checked.size(), 1);
        QCOMPARE(manager.checkedLanguage(), english);
        // Only zh_CN is installed, so the published English check reports not installed.
        QVERIFY(!manager.installed());
        QCOMPARE(manager.message(), AppleSpeechManager::notDownloadedMessage);
    }

    // A refresh during a download publishes installed and checkedLanguage for its own language. It
    // leaves the downloading message alone until the download ends.
    void refreshDuringADownloadLeavesTheStatusLine()
    {
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        speech->downloadGate = Gate();
        speech->installedLocales = {QStringLiteral("en_US")};
        AppleSpeechManager manager(speech);
        manager.install(chinese);
        QCoro::waitFor(manager.refresh(english));
        QVERIFY(manager.installed());
        QCOMPARE(manager.checkedLanguage(), english);
        QCOMPARE(manager.message(), AppleSpeechManager::downloadingMessage);
        speech->downloadGate->open();
        // After the download the install checks its own language, which takes over checkedLanguage
        // and sets the installed message.
        QTRY_COMPARE(manager.checkedLanguage(), chinese);
        QCOMPARE(manager.message(), AppleSpeechManager::installedMessage);
    }

    // Two identical refreshes give two notifications each: the signals fire on every assignment,
    // not only when the value changes.
    void everyAssignmentNotifies()
    {
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        AppleSpeechManager manager(speech);
        QSignalSpy messages(&manager, &AppleSpeechManager::messageChanged);
        QSignalSpy installed(&manager, &AppleSpeechManager::installedChanged);
        QCoro::waitFor(manager.refresh(chinese));
        QCoro::waitFor(manager.refresh(chinese));
        QCOMPARE(messages.size(), 2);
        QCOMPARE(installed.size(), 2);
    }

    void olderDownloadKeepsTheNewerHandle()
    {
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        speech->assetGate = Gate();
        AppleSpeechManager manager(speech);
        manager.install(chinese); // finishes its download at once, then waits in its check
        QTRY_VERIFY(!manager.busy());
        QCOMPARE(manager.message(), AppleSpeechManager::installedMessage);

        speech->downloadGate = Gate();
        manager.install(english); // a new download while the first still checks
        QVERIFY(manager.busy());
        speech->assetGate->open();
        // The first install's check finishes and publishes Chinese while the English download is
        // still held.
        QTRY_COMPARE(manager.checkedLanguage(), chinese);

        // The first task has ended; cancelling must still reach the running download.
        manager.cancel();
        QTRY_VERIFY(!manager.busy());
        QCOMPARE(manager.message(), AppleSpeechManager::cancelledMessage);
        // The cancelled English download still publishes its own check afterwards.
        QTRY_COMPARE(manager.checkedLanguage(), english);
    }

    // shutdown on an idle manager leaves the message untouched. With a held download, shutdown
    // cancels it and waits for it to end.
    void shutdownWaitsForTheDownload()
    {
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        AppleSpeechManager idle(speech);
        QCoro::waitFor(idle.shutdown());
        QCOMPARE(idle.message(), QString());

        speech->downloadGate = Gate();
        AppleSpeechManager manager(speech);
        manager.install(english);
        QCoro::waitFor(manager.shutdown());
        QVERIFY(!manager.busy());
        QCOMPARE(manager.message(), AppleSpeechManager::cancelledMessage);
        QCOMPARE(manager.checkedLanguage(), english);
        // A download ended by shutdown counts as cancelled, not failed.
        QVERIFY(!manager.downloadFailed());
    }
};

QTEST_GUILESS_MAIN(AppleSpeechManagerTest)
#include "tst_applespeechmanager.moc"
