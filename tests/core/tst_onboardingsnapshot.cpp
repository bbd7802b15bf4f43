/*
 * Checks how OnboardingSetupSnapshot turns settings, onboarding state and an inventory into
 * capability statuses, resource lines, background-only transfers and flags. The inventory records
 * what is installed, queued, downloading, failed or loaded. It also checks how
 * OnboardingRecommendation chooses a setup and applies it to settings. Table rows carry a
 * Configure callback that edits a default Setup; each test body fixes some fields before calling
 * it, so a row states only what differs. Further cases call the OnboardingCapability status
 * helpers and byteCountText directly, and check the size totals and labels a snapshot reports.
 */
#include "core/OnboardingCapabilityStatus.h"
#include "core/OnboardingRecommendation.h"
#include "core/ByteCountText.h"
#include "core/OnboardingSetupSnapshot.h"

#include <QTest>

#include <functional>

using namespace cw;
using S = OnboardingCapabilityStatus;
using Feature = OnboardingSetupSnapshot::Feature;
using Resource = OnboardingSetupSnapshot::Resource;
using K = LocalModelKind;

namespace {

// Groups the three inputs that both the snapshot and the recommendation take, so one row callback
// can edit any of them.
struct Setup {
    AppSettings settings;
    OnboardingState state;
    OnboardingSetupInventory inventory;
};
using Configure = std::function<void(Setup&)>;

// Returns the expected size of a kind's downloads: unknown if any one file lacks a byte count,
// otherwise estimatedDownloadBytes. The size checks compare against this instead of fixed numbers.
std::optional<qint64> sizeOf(LocalModelKind kind)
{
    for (const ModelDownload& download : downloads(kind))
        if (!download.knownByteCount())
            return std::nullopt;
    return estimatedDownloadBytes(kind);
}

// The three capabilities as "status/enabled" words, for compact rows.
QStringList capabilities(const OnboardingSetupSnapshot& snapshot)
{
    QStringList words;
    for (const auto& capability : snapshot.capabilities)
        words << OnboardingCapability::title(capability.status, AppLanguage::english) + (capability.enabled ? "" : " (disabled)");
    return words;
}

QString describe(const Resource& resource)
{
    // Yields lines such as "BGE-M3: Not downloaded", the form used in the resources column.
    return resource.name + ": " + OnboardingCapability::title(resource.status, AppLanguage::english);
}

QStringList resources(const OnboardingSetupSnapshot& snapshot)
{
    QStringList lines;
    for (const auto& resource : snapshot.resources)
        lines << describe(resource);
    return lines;
}

} // namespace

// The callback column is stored in QVariant, so std::function<void(Setup&)> needs a registered
// metatype.
Q_DECLARE_METATYPE(Configure)

