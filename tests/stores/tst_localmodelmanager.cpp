/*
 * Tests LocalModelManager, which downloads and installs local model kinds one at a time from a
 * queue. It also runs a health check after each install, tracks the embedding verification,
 * removes models and sweeps leftovers on start-up. Most tests inject an installation and a checker
 * that wait on a ManualClock for 1000 ms and 500 ms, and can fail per kind through
 * m_installFailure and m_checkStage. proceed() then moves exactly one waiting step forward, and
 * settle() waits for the manager to go idle. Two tests serve files over HTTPS on loopback instead;
 * the last one runs the real download, install and inference program. init() gives every test a
 * fresh folder, clock and record of calls.
 */
#include "InferenceChild.h"
#include "core/L10n.h"
#include "core/LocalModelInstaller.h"
#include "core/SidekinError.h"
#include "stores/LocalModelManager.h"
#include "support/CancelledError.h"
#include "support/LocalModelFixtures.h"
#include "support/SystemError.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "support/TinyModels.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;
using namespace cw::test;

using Kind = LocalModelKind;
using Stage = LocalModelHealth::Stage;

// The manager is the state every model card and the setup guide show. Its jobs are held
// at chosen moments here (installation and check wait on a manual clock), so each test
// can cancel, queue or remove exactly where a user would.
class LocalModelManagerTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<ManualClock> m_clock;
    // The injected installation writes the files through installDirectly rather than downloading
    // from this catalogue's URL.
    SmallModels m_models = SmallModels::make(QUrl("https://127.0.0.1/"));
    // Kinds in the order the installation was called, so a test can see what actually started.
    QList<Kind> m_installCalls;
    QList<Kind> m_checkCalls;
    std::map<Kind, QString> m_installFailure; // "network" or "digest"
    // Health stage the fake checker reports for a kind; kinds left out report ready.
    std::map<Kind, Stage> m_checkStage;

    QString root() const { return m_dir->path() + "/Models"; }

    // Builds dependencies whose jobs only move when the test advances m_clock, so a cancel can
    // land in a chosen step.
    LocalModelManager::Dependencies dependencies()
    {
        LocalModelManager::Dependencies d;
        d.catalogue = m_models.catalogue;
        // The installation first waits 1000 ms on the clock. A false result means the token
        // cancelled the wait, which becomes CancelledError. A configured failure then throws:
        // "network" as a SystemError, "digest" as kModelVerificationFailed. Otherwise it writes
        // the model into root.
        d.installation = [this](Kind kind, QString root, CancelToken token) -> QCoro::Task<> {
            m_installCalls << kind;
            QCoro::Task<bool> waiting = m_clock->sleep(1000, token);
            if (!co_await std::move(waiting))
                throw CancelledError();
            const QString failure = m_installFailure.count(kind) ? m_installFailure[kind] : QString();
            if (failure == "network")
                throw SystemError("Connection refused");
            if (failure == "digest")
                throw SidekinError(kModelVerificationFailed);
            m_models.installDirectly(kind, root);
        };
        // The checker waits 500 ms and can be cancelled the same way. It reports the configured
        // stage with the runtime code "ok" only when the stage is ready.
        d.checker = [this](Kind kind, QString, CancelToken token) -> QCoro::Task<LocalModelHealth> {
            m_checkCalls << kind;
            QCoro::Task<bool> waiting = m_clock->sleep(500, token);
            if (!co_await std::move(waiting))
                throw CancelledError();
            const Stage stage = m_checkStage.count(kind) ? m_checkStage[kind] : Stage::ready;
            co_return LocalModelHealth{stage, m_clock->now(), "passed", stage == Stage::ready ? "ok" : "x"};
        };
        return d;
    }

    // Lets the job that is waiting on the clock go on.
    void proceed(qint64 ms)
    {
        // The test must wait until a job is actually sleeping. Advancing earlier would be spent
        // before anyone waits, and the job would then hang.
        QTRY_VERIFY(m_clock->pendingSleepers() > 0);
        m_clock->advance(ms);
        // Runs the resumed coroutine up to its next wait before the test looks at the state.
        QCoreApplication::processEvents();
    }

    static void settle(LocalModelManager& manager) { QTRY_VERIFY(!manager.isBusy()); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_clock = std::make_shared<ManualClock>();
        m_installCalls.clear();
        m_checkCalls.clear();
        m_installFailure.clear();
        m_checkStage.clear();
    }

    // The duplicate embedding is dropped, and a second enqueue of kinds already downloading or
    // queued adds nothing.
    void queueTakesEachKindOnce()
    {
        LocalModelManager manager(root(), dependencies());
        QVERIFY(manager.installed().isEmpty());
        manager.enqueue({Kind::embedding, Kind::streamingSpeech, Kind::embedding});
        QCOMPARE(manager.downloading(), std::optional(Kind::embedding));
        QCOMPARE(manager.queued(), QList<Kind>{Kind::streamingSpeech});
        QCOMPARE(manager.message(), QStringLiteral("Downloading local model…"));
        QCOMPARE(manager.messageKind(), std::optional(Kind::embedding));
        manager.enqueue({Kind::embedding, Kind::streamingSpeech});
        QCOMPARE(manager.queued(), QList<Kind>{Kind::streamingSpeech});

        // The steps follow the fakes: 1000 ms ends the installation and 500 ms ends its check.
        proceed(1000);  // embedding installed
        proceed(500);   // and verified
        QTRY_COMPARE(manager.downloading(), std::optional(Kind::streamingSpeech));
        QVERIFY(manager.installed().contains(Kind::embedding));
        QVERIFY(manager.embeddingVerification().isReady());
        proceed(1000);
        proceed(500);
        settle(manager);
        QCOMPARE(manager.installed(), (QSet<Kind>{Kind::embedding, Kind::streamingSpeech}));
        QCOMPARE(m_installCalls, (QList<Kind>{Kind::embedding, Kind::streamingSpeech}));
        QCOMPARE(manager.message(), QString()); // a completed check clears it
        QCOMPARE(manager.health().at(Kind::streamingSpeech).stage, Stage::ready);
        QVERIFY(manager.failures().empty());
        // Progress is empty once nothing is downloading.
        QVERIFY(!manager.downloadProgress());

        // Installed kinds are not queued again.
        manager.enqueue({Kind::streamingSpeech});
        QVERIFY(!manager.downloading());
        QVERIFY(manager.queued().isEmpty());
    }

    // After the embedding's check, the message is the verification text rather than empty.
    void afterTheEmbeddingDownloadTheVerificationSpeaks()
    {
        LocalModelManager manager(root(), dependencies());
        manager.install(Kind::embedding);
        proceed(1000);
        QTRY_COMPARE(manager.checking(), std::optional(Kind::embedding));
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::checking());
        proceed(500);
        settle(manager);
        QCOMPARE(manager.message(), QStringLiteral("Verified · ready"));
        QVERIFY(!manager.checking());
    }

    // A cancel during the install drops the queue and records the kind as cancelled. The model
    // already installed, written with "old", stays in place.
    void cancellingADownloadKeepsThePreviousModel()
    {
        m_models.installDirectly(Kind::terminologySpeech, root(), "old");
        LocalModelManager manager(root(), dependencies());
        manager.install(Kind::streamingSpeech);
        manager.enqueue({Kind::embedding});
        // Waiting for the sleeper makes the cancel land inside the installation, not before it
        // starts.
        QTRY_VERIFY(m_clock->pendingSleepers() > 0);
        manager.cancel();
        settle(manager);
        QVERIFY(manager.queued().isEmpty());
        QCOMPARE(manager.message(), kModelDownloadCancelled);
        QCOMPARE(manager.failures().at(Kind::streamingSpeech), kModelDownloadCancelled);
        QVERIFY(!manager.downloading());
        QCOMPARE(m_installCalls, QList<Kind>{Kind::streamingSpeech}); // nothing else started
        QCOMPARE(manager.installed(), QSet<Kind>{Kind::terminologySpeech});
    }

    // A cancel during the check that follows a successful install keeps the model. No failure or
    // health is recorded, only the self-check message.
    void cancellingTheCheckAfterAnInstallIsNoCancelledDownload()
    {
        LocalModelManager manager(root(), dependencies());
        manager.install(Kind::streamingSpeech);
        proceed(1000);
        QTRY_COMPARE(manager.checking(), std::optional(Kind::streamingSpeech));
        manager.cancel();
        settle(manager);
        QVERIFY(manager.installed().contains(Kind::streamingSpeech));
        QCOMPARE(manager.message(), kSelfCheckCancelled);
        QVERIFY(!manager.failures().count(Kind::streamingSpeech));
        QVERIFY(!manager.health().count(Kind::streamingSpeech));
    }

    // Cancelling the embedding's check returns its verification to idle, which reads "Awaiting
    // verification", not to a failure.
    void cancellingTheEmbeddingVerificationLeavesItAwaiting()
    {
        LocalModelManager manager(root(), dependencies());
        manager.install(Kind::embedding);
        proceed(1000);
        QTRY_COMPARE(manager.checking(), std::optional(Kind::embedding));
        QTRY_VERIFY(m_clock->pendingSleepers() > 0);
        manager.cancel();
        settle(manager);
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::idle());
        QCOMPARE(manager.message(), QStringLiteral("Awaiting verification"));
        QVERIFY(manager.failures().empty());
        QVERIFY(manager.installed().contains(Kind::embedding));
    }

    void failuresArePublishedAndTheQueueMovesOn_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("network") << "network" << kModelDownloadFailed;
        QTest::newRow("digest") << "digest" << kModelVerificationFailed;
    }

    // A failed install is recorded under its kind and the next queued kind starts at once.
    // "network" maps to kModelDownloadFailed and "digest" to kModelVerificationFailed. No check
    // ran, so no health is kept.
    void failuresArePublishedAndTheQueueMovesOn()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        m_installFailure[Kind::terminologySpeech] = failure;
        LocalModelManager manager(root(), dependencies());
        manager.enqueue({Kind::terminologySpeech, Kind::streamingSpeech});
        proceed(1000);
        QTRY_COMPARE(manager.downloading(), std::optional(Kind::streamingSpeech));
        QCOMPARE(manager.failures().at(Kind::terminologySpeech), message);
        QCOMPARE(manager.message(), kDownloadingLocalModel); // the next kind already speaks
        QCOMPARE(manager.messageKind(), std::optional(Kind::streamingSpeech));
        QVERIFY(!manager.health().count(Kind::terminologySpeech));
    }

    // A check whose stage is not ready is recorded as a failure named after the stage, with its
    // health kept. The queue still moves on.
    void checksThatFailAreNoErrors()
    {
        m_checkStage[Kind::streamingSpeech] = Stage::files;
        m_checkStage[Kind::embedding] = Stage::memory;
        LocalModelManager manager(root(), dependencies());
        manager.enqueue({Kind::streamingSpeech, Kind::embedding});
        proceed(1000);
        proceed(500);
        QTRY_COMPARE(manager.downloading(), std::optional(Kind::embedding));
        QCOMPARE(manager.failures().at(Kind::streamingSpeech), QStringLiteral("files"));
        QCOMPARE(manager.health().at(Kind::streamingSpeech).stage, Stage::files);
        proceed(1000);
        proceed(500);
        settle(manager);
        // Only the stage matters for this value; it is built just to compute the advice text the
        // failed verification must carry.
        const LocalModelHealth memory{Stage::memory, {}, {}, {}};
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::failed(memory.advice(true)));
        QCOMPARE(manager.failures().at(Kind::embedding), QStringLiteral("memory"));
    }

    // A self-check is reported through downloading(). While it runs, install and remove calls are
    // refused and nothing is queued.
    void selfCheckJob()
    {
        m_models.installDirectly(Kind::embedding, root());
        LocalModelManager manager(root(), dependencies());
        manager.runSelfCheck(Kind::embedding);
        QCOMPARE(manager.downloading(), std::optional(Kind::embedding));
        manager.install(Kind::streamingSpeech); // refused while a job runs, and not queued
        manager.remove(Kind::embedding);        // refused too
        QVERIFY(manager.queued().isEmpty());
        QTRY_COMPARE(manager.message(), kCheckingLocalModel);
        proceed(500);
        settle(manager);
        QVERIFY(m_installCalls.isEmpty());
        QVERIFY(manager.installed().contains(Kind::embedding));
        QVERIFY(manager.embeddingVerification().isReady());
        QVERIFY(!manager.downloading());

        // Cancelled: no health, and the verification waits again.
        manager.runSelfCheck(Kind::embedding);
        QTRY_VERIFY(m_clock->pendingSleepers() > 0);
        manager.cancel();
        settle(manager);
        QCOMPARE(manager.message(), kSelfCheckCancelled);
        QVERIFY(!manager.health().count(Kind::embedding));
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::idle());
    }

    // verifyEmbeddingIfNeeded starts a check at once, and a download enqueued meanwhile waits in
    // the queue until the check has finished.
    void aQueuedDownloadWaitsForTheEmbeddingVerification()
    {
        m_models.installDirectly(Kind::embedding, root());
        LocalModelManager manager(root(), dependencies());
        auto verifying = manager.verifyEmbeddingIfNeeded();
        QCOMPARE(manager.checking(), std::optional(Kind::embedding));
        manager.enqueue({Kind::streamingSpeech});
        QCOMPARE(manager.queued(), QList<Kind>{Kind::streamingSpeech});
        QVERIFY(!manager.downloading());
        proceed(500);
        cw::test::waitFor(std::move(verifying));
        QVERIFY(manager.embeddingVerification().isReady());
        QTRY_COMPARE(manager.downloading(), std::optional(Kind::streamingSpeech));
        QVERIFY(manager.queued().isEmpty());

        // Nothing to do once verified (or failed, or checking).
        const int checks = int(m_checkCalls.size());
        cw::test::waitFor(manager.verifyEmbeddingIfNeeded());
        QCOMPARE(int(m_checkCalls.size()), checks);
        // The streaming install started above still waits; both its steps are run so the test ends
        // idle.
        proceed(1000);
        proceed(500);
        settle(manager);
    }

    // Removal deletes the model folder, clears the embedding verification and reports
    // kLocalModelDeleted for that kind.
    void removal()
    {
        m_models.installDirectly(Kind::embedding, root());
        LocalModelManager manager(root(), dependencies());
        manager.runSelfCheck(Kind::embedding);
        proceed(500);
        settle(manager);
        QVERIFY(manager.embeddingVerification().isReady());
        manager.remove(Kind::embedding);
        QCOMPARE(manager.message(), kLocalModelDeleted);
        QCOMPARE(manager.messageKind(), std::optional(Kind::embedding));
        QVERIFY(!manager.installed().contains(Kind::embedding));
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::idle());
        QVERIFY(!QFileInfo::exists(m_models.catalogue.location(Kind::embedding, root())));

        // A kind that is not there is "deleted" all the same.
        manager.remove(Kind::terminologySpeech);
        QCOMPARE(manager.message(), kLocalModelDeleted);

        // A link in place of a model folder is removed, never what it points at.
        QVERIFY(writeBytes(m_dir->path() + "/precious/keep.txt", "mine"));
        // Puts a symbolic link at the model location, pointing at a folder outside the models
        // root.
        QVERIFY(QFile::link(m_dir->path() + "/precious", m_models.catalogue.location(Kind::streamingSpeech, root())));
        manager.remove(Kind::streamingSpeech);
        QCOMPARE(readBytes(m_dir->path() + "/precious/keep.txt"), QByteArray("mine"));
    }

    // With installed.json gone, refresh no longer counts the embedding model and resets its
    // verification to idle.
    void refreshNoticesAMissingEmbeddingModel()
    {
        m_models.installDirectly(Kind::embedding, root());
        LocalModelManager manager(root(), dependencies());
        manager.runSelfCheck(Kind::embedding);
        proceed(500);
        settle(manager);
        QVERIFY(manager.embeddingVerification().isReady());
        QFile::remove(m_models.catalogue.location(Kind::embedding, root()) + "/installed.json");
        manager.refresh();
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::idle());
    }

    // A leftover .install-* folder is deleted on construction. The embedding model moved into
    // .previous-def is still reported installed afterwards, so a .previous-* folder is not simply
    // thrown away.
    void startUpSweepsInterruptedInstallations()
    {
        QVERIFY(writeBytes(root() + "/.install-abc/payload/part", "x"));
        m_models.installDirectly(Kind::embedding, m_dir->path() + "/elsewhere");
        QVERIFY(QDir().rename(m_models.catalogue.location(Kind::embedding, m_dir->path() + "/elsewhere"),
                              root() + "/.previous-def"));
        LocalModelManager manager(root(), dependencies());
        QVERIFY(!QFileInfo::exists(root() + "/.install-abc"));
        QVERIFY(manager.installed().contains(Kind::embedding));
    }

    // The install and the verification each sleep on the clock, giving two sleepers. shutdown
    // cancels both and waits for them; the download is then recorded as cancelled and the
    // verification falls back to idle.
    void shutdownWaitsForBothJobs()
    {
        m_models.installDirectly(Kind::embedding, root());
        LocalModelManager manager(root(), dependencies());
        manager.install(Kind::streamingSpeech);
        QTRY_COMPARE(m_clock->pendingSleepers(), 1);
        auto verifying = manager.verifyEmbedding(); // allowed beside a download
        QTRY_COMPARE(m_clock->pendingSleepers(), 2);
        QCOMPARE(manager.downloading(), std::optional(Kind::streamingSpeech));
        QCOMPARE(manager.checking(), std::optional(Kind::embedding));
        cw::test::waitFor(manager.shutdown());
        QVERIFY(!manager.isBusy());
        QCOMPARE(manager.failures().at(Kind::streamingSpeech), kModelDownloadCancelled);
        cw::test::waitFor(std::move(verifying));
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::idle());
    }

    void aVerificationBesideADownloadHidesNeitherOfThem()
    {
        // The embedding verification may start while another kind downloads: the download
        // must go on reporting, and each check keeps its own state to the end.
        QVERIFY(TestCertificates::shared().isValid());
        TestHttpServer server(TestHttpServer::Scheme::Https);
        QVERIFY(server.isListening());
        const SmallModels models = SmallModels::make(server.url("/models/"));
        // The first download file of the streaming model is held after 4 bytes until
        // release("rest"). Other files are sent in two parts without a pause.
        const QString held = models.catalogue.entry(Kind::streamingSpeech).downloads.first().name;
        for (const auto& [name, bytes] : models.contents) {
            const QByteArray content = bytes;
            const bool hold = name == held;
            // content is captured by value because the route handler outlives this loop iteration.
            server.route("GET", "/models/" + name, [content, hold](const HttpRequest&) {
                HttpResponse response;
                response.headers = {{"Content-Type", "application/octet-stream"}};
                response.body = {HttpStep::send(content.left(4))};
                if (hold)
                    response.body << HttpStep::hold("rest");
                response.body << HttpStep::send(content.mid(4));
                response.contentLength = content.size();
                return response;
            });
        }
        models.installDirectly(Kind::embedding, root());
        LocalModelManager::Dependencies d;
        d.catalogue = models.catalogue;
        d.download.makeNetwork = [] { return TestCertificates::shared().makeNetworkAccessManager(); };
        // An empty optional gives no distribution base, so only the catalogue's own URLs are used.
        d.download.distributionBase = [] { return std::optional<QUrl>(); };
        d.checker = [this](Kind kind, QString, CancelToken token) -> QCoro::Task<LocalModelHealth> {
            m_checkCalls << kind;
            // The verification ends first, while the speech model's check still runs.
            QCoro::Task<bool> waiting = m_clock->sleep(kind == Kind::embedding ? 500 : 2000, token);
            if (!co_await std::move(waiting))
                throw CancelledError();
            co_return LocalModelHealth{Stage::ready, m_clock->now(), "passed", "ok"};
        };
        LocalModelManager manager(root(), d);
        QStringList statuses;
        // Records every transfer status so the held file's finished line can be checked after its
        // release.
        connect(&manager, &LocalModelManager::transferStatusChanged, this, [&] { statuses << manager.transferStatus(); });

        manager.install(Kind::streamingSpeech);
        // One request has arrived, so the held download is under way before the verification
        // starts.
        QTRY_COMPARE(server.requests().size(), 1);
        auto verifying = manager.verifyEmbedding();
        QTRY_COMPARE(m_checkCalls, QList<Kind>{Kind::embedding});
        QVERIFY(manager.isChecking(Kind::embedding));
        QVERIFY(!manager.isChecking(Kind::streamingSpeech));
        QCOMPARE(manager.messageKind(), std::optional(Kind::streamingSpeech)); // the download still speaks
        QCOMPARE(manager.message(), kDownloadingLocalModel);
        // Cleared so the check below sees only statuses from after the release.
        statuses.clear();

        server.release("rest");
        QTRY_COMPARE(m_checkCalls, (QList<Kind>{Kind::embedding, Kind::streamingSpeech}));
        // A finished file is reported as its name, the server host and "verified", joined by " ·
        // ".
        QVERIFY2(statuses.contains(held + " · " + server.url().host() + " · verified"), qPrintable(statuses.join('\n')));
        QVERIFY(manager.isChecking(Kind::embedding));
        QVERIFY(manager.isChecking(Kind::streamingSpeech));

        m_clock->advance(500); // the verification ends; the speech check goes on
        cw::test::waitFor(std::move(verifying));
        QVERIFY(manager.embeddingVerification().isReady());
        QVERIFY(!manager.isChecking(Kind::embedding));
        QCOMPARE(manager.checking(), std::optional(Kind::streamingSpeech));
        QCOMPARE(manager.message(), kCheckingLocalModel);
        QCOMPARE(manager.messageKind(), std::optional(Kind::streamingSpeech));

        // 500 plus 1500 makes the 2000 ms the speech check sleeps, so it ends now.
        m_clock->advance(1500);
        settle(manager);
        QVERIFY(!manager.checking());
        QVERIFY(manager.installed().contains(Kind::streamingSpeech));
        QCOMPARE(manager.health().at(Kind::streamingSpeech).stage, Stage::ready);
        QVERIFY(manager.failures().empty());
    }

    // Every user-facing message, including the three verification texts, must have a Simplified
    // Chinese text; one is compared in full.
    void everyMessageHasItsChineseText()
    {
        const QStringList messages{kDownloadingLocalModel, kVerifyingLocalModel, kCheckingLocalModel,
                                   kModelDownloadCancelled, kModelDownloadFailed, kSelfCheckCancelled,
                                   kLocalModelDeleted, kModelFolderNotDeleted, kModelVerificationFailed,
                                   kLocalModelInstallationFailed, ServiceVerification::idle().message(),
                                   ServiceVerification::checking().message(), ServiceVerification::ready().message()};
        for (const QString& message : messages)
            QVERIFY2(L10n::simplifiedChinese(message).has_value(), qPrintable(message));
        QCOMPARE(L10n::simplifiedChinese(kModelDownloadCancelled), std::optional<QString>("下载已取消，原有模型已保留。"));
    }

    // The whole path with nothing faked: tiny models served over HTTPS on loopback,
    // downloaded with resume, verified, installed and checked by the real inference program.
    void fullCycleFromLoopback()
    {
        QVERIFY(TestCertificates::shared().isValid());
        TestHttpServer server(TestHttpServer::Scheme::Https);
        QVERIFY(server.isListening());
        const auto tiny = makeTinyModels(server.url("/models/"));
        QVERIFY(tiny.has_value());
        for (const auto& [name, bytes] : tiny->contents) {
            const QByteArray content = bytes;
            server.route("GET", "/models/" + name, [content](const HttpRequest& r) {
                RangeOptions options;
                // Every file breaks once halfway and is continued.
                if (!r.hasHeader("range") && content.size() > 1000)
                    options.dropAfter = content.size() / 2;
                return HttpResponse::byteRange(r, content, options);
            });
        }
        LocalModelManager::Dependencies d;
        d.catalogue = tiny->catalogue;
        d.inferenceProgram = InferenceChild::programPath();
        d.download.makeNetwork = [] { return TestCertificates::shared().makeNetworkAccessManager(); };
        d.download.distributionBase = [] { return std::optional<QUrl>(); };
        LocalModelManager manager(root(), d);
        QStringList messages;
        connect(&manager, &LocalModelManager::messageChanged, this, [&] { messages << manager.message(); });
        QList<std::optional<double>> progress;
        connect(&manager, &LocalModelManager::downloadProgressChanged, this,
                [&] { progress << manager.downloadProgress(); });

        manager.enqueue({Kind::embedding, Kind::terminologySpeech});
        // The long timeout allows for real downloads and the real inference program.
        QTRY_VERIFY_WITH_TIMEOUT(manager.installed().size() == 2 && !manager.isBusy(), 120000);
        QCOMPARE(manager.embeddingVerification(), ServiceVerification::ready());
        QCOMPARE(manager.health().at(Kind::embedding).stage, Stage::ready);
        QCOMPARE(manager.health().at(Kind::terminologySpeech).runtimeCode, QStringLiteral("ok"));
        QVERIFY(manager.failures().empty());
        QVERIFY(messages.contains("Verified · ready"));
        QCOMPARE(messages.count("Verifying local model…"), 7); // one bge file, six zipformer files
        QVERIFY(progress.contains(std::optional<double>(1.0)));
        // A finished cycle leaves no working folders or partial downloads in the models root.
        QVERIFY(QDir(root()).entryList({".install-*", ".previous-*", "*.download"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        // Each Range request is one continuation. Their count must equal the number of files over
        // 1000 bytes, so each broken file was resumed exactly once.
        int continuations = 0;
        for (const HttpRequest& r : server.requests())
            continuations += r.hasHeader("range");
        int broken = 0;
        for (Kind kind : {Kind::embedding, Kind::terminologySpeech})
            for (const ModelDownload& d : tiny->catalogue.entry(kind).downloads)
                broken += tiny->contents.at(d.name).size() > 1000;
        QCOMPARE(continuations, broken);
    }
};

QTEST_GUILESS_MAIN(LocalModelManagerTest)
#include "tst_localmodelmanager.moc"