class TestOnboardingSnapshot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void snapshots_data()
    {
        QTest::addColumn<Configure>("configure");
        QTest::addColumn<QStringList>("capabilities"); // speech, knowledge, proactive
        QTest::addColumn<QStringList>("resources");
        // Lists transfers that run or wait for a kind the current choices do not use. They appear
        // by title only, with no status, and not as resources.
        QTest::addColumn<QStringList>("backgroundOnly");
        QTest::addColumn<bool>("needsDownload");
        QTest::addColumn<bool>("activeTransfers");
        QTest::addColumn<bool>("needsRuviLoad");

        // The defaults pick the zipformer engine and leave knowledge off. The runtime is
        // unsupported here, so the speech model is the only resource, and it makes needsDownload
        // true.
        QTest::newRow("defaults on Linux: nothing installed, runtime unsupported")
            << Configure([](Setup&) {})
            << QStringList{"Not downloaded", "Not enabled (disabled)", "Unavailable"}
            << QStringList{"Zipformer + VAD: Not downloaded"} << QStringList{} << true << false << false;
        // Preferring typing disables speech and proactive, even with the runtime installable.
        // Knowledge is on because it is wanted with a local embedding service, so only its model
        // is listed.
        QTest::newRow("typing: speech and proactive off, knowledge follows the choice")
            << Configure([](Setup& s) {
                   s.state.prefersTyping = true;
                   s.state.wantsKnowledge = true;
                   s.settings.embeddingService = EmbeddingService::local;
                   s.inventory.ruviState = RuviRuntimeStatus::notInstalled;
               })
            << QStringList{"Not enabled (disabled)", "Not downloaded", "Not enabled (disabled)"}
            << QStringList{"BGE-M3: Not downloaded"} << QStringList{} << true << false << false;
        // An installed model whose runtime is loading reads Verifying and needs no download.
        // Turning suggestions off disables proactive.
        QTest::newRow("zipformer installed, loading")
            << Configure([](Setup& s) {
                   s.inventory.installed = {K::terminologySpeech};
                   s.inventory.speechRuntime = CapabilityRuntimeState::loading;
                   s.settings.automaticSuggestions = false;
               })
            << QStringList{"Verifying", "Not enabled (disabled)", "Not enabled (disabled)"} << QStringList{}
            << QStringList{} << false << false << false;
        // A recorded failure for a kind that is installed and loaded is ignored: the ready runtime
        // wins.
        QTest::newRow("zipformer installed, loaded")
            << Configure([](Setup& s) {
                   s.inventory.installed = {K::terminologySpeech};
                   s.inventory.speechRuntime = CapabilityRuntimeState::ready;
                   s.inventory.failedDownloads = {K::terminologySpeech}; // an old failure no longer counts
               })
            << QStringList{"Ready", "Not enabled (disabled)", "Unavailable"} << QStringList{} << QStringList{} << false
            << false << false;
        // A queued engine reads Queued, counts as an active transfer, and clears needsDownload
        // even though nothing is installed.
        QTest::newRow("paraformer queued, failed load of another")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::paraformer;
                   s.inventory.queued = {K::streamingSpeech};
               })
            << QStringList{"Queued", "Not enabled (disabled)", "Unavailable"}
            << QStringList{"Paraformer + VAD: Queued"} << QStringList{} << false << true << false;
        // Knowledge is not wanted, so the downloading embedding model and the queued paraformer,
        // which is not the chosen engine, are background-only. The queued zipformer is the chosen
        // engine and stays a resource.
        QTest::newRow("embedding downloading while knowledge declined")
            << Configure([](Setup& s) {
                   s.settings.embeddingService = EmbeddingService::local;
                   s.inventory.downloading = K::embedding;
                   s.inventory.queued = {K::streamingSpeech, K::terminologySpeech};
               })
            << QStringList{"Queued", "Not enabled (disabled)", "Unavailable"}
            << QStringList{"Zipformer + VAD: Queued"}
            << QStringList{"BGE-M3 · Q8", "Paraformer-zh-streaming + Silero VAD"} << false << true << false;
        // A failed download of a wanted kind reads Download failed and keeps needsDownload true.
        // The installed zipformer, with no runtime state set, reads Installed.
        QTest::newRow("embedding failed download")
            << Configure([](Setup& s) {
                   s.settings.embeddingService = EmbeddingService::local;
                   s.state.wantsKnowledge = true;
                   s.inventory.failedDownloads = {K::embedding};
                   s.inventory.installed = {K::terminologySpeech};
               })
            << QStringList{"Installed", "Download failed", "Unavailable"} << QStringList{"BGE-M3: Download failed"}
            << QStringList{} << true << false << false;
        // The embedding service is left at its default, so knowledge relies on the configured
        // cloud key. It reads Unverified and adds no resource.
        QTest::newRow("cloud embeddings with and without key")
            << Configure([](Setup& s) {
                   s.state.wantsKnowledge = true;
                   s.inventory.installed = {K::terminologySpeech};
                   s.inventory.cloudKeyConfigured = true;
               })
            << QStringList{"Installed", "Unverified", "Unavailable"} << QStringList{} << QStringList{} << false << false
            << false;
        // Choosing the system transcriber where it is not available gives Unavailable and nothing
        // to download.
        QTest::newRow("apple on Linux: unavailable, no resource")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::apple;
                   s.inventory.appleChecked = true;
               })
            << QStringList{"Unavailable", "Not enabled (disabled)", "Unavailable"} << QStringList{} << QStringList{}
            << false << false << false;
        // The transcriber is available and checked but not installed, so its asset is listed as a
        // download.
        QTest::newRow("apple available, checked, not installed")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::apple;
                   s.inventory.appleAvailable = true;
                   s.inventory.appleChecked = true;
               })
            << QStringList{"Not downloaded", "Not enabled (disabled)", "Unavailable"}
            << QStringList{"Apple · Mandarin: Not downloaded"} << QStringList{} << true << false << false;
        // A failed asset download is shown both on the capability and on its resource line.
        QTest::newRow("apple download failed")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::apple;
                   s.inventory.appleAvailable = true;
                   s.inventory.appleChecked = true;
                   s.inventory.appleFailed = true;
               })
            << QStringList{"Download failed", "Not enabled (disabled)", "Unavailable"}
            << QStringList{"Apple · Mandarin: Download failed"} << QStringList{} << true << false << false;
        // A reported failure does not override unavailability: no resource and no download.
        QTest::newRow("apple failure reported where the system has none")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::apple;
                   s.inventory.appleChecked = true;
                   s.inventory.appleFailed = true;
               })
            << QStringList{"Unavailable", "Not enabled (disabled)", "Unavailable"} << QStringList{} << QStringList{}
            << false << false << false;
        // A runtime failure of an installed transcriber reads Load failed before availability is
        // taken into account.
        QTest::newRow("apple installed but the runtime failed, even where unavailable")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::apple;
                   s.inventory.appleChecked = true;
                   s.inventory.appleInstalled = true;
                   s.inventory.speechRuntime = CapabilityRuntimeState::failed;
               })
            << QStringList{"Load failed", "Not enabled (disabled)", "Unavailable"} << QStringList{} << QStringList{}
            << false << false << false;
        // appleBusy counts as an active transfer. Another engine is chosen, so it shows as the
        // background-only "Apple Speech".
        QTest::newRow("apple busy while another engine is chosen")
            << Configure([](Setup& s) {
                   s.inventory.appleBusy = true;
                   s.inventory.installed = {K::terminologySpeech};
               })
            << QStringList{"Installed", "Not enabled (disabled)", "Unavailable"} << QStringList{}
            << QStringList{"Apple Speech"} << false << true << false;
        // Cloud speech without a key reads Setup needed, and proactive follows with Setup needed
        // instead of listing a runtime download.
        QTest::newRow("openAI with automatic suggestions, no key")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::openAI;
                   s.inventory.ruviState = RuviRuntimeStatus::notInstalled;
               })
            << QStringList{"Setup needed", "Not enabled (disabled)", "Setup needed"} << QStringList{} << QStringList{}
            << false << false << false;
        // A failed cloud speech runtime turns both speech and proactive to Needs attention.
        QTest::newRow("openAI speech failed")
            << Configure([](Setup& s) {
                   s.settings.listeningService = ListeningService::openAI;
                   s.inventory.speechRuntime = CapabilityRuntimeState::failed;
               })
            << QStringList{"Needs attention", "Not enabled (disabled)", "Needs attention"} << QStringList{}
            << QStringList{} << false << false << false;
        // The runtime is listed as a download, yet needsDownload stays false: only model downloads
        // count toward it, whatever ruviDownloadBytes is.
        QTest::newRow("ruvi not installed where supported")
            << Configure([](Setup& s) {
                   s.inventory.installed = {K::terminologySpeech};
                   s.inventory.ruviState = RuviRuntimeStatus::notInstalled;
                   s.inventory.ruviDownloadBytes = 5'000'000;
               })
            << QStringList{"Installed", "Not enabled (disabled)", "Not downloaded"}
            << QStringList{"Ruvi + runtime: Not downloaded"} << QStringList{} << false << false << false;
        // An installed runtime in the failed state reads Load failed and sets needsRuviLoad, with
        // no resource line.
        QTest::newRow("ruvi installed, to be loaded")
            << Configure([](Setup& s) {
                   s.inventory.installed = {K::terminologySpeech};
                   s.inventory.ruviState = RuviRuntimeStatus::failed;
                   s.inventory.ruviInstalled = true;
               })
            << QStringList{"Installed", "Not enabled (disabled)", "Load failed"} << QStringList{} << QStringList{}
            << false << false << true;
        // The same failed state without ruviInstalled reads as a failed download and lists the
        // runtime as a resource.
        QTest::newRow("ruvi failed download")
            << Configure([](Setup& s) {
                   s.inventory.installed = {K::terminologySpeech};
                   s.inventory.ruviState = RuviRuntimeStatus::failed;
               })
            << QStringList{"Installed", "Not enabled (disabled)", "Download failed"}
            << QStringList{"Ruvi + runtime: Download failed"} << QStringList{} << false << false << false;
        // With suggestions off proactive is disabled, and the installing runtime becomes the
        // background-only transfer "Ruvi" that keeps activeTransfers true.
        QTest::newRow("ruvi installing while automatic suggestions are off")
            << Configure([](Setup& s) {
                   s.inventory.installed = {K::terminologySpeech};
                   s.settings.automaticSuggestions = false;
                   s.inventory.ruviState = RuviRuntimeStatus::installing;
               })
            << QStringList{"Installed", "Not enabled (disabled)", "Not enabled (disabled)"} << QStringList{}
            << QStringList{"Ruvi"} << false << true << false;
    }

    void snapshots()
    {
        QFETCH(Configure, configure);
        QFETCH(QStringList, capabilities);
        QFETCH(QStringList, resources);
        QFETCH(QStringList, backgroundOnly);
        QFETCH(bool, needsDownload);
        QFETCH(bool, activeTransfers);
        QFETCH(bool, needsRuviLoad);

        Setup setup;
        // English titles and a reviewed local setup are set before the row callback runs, so a row
        // can still override them.
        setup.settings.language = AppLanguage::english;
        setup.state.localSetupReviewed = true;
        configure(setup);
        const OnboardingSetupSnapshot snapshot(setup.settings, setup.state, setup.inventory);
        QCOMPARE(::capabilities(snapshot), capabilities);
        QCOMPARE(::resources(snapshot), resources);
        QCOMPARE(snapshot.backgroundOnly, backgroundOnly);
        QCOMPARE(snapshot.needsDownload(), needsDownload);
        QCOMPARE(snapshot.hasActiveTransfers(), activeTransfers);
        QCOMPARE(snapshot.needsRuviLoad, needsRuviLoad);
        // operator[] returns the capability whose id is the feature asked for.
        QCOMPARE(snapshot[Feature::speech].id, Feature::speech);
        QCOMPARE(snapshot[Feature::proactive].id, Feature::proactive);
    }

    void unavailableFeaturesAndSizes()
    {
        AppSettings settings;
        settings.embeddingService = EmbeddingService::local;
        // Chinese is set so the runtime's resource name and size label come back in Chinese.
        settings.language = AppLanguage::simplifiedChinese;
        OnboardingState state;
        state.wantsKnowledge = true;
        OnboardingSetupInventory inventory;
        inventory.ruviState = RuviRuntimeStatus::notInstalled;
        OnboardingSetupSnapshot snapshot(settings, state, inventory);
        // Nothing is installed, so all three features are unavailable and all three resources are
        // listed: the speech model, the embedding model and the runtime.
        QCOMPARE(snapshot.unavailableFeatures(), (QList<Feature>{Feature::speech, Feature::knowledge, Feature::proactive}));
        QCOMPARE(snapshot.resources.size(), 3);
        QCOMPARE(snapshot.resources[0].kind, Resource::Kind(K::terminologySpeech));
        QCOMPARE(snapshot.resources[0].bytes, sizeOf(K::terminologySpeech));
        QCOMPARE(snapshot.resources[1].bytes, sizeOf(K::embedding));
        QCOMPARE(snapshot.resources[2].name, QString("Ruvi 与运行环境"));
        // The runtime's resource has no byte count, so its label reads "size unknown" in each
        // language.
        QCOMPARE(snapshot.resources[2].sizeLabel(AppLanguage::simplifiedChinese), QString("大小未知"));
        QCOMPARE(snapshot.resources[2].sizeLabel(AppLanguage::english), QString("Size unknown"));
        // The runtime's resource is always one unknown size. Each model adds one more only when a
        // file lacks a byte count; !optional converts to 0 or 1.
        QCOMPARE(snapshot.unknownSizeCount(), 1 + !sizeOf(K::terminologySpeech) + !sizeOf(K::embedding));
        // knownBytes sums only the known sizes, with each unknown size counting as 0.
        QCOMPARE(snapshot.knownBytes(), sizeOf(K::terminologySpeech).value_or(0) + sizeOf(K::embedding).value_or(0));
        // The runtime's resource is shown, but the starter cannot start it.
        QVERIFY(!snapshot.resources[2].needsStart());

        // Installed and ready capabilities are available; off ones are not counted.
        inventory.ruviState = RuviRuntimeStatus::ready;
        inventory.ruviInstalled = true;
        // Both models are installed, knowledge is loaded and the runtime is ready, which leaves no
        // feature unavailable and no resource.
        inventory.installed = {K::terminologySpeech, K::embedding};
        inventory.knowledgeRuntime = CapabilityRuntimeState::ready;
        QCOMPARE(OnboardingSetupSnapshot(settings, state, inventory).unavailableFeatures(), QList<Feature>{});
        QCOMPARE(OnboardingSetupSnapshot(settings, state, inventory).resources.size(), 0);

        // On Linux the runtime is unsupported: the capability says so and nothing is to download.
        inventory.ruviState = RuviRuntimeStatus::unsupported;
        // Every other input is unchanged, so proactive is the only unavailable feature and the
        // runtime is not a download.
        const OnboardingSetupSnapshot linux(settings, state, inventory);
        QCOMPARE(linux[Feature::proactive].status, S::unavailable);
        QCOMPARE(linux.unavailableFeatures(), QList<Feature>{Feature::proactive});
        QVERIFY(!linux.needsDownload());
    }

    void sizeLabels()
    {
        // The initializer fills kind, name, bytes and status in that order.
        Resource resource{K::embedding, "x", 1'234'567, S::download};
        // Units are decimal: 1'234'567 bytes is 1.23 MB, three significant digits.
        QCOMPARE(resource.sizeLabel(AppLanguage::english), QString("1.23 MB"));
        resource.bytes = 999;
        // The label is the same in Chinese; below 1000 bytes the count is printed whole.
        QCOMPARE(resource.sizeLabel(AppLanguage::simplifiedChinese), QString("999 B"));
    }

    // Every size in the windows reads in one form, whatever its magnitude.
    void byteCounts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("bytes") << qint64(999) << "999 B";
        // 12'564 bytes is 12.564 KB, rounded to three significant digits: 12.6 KB.
        QTest::newRow("kilobytes") << qint64(12'564) << "12.6 KB";
        // 999'999 bytes would round to 1000 KB, which has four digits, so it moves up to 1.00 MB.
        QTest::newRow("rounds up into the next unit") << qint64(999'999) << "1.00 MB";
        QTest::newRow("megabytes, two places") << qint64(2'350'000) << "2.35 MB";
        // 634'553'760 bytes is 634.55 MB, so three significant digits leave no decimals.
        QTest::newRow("megabytes, none") << qint64(634'553'760) << "635 MB";
        QTest::newRow("gigabytes") << qint64(2'500'000'000) << "2.50 GB";
        // Negative counts are printed as zero, not with a minus sign.
        QTest::newRow("negative is nothing") << qint64(-5) << "0 B";
    }
    void byteCounts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(byteCountText(bytes), expected);
    }

    void directStatuses()
    {
        using namespace OnboardingCapability;
        const QSet<K> installed{K::embedding};
        const QSet<K> failed{K::embedding, K::streamingSpeech};
        // The arguments are the kind, the one downloading kind, the queued kinds, the installed
        // kinds and the failed kinds. Precedence is downloading, then queued, then installed, then
        // failed, then download.
        QCOMPARE(local(K::embedding, K::embedding, {}, installed, failed), S::downloading);
        QCOMPARE(local(K::terminologySpeech, std::nullopt, {K::terminologySpeech}, installed, failed), S::queued);
        // The embedding kind is both installed and failed, and installed wins.
        QCOMPARE(local(K::embedding, std::nullopt, {}, installed, failed), S::installed);
        QCOMPARE(local(K::streamingSpeech, std::nullopt, {}, installed, failed), S::downloadFailed);
        QCOMPARE(local(K::terminologySpeech, std::nullopt, {}, installed, failed), S::download);
        // With the first flag false the result is unavailable, even with the other three true.
        QCOMPARE(apple(false, true, true, true), S::unavailable);
        QCOMPARE(apple(true, false, true, false), S::downloading);
        QCOMPARE(apple(true, true, false, false), S::verify);
        QCOMPARE(apple(true, true, false, true), S::ready);
        QCOMPARE(apple(true, false, false, true), S::download);
        // The runtime states map directly: loading reads verifying, and failed reads attention.
        QCOMPARE(ruvi(RuviRuntimeStatus::unsupported), S::unavailable);
        QCOMPARE(ruvi(RuviRuntimeStatus::loading), S::verifying);
        QCOMPARE(ruvi(RuviRuntimeStatus::failed), S::attention);
        QCOMPARE(title(S::queued, AppLanguage::simplifiedChinese), QString("等待下载"));
        QCOMPARE(helpText(S::verify, AppLanguage::english),
                 QString("Installed resources or saved settings still need runtime verification."));
        // For ready, the help text is the same as the title.
        QCOMPARE(helpText(S::ready, AppLanguage::english), QString("Ready"));
        QCOMPARE(icon(S::ready), QString("checkmark.circle.fill"));
        // isGood accepts installed but not verify, even though verify also follows an
        // installation.
        QVERIFY(isGood(S::installed) && !isGood(S::verify));
    }

    void recommendations_data()
    {
        QTest::addColumn<Configure>("configure");
        QTest::addColumn<bool>("appleAvailable");
        // The runtime state and the expected engine are passed as ints and converted back in the
        // test body.
        QTest::addColumn<int>("ruvi");
        QTest::addColumn<int>("speech");
        QTest::addColumn<bool>("wantsKnowledge");
        QTest::addColumn<bool>("recommendsKib");

        const int unsupported = int(RuviRuntimeStatus::unsupported);
        const int notInstalled = int(RuviRuntimeStatus::notInstalled);
        using L = ListeningService;
        // A new install with an installable runtime recommends zipformer, knowledge and Kib.
        QTest::newRow("new install") << Configure([](Setup&) {}) << false << notInstalled << int(L::zipformer) << true << true;
        // The same install with an unsupported runtime turns Kib off.
        QTest::newRow("new install on Linux") << Configure([](Setup&) {}) << false << unsupported << int(L::zipformer) << true
                                              << false;
        // With no system transcriber available, a single-language scenario falls back to
        // zipformer.
        QTest::newRow("one language without the transcriber")
            << Configure([](Setup& s) { s.state.speechScenario = OnboardingSpeechScenario::singleLanguage; }) << false
            << notInstalled << int(L::zipformer) << true << true;
        // With the system transcriber available, a single-language scenario picks it, and Kib is
        // off because the runtime is unsupported.
        QTest::newRow("one language with the transcriber")
            << Configure([](Setup& s) { s.state.speechScenario = OnboardingSpeechScenario::singleLanguage; }) << true
            << unsupported << int(L::apple) << true << false;
        // A multilingual meeting picks cloud speech and still recommends Kib, although the runtime
        // is unsupported.
        QTest::newRow("more languages, runtime unsupported")
            << Configure([](Setup& s) { s.state.speechScenario = OnboardingSpeechScenario::multilingualMeeting; }) << false
            << unsupported << int(L::openAI) << true << true;
        // Once reviewed, the recommendation reports the stored wantsKnowledge.
        QTest::newRow("reviewed: stored wish") << Configure([](Setup& s) {
            s.state.localSetupReviewed = true;
            s.state.wantsKnowledge = false;
        }) << false << notInstalled << int(L::zipformer) << false << true;
        // localSetupReviewed is optional, and unset is treated as reviewed.
        QTest::newRow("absent reviewed behaves like true") << Configure([](Setup& s) {
            s.state.localSetupReviewed = std::nullopt;
            s.state.wantsKnowledge = true;
        }) << false << notInstalled << int(L::zipformer) << true << true;
        // A set knowledgeRequested decides over wantsKnowledge.
        QTest::newRow("explicit choice wins") << Configure([](Setup& s) {
            s.state.knowledgeRequested = false;
            s.state.wantsKnowledge = true;
        }) << false << notInstalled << int(L::zipformer) << false << true;
        // Preferring typing keeps zipformer and knowledge but drops Kib.
        QTest::newRow("typing") << Configure([](Setup& s) { s.state.prefersTyping = true; }) << false << notInstalled
                                << int(L::zipformer) << true << false;
    }

    void recommendations()
    {
        QFETCH(Configure, configure);
        QFETCH(bool, appleAvailable);
        QFETCH(int, ruvi);
        QFETCH(int, speech);
        QFETCH(bool, wantsKnowledge);
        QFETCH(bool, recommendsKib);
        Setup setup;
        // A non-default scenario is set before the callback so the recommendation is shown to copy
        // the settings' scenario.
        setup.settings.scenario = ScenarioProfile::defense;
        configure(setup);
        const auto recommendation = OnboardingRecommendation::current(setup.settings, setup.state, appleAvailable,
                                                                      RuviRuntimeStatus(ruvi));
        QCOMPARE(int(recommendation.speech), speech);
        QCOMPARE(recommendation.wantsKnowledge, wantsKnowledge);
        QCOMPARE(recommendation.recommendsKib(), recommendsKib);
        QCOMPARE(recommendation.scenario, ScenarioProfile::defense);
        QCOMPARE(recommendation.speechScenario, OnboardingRecommendation::selectedScenario(setup.state));
    }

    void applyingToSettings()
    {
        AppSettings settings;
        settings.listeningService = ListeningService::paraformer;
        settings.liveSpeechLanguage = LiveSpeechLanguage::chinese;
        settings.automaticSuggestions = true;
        settings.embeddingService = EmbeddingService::openAI;
        settings.reasoningModel = "keep-me";

        OnboardingRecommendation typing{ScenarioProfile::interview, true, ListeningService::openAI, false,
                                        OnboardingSpeechScenario::multilingualMeeting, true};
        AppSettings expected = settings;
        expected.embeddingService = EmbeddingService::local;
        // This recommendation prefers typing and wants knowledge, so applying it switches only the
        // embedding service to local. The speech engine, language and suggestions stay as they
        // were.
        QCOMPARE(typing.applying(settings), expected);
        typing.wantsKnowledge = false;
        // Without the knowledge wish, a typing recommendation returns the settings unchanged.
        QCOMPARE(typing.applying(settings), settings);

        OnboardingRecommendation meeting{ScenarioProfile::interview, false, ListeningService::openAI, false,
                                         OnboardingSpeechScenario::multilingualMeeting, false};
        AppSettings applied = meeting.applying(settings);
        QCOMPARE(applied.listeningService, ListeningService::openAI);
        // Applying a multilingual meeting sets the recommended engine and removes the language
        // restriction.
        QCOMPARE(applied.liveSpeechLanguage, LiveSpeechLanguage::unrestricted);
        QVERIFY(applied.automaticSuggestions);
        QCOMPARE(applied.embeddingService, EmbeddingService::openAI); // declining never switches back
        // Settings the recommendation does not cover, such as the reasoning model, are kept.
        QCOMPARE(applied.reasoningModel, QString("keep-me"));

        settings.embeddingService = EmbeddingService::local;
        OnboardingRecommendation local{ScenarioProfile::interview, false, ListeningService::zipformer, false,
                                       OnboardingSpeechScenario::mixedInterview, false};
        // The settings now use a local embedding service, so this case checks whether applying
        // keeps it when knowledge is declined.
        applied = local.applying(settings);
        QCOMPARE(applied.listeningService, ListeningService::zipformer);
        // The mixed-interview scenario leaves the chosen language alone, while automatic
        // suggestions end up off.
        QCOMPARE(applied.liveSpeechLanguage, LiveSpeechLanguage::chinese);
        QVERIFY(!applied.automaticSuggestions);
        QCOMPARE(applied.embeddingService, EmbeddingService::local);

        OnboardingState state;
        state.wantsKnowledge = false;
        // matches compares both the settings and the state's knowledge wish. The applied settings
        // match only while wantsKnowledge agrees with the recommendation, and the unapplied
        // paraformer settings do not match.
        QVERIFY(local.matches(applied, state));
        QVERIFY(!local.matches(settings, state));
        state.wantsKnowledge = true;
        QVERIFY(!local.matches(applied, state));
    }
};

QTEST_GUILESS_MAIN(TestOnboardingSnapshot)
#include "tst_onboardingsnapshot.moc"
