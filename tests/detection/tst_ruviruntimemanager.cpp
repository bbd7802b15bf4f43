/*
 * Tests RuviRuntimeManager, whose state moves among notInstalled, installed, installing, loading,
 * ready, failed and unsupported as it bootstraps Python, runs an installer, starts a worker and
 * scores questions through predict. A RuviRuntimeEnvironment supplies the platform check, worker
 * and installer factories, the bootstrap and the timeouts. supported() builds one that claims
 * support, returns the system Python from bootstrap and launches the scripted fake worker, whose
 * options choose its behaviour. install() writes a folder that hasInstallation accepts, and init()
 * gives each test a fresh root plus a resources folder holding pins.json. Managers built without
 * an environment report unsupported on this platform.
 */
#include "detection/RuviDownloadSize.h"
#include "detection/RuviRuntimeError.h"
#include "detection/RuviRuntimeManager.h"
#include "support/CancelledError.h"
#include "RuviTestSupport.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace cw;
using test::failureOf;
using test::ruviFailure;
using State = RuviRuntimeManager::State;
using Code = RuviRuntimeError::Code;

namespace {

const QString kPython = test::kSystemPython;
// A well-formed 64-character digest, as pins require; it is never compared against any file's
// content.
const QString kDigest = QString(64, QLatin1Char('d'));

// Creates the parent folders first. ExeOwner is added for interpreters so executable checks pass.
// QVERIFY here only returns from this helper.
void writeFile(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(); }

// These sizes feed downloadByteCount and technicalDetails. The third model entry has no size,
// which makes the byte count unknown. Source revision r42 and model_revision m9 appear in the
// details lines.
QJsonObject pins(const QString& id = QStringLiteral("pins-7"))
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("python"), QJsonObject{{QStringLiteral("size"), 30000000},
                                                    {QStringLiteral("sha256"), kDigest},
                                                    {QStringLiteral("url"), QStringLiteral("https://example.org/p.tgz")}}},
            {QStringLiteral("source"), QJsonObject{{QStringLiteral("size"), 1000}, {QStringLiteral("revision"), QStringLiteral("r42")}}},
            {QStringLiteral("wheels"), QJsonArray{QJsonObject{{QStringLiteral("size"), 2000}}}},
            {QStringLiteral("model"), QJsonArray{QJsonObject{{QStringLiteral("size"), 1500000}},
                                                 QJsonObject{{QStringLiteral("size"), 500000}}, QJsonObject{}}},
            {QStringLiteral("model_revision"), QStringLiteral("m9")}};
}

// Each of these paths must be named in the receipt and present on disk; removing one from either
// side makes hasInstallation false.
const QStringList kRequired{QStringLiteral("source/ruvi_mlx/agent.py"), QStringLiteral("model/model.safetensors"),
                            QStringLiteral("model/rl_agent_config.json"), QStringLiteral("model/encoder/config.json"),
                            QStringLiteral("model/tokenizer/tokenizer.json")};

// A complete installation of pins "pins-7", as the installer leaves it.
void install(const QString& folder, QJsonObject receipt = {})
{
    // Each required file gets a placeholder byte and a 64-character digest entry in the receipt;
    // the digest is not compared with the content here.
    QJsonObject files;
    for (const QString& path : kRequired) {
        writeFile(folder + QLatin1Char('/') + path, "x");
        files.insert(path, QString(64, QLatin1Char('e')));
    }
    writeFile(folder + QStringLiteral("/venv/bin/python3"), "#!/bin/sh\n", true);
    // The default receipt has schema 1 and pin_id pins-7, which matches the pins written in
    // init(). A non-empty receipt argument replaces it.
    if (receipt.isEmpty())
        receipt = {{QStringLiteral("schema"), 1}, {QStringLiteral("pin_id"), QStringLiteral("pins-7")},
                   {QStringLiteral("files"), files}};
    writeFile(folder + QStringLiteral("/receipt.json"), json(receipt));
}

std::shared_ptr<RuviWorker> fakeWorker(QStringList options = {}, RuviWorker::Transfer transfer = {},
                                       RuviWorker::File file = {}, RuviWorker::Status status = {})
{
    return test::fakeRuviWorker(std::move(options), std::move(transfer), std::move(file), std::move(status));
}


QString ruvi(Code code) { return ruviFailure(code); }

} // namespace

class TestRuviRuntimeManager : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_resources;
    // Counts the workers made by the environment's factory and is reset in init(), so tests can
    // tell when a reload started a new worker.
    int m_workersMade = 0;

    // Claims platform support and has bootstrap return the system Python without downloading.
    // Workers are fake ones built with workerOptions.
    RuviRuntimeEnvironment supported(QStringList workerOptions = {})
    {
        RuviRuntimeEnvironment environment;
        environment.platformSupported = [] { return true; };
        environment.makeWorker = [this, workerOptions](const QString& installation, const QString& resources) {
            ++m_workersMade;
            // The checks run in an immediately called lambda because QCOMPARE returns from the
            // function it sits in, and the factory itself must still return a worker.
            [&] { QCOMPARE(installation, m_root + QStringLiteral("/current")); QCOMPARE(resources, m_resources); }();
            return fakeWorker(workerOptions);
        };
        environment.bootstrap = [](QString, QString, RuviBootstrap::Progress, RuviBootstrap::FileCallback,
                                   CancelToken) -> QCoro::Task<QString> { co_return kPython; };
        environment.loadTimeout = 20;
        return environment;
    }

    // prepare() starts the work without waiting and must already report loading; prepareAndWait
    // then waits for it and must end ready.
    void readyManager(RuviRuntimeManager& manager)
    {
        manager.prepare();
        QCOMPARE(manager.state(), State::loading);
        QCOMPARE(failureOf(manager.prepareAndWait()), QString());
        QCOMPARE(manager.state(), State::ready);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = m_dir->filePath(QStringLiteral("Ruvi"));
        m_resources = m_dir->filePath(QStringLiteral("RuviRuntime"));
        writeFile(m_resources + QStringLiteral("/pins.json"), json(pins()));
        m_workersMade = 0;
    }

    // Without an environment, even a complete installation stays unsupported. predict,
    // prepareAndWait, prepare and stop leave the state there, and the first two report
    // unavailable.
    void linuxIsHonestlyUnsupported()
    {
        QVERIFY(!isRuviPlatformSupported());
        install(m_root + QStringLiteral("/current"));
        RuviRuntimeManager manager(m_root, m_resources);
        QCOMPARE(manager.state(), State::unsupported);
        QCOMPARE(manager.message(), QStringLiteral("Ruvi requires Apple Silicon and macOS 14 or newer."));
        QVERIFY(!manager.isReady());
        QVERIFY(!manager.isBusy());
        QCOMPARE(failureOf(manager.predict(QStringLiteral("Is it?"), QString())), ruvi(Code::unavailable));
        QCOMPARE(failureOf(manager.prepareAndWait()), ruvi(Code::unavailable));
        manager.prepare();
        QCOMPARE(manager.state(), State::unsupported);

        manager.stop();
        QCOMPARE(manager.state(), State::unsupported);
        QCOMPARE(manager.message(), QStringLiteral("Ruvi requires Apple Silicon and macOS 14 or newer."));

        // Deleting the files does not make the runtime possible: no download is offered.
        manager.removeDownloadedFiles();
        // The root and its files are gone and the message changes, yet the state stays unsupported
        // rather than notInstalled.
        QVERIFY(!QFileInfo::exists(m_root));
        QCOMPARE(manager.state(), State::unsupported);
        QCOMPARE(manager.message(), QStringLiteral("Ruvi model, runtime and download cache deleted."));
        manager.stop();
        QCOMPARE(manager.state(), State::unsupported);
    }

    // Each stop() logs a stopped event and raises the epoch. After 25 calls only
    // diagnosticEventLimit entries remain, while every call still emitted a change signal.
    void eventLogKeepsTheNewestTwenty()
    {
        RuviRuntimeManager manager(m_root, m_resources);
        QSignalSpy changes(&manager, &RuviRuntimeManager::diagnosticEventsChanged);
        for (int i = 0; i < 25; ++i)
            manager.stop();
        QCOMPARE(manager.diagnosticEvents().size(), RuviRuntimeManager::diagnosticEventLimit);
        // Each line ends with the event name after a separator and is longer than 12 characters,
        // so text precedes the name.
        for (const QString& line : manager.diagnosticEvents())
            QVERIFY2(line.endsWith(QStringLiteral(" · stopped")) && line.size() > 12, qPrintable(line));
        QCOMPARE(changes.size(), 25);
        QCOMPARE(manager.epoch(), quint64(25));
    }

    // Reading resources never throws. A model entry without size leaves the byte count empty. An
    // id in response-model.json takes over when present, an object without id gives no checkpoint,
    // and unreadable JSON falls back to the pins id.
    void resourceReadingNeverFails()
    {
        RuviRuntimeManager manager(m_root, m_resources);
        QCOMPARE(manager.downloadByteCount(), std::optional<qint64>());  // a model entry without size
        QCOMPARE(manager.checkpointID(), QStringLiteral("pins-7"));
        writeFile(m_resources + QStringLiteral("/response-model.json"), "{\"id\": \"ckpt-3\"}");
        QCOMPARE(manager.checkpointID(), QStringLiteral("ckpt-3"));
        writeFile(m_resources + QStringLiteral("/response-model.json"), "{\"name\": \"x\"}");
        QCOMPARE(manager.checkpointID(), std::optional<QString>());
        writeFile(m_resources + QStringLiteral("/response-model.json"), "not json");
        QCOMPARE(manager.checkpointID(), QStringLiteral("pins-7"));

        // Six lines: a fixed description, the runtime revision, the model revision, the
        // checkpoint, a model-file line, and the installation folder.
        const QStringList lines = manager.technicalDetails().split('\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QStringLiteral("Ruvi MLX · FP16 · multilingual"));
        QCOMPARE(lines[1], QStringLiteral("Runtime: r42"));
        QCOMPARE(lines[2], QStringLiteral("Model: m9"));
        QCOMPARE(lines[3], QStringLiteral("Checkpoint: pins-7"));
        QVERIFY2(lines[4].startsWith(QStringLiteral("Model files: 2")), qPrintable(lines[4]));
        QCOMPARE(lines[5], m_root + QStringLiteral("/current"));

        QJsonObject noSource = pins();
        noSource.remove(QStringLiteral("source"));
        writeFile(m_resources + QStringLiteral("/pins.json"), json(noSource));
        // A missing source shows an em dash in place of a revision. With pins.json removed, the
        // details and byte count are empty and the runtime counts as not installed.
        QCOMPARE(manager.technicalDetails().split('\n')[1], QStringLiteral("Runtime: \u2014"));
        QFile::remove(m_resources + QStringLiteral("/pins.json"));
        QCOMPARE(manager.technicalDetails(), QString());
        QCOMPARE(manager.downloadByteCount(), std::optional<qint64>());
        QVERIFY(!manager.isInstalled());
    }

    // The total adds the python, source, wheel and model sizes: 30000000 + 1000 + 2000 + 7. A zero
    // size, an empty model list or a missing source make it unknown.
    void downloadSizeSumsEveryAsset()
    {
        QJsonObject sized = pins();
        sized.insert(QStringLiteral("model"), QJsonArray{QJsonObject{{QStringLiteral("size"), 7}}});
        auto total = [](const QJsonObject& object) {
            const auto size = RuviDownloadSize::decode(json(object));
            return size ? size->totalBytes() : std::nullopt;
        };
        QCOMPARE(total(sized), std::optional<qint64>(30000000 + 1000 + 2000 + 7));
        QJsonObject zero = sized;
        zero.insert(QStringLiteral("wheels"), QJsonArray{QJsonObject{{QStringLiteral("size"), 0}}});
        QCOMPARE(total(zero), std::optional<qint64>());
        QJsonObject empty = sized;
        empty.insert(QStringLiteral("model"), QJsonArray{});
        QCOMPARE(total(empty), std::optional<qint64>());
        QJsonObject huge = sized;
        huge.insert(QStringLiteral("wheels"), QJsonArray{QJsonObject{{QStringLiteral("size"), 9.0e15}},
                                                         QJsonObject{{QStringLiteral("size"), 9.0e15}}});
        QVERIFY(total(huge)); // 1.8e16 fits in 64 bits
        QJsonObject noSource = sized;
        noSource.remove(QStringLiteral("source"));
        QCOMPARE(total(noSource), std::optional<qint64>());
    }

    void installationCheck_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("installed");
        QTest::newRow("complete") << "" << true;
        QTest::newRow("schema 2") << "schema" << false;
        QTest::newRow("older pins") << "pin" << false;
        QTest::newRow("tokenizer not named") << "unnamed" << false;
        QTest::newRow("63-character digest") << "short" << false;
        QTest::newRow("no interpreter") << "venv" << false;
        QTest::newRow("required file missing") << "missing" << false;
        QTest::newRow("receipt not json") << "garbage" << false;
    }
    // Each row breaks one part of a good installation: schema 2 or pin_id pins-6 in the receipt, a
    // required file left out of the receipt, a 63-character digest, the interpreter or a required
    // file deleted, or a receipt that is not JSON.
    void installationCheck()
    {
        QFETCH(QString, change);
        QFETCH(bool, installed);
        const QString folder = m_root + QStringLiteral("/current");
        install(folder);
        // The receipt is read back and edited as JSON, so each row changes one field and keeps the
        // rest valid.
        QJsonObject receipt = QJsonDocument::fromJson([&] {
                                  QFile f(folder + QStringLiteral("/receipt.json"));
                                  f.open(QIODevice::ReadOnly);
                                  return f.readAll();
                              }())
                                  .object();
        QJsonObject files = receipt.value(QStringLiteral("files")).toObject();
        if (change == QLatin1String("schema"))
            receipt.insert(QStringLiteral("schema"), 2);
        if (change == QLatin1String("pin"))
            receipt.insert(QStringLiteral("pin_id"), QStringLiteral("pins-6"));
        if (change == QLatin1String("unnamed"))
            files.remove(QStringLiteral("model/tokenizer/tokenizer.json"));
        if (change == QLatin1String("short"))
            files.insert(QStringLiteral("model/model.safetensors"), QString(63, QLatin1Char('e')));
        receipt.insert(QStringLiteral("files"), files);
        writeFile(folder + QStringLiteral("/receipt.json"), change == QLatin1String("garbage") ? "{" : json(receipt));
        if (change == QLatin1String("venv"))
            QFile::remove(folder + QStringLiteral("/venv/bin/python3"));
        if (change == QLatin1String("missing"))
            QFile::remove(folder + QStringLiteral("/model/encoder/config.json"));
        QCOMPARE(RuviRuntimeManager::hasInstallation(folder, m_resources), installed);
    }

    // A worker failure sets the state to failed, and predictions then report unavailable until a
    // new load, which creates a second worker.
    void loadsScoresAndFailsOnAWorkerFailure()
    {
        install(m_root + QStringLiteral("/current"));
        RuviRuntimeManager manager(m_root, m_resources, supported());
        QCOMPARE(manager.state(), State::installed);
        readyManager(manager);
        QCOMPARE(manager.message(), QStringLiteral("Ruvi is ready. Detection runs offline."));
        QCOMPARE(failureOf(manager.prepareAndWait()), QString());
        // 0.75 is the fake worker's score; other ordinary questions in these tests get the same
        // value.
        QCOMPARE(test::waitFor(manager.predict(QStringLiteral("What is it?"), QStringLiteral("{}"))), 0.75);

        // Input the worker refuses is the caller's problem, not the runtime's.
        QCOMPARE(failureOf(manager.predict(QStringLiteral("   "), QString())), ruvi(Code::invalidInput));
        QCOMPARE(manager.state(), State::ready);

        // The input die makes the fake worker exit. The manager reports this as stopped and logs
        // prediction_failed.
        QCOMPARE(failureOf(manager.predict(QStringLiteral("die"), QString())), ruvi(Code::stopped));
        QCOMPARE(manager.state(), State::failed);
        QCOMPARE(manager.message(), QStringLiteral("Ruvi stopped. Reload the model; manual generation remains available."));
        QVERIFY(manager.diagnosticEvents().last().endsWith(QStringLiteral(" · prediction_failed")));
        QCOMPARE(failureOf(manager.predict(QStringLiteral("again?"), QString())), ruvi(Code::unavailable));

        // Loading again brings it back.
        readyManager(manager);
        QCOMPARE(m_workersMade, 2);
    }

    // The caller's token fires after 100 ms while the fake sleeps half a second. The manager stays
    // ready, and the same single worker answers the next question.
    void callerCancellationIsNotARuntimeFailure()
    {
        install(m_root + QStringLiteral("/current"));
        RuviRuntimeManager manager(m_root, m_resources, supported());
        readyManager(manager);
        CancelToken token;
        QTimer::singleShot(100, [token]() mutable { token.cancel(); });
        QCOMPARE(failureOf(manager.predict(QStringLiteral("sleep:0.5 slow"), QString(), token)),
                 QStringLiteral("cancelled"));
        QCOMPARE(manager.state(), State::ready);
        QCOMPARE(test::waitFor(manager.predict(QStringLiteral("next"), QString())), 0.75);
        QCOMPARE(m_workersMade, 1);
    }

    // stop() during a 30-second prediction cancels it without counting as a worker failure: the
    // state returns to installed and no prediction_failed event is logged.
    void stopDuringAPredictionLeavesTheStateAlone()
    {
        install(m_root + QStringLiteral("/current"));
        RuviRuntimeManager manager(m_root, m_resources, supported());
        readyManager(manager);
        QTimer::singleShot(200, &manager, &RuviRuntimeManager::stop);
        QCOMPARE(failureOf(manager.predict(QStringLiteral("sleep:30 slow"), QString())), QStringLiteral("cancelled"));
        QCOMPARE(manager.state(), State::installed);
        QVERIFY(!manager.diagnosticEvents().last().endsWith(QStringLiteral("prediction_failed")));
    }

    // With predictTimeout at 0.3, a 30-second sleep times out, and unlike a cancellation this
    // fails the runtime.
    void timedOutPredictionFailsTheRuntime()
    {
        install(m_root + QStringLiteral("/current"));
        RuviRuntimeEnvironment environment = supported();
        environment.predictTimeout = 0.3;
        RuviRuntimeManager manager(m_root, m_resources, environment);
        readyManager(manager);
        QCOMPARE(failureOf(manager.predict(QStringLiteral("sleep:30 slow"), QString())), ruvi(Code::timedOut));
        QCOMPARE(manager.state(), State::failed);
    }

    // makeInstaller writes an installation and returns a fake worker that prints three progress
    // lines. From these the manager must derive file index 2, transfer fraction 0.33 and the
    // model-stage message.
    void installsThenLoads()
    {
        QList<State> states;
        RuviRuntimeEnvironment environment = supported();
        QString givenInterpreter;
        environment.makeInstaller = [&](const QString& interpreter, const QString& installation, const QString&,
                                        RuviWorker::Transfer transfer, RuviWorker::File file, RuviWorker::Status status) {
            givenInterpreter = interpreter;
            install(installation); // what the real installer leaves behind
            return fakeWorker({QStringLiteral("--line"), QStringLiteral("{\"file_index\": 2, \"file_total\": 7}"),
                               QStringLiteral("--line"), QStringLiteral("{\"transfer\": \"3 MB of 9 MB\", \"fraction\": 0.33}"),
                               QStringLiteral("--line"), QStringLiteral("{\"stage\": \"model\", \"progress\": 0.5}")},
                              transfer, file, status);
        };
        RuviRuntimeManager manager(m_root, m_resources, environment);
        QCOMPARE(manager.state(), State::notInstalled);
        // The connection is made after construction, so notInstalled is not recorded and the
        // sequence starts at installing.
        connect(&manager, &RuviRuntimeManager::stateChanged, [&] { states.append(manager.state()); });
        std::optional<int> fileIndex;
        std::optional<double> transfer;
        QString message;
        // changed can fire many times; only non-empty values are kept, so the checks see values
        // the manager reported at some point.
        connect(&manager, &RuviRuntimeManager::changed, [&] {
            if (manager.downloadFileIndex())
                fileIndex = manager.downloadFileIndex();
            if (manager.transferProgress())
                transfer = manager.transferProgress();
            if (manager.message() == QStringLiteral("Downloading the multilingual model…"))
                message = manager.message();
        });
        manager.prepare();
        QVERIFY(manager.isBusy());
        QCOMPARE(failureOf(manager.prepareAndWait()), QString());
        QCOMPARE(states, (QList<State>{State::installing, State::loading, State::ready}));
        QCOMPARE(givenInterpreter, kPython);
        QCOMPARE(fileIndex, 2);
        QCOMPARE(transfer, 0.33);
        QCOMPARE(message, QStringLiteral("Downloading the multilingual model…"));
        QVERIFY(manager.isInstalled());
        // Once loading succeeds, progress is cleared.
        QVERIFY(!manager.progress());
    }

    // The installer's fake exits normally but leaves no files, which is reported as
    // installationFailed. Once failed, prepareAndWait does not retry and reports unavailable.
    void failedInstallationAndLoadAreReported()
    {
        RuviRuntimeEnvironment environment = supported({QStringLiteral("--exit-at-start")});
        environment.makeInstaller = [](const QString&, const QString&, const QString&, RuviWorker::Transfer,
                                       RuviWorker::File, RuviWorker::Status) { return fakeWorker(); };
        RuviRuntimeManager manager(m_root, m_resources, environment);
        manager.prepare();
        // The installer finished without leaving an installation.
        QCOMPARE(failureOf(manager.prepareAndWait()), ruvi(Code::installationFailed));
        QCOMPARE(manager.state(), State::failed);
        QCOMPARE(manager.message(), QStringLiteral("Ruvi installation failed. Check your connection and retry."));
        QCOMPARE(failureOf(manager.prepareAndWait()), ruvi(Code::unavailable)); // nothing runs now

        // With an installation present, loading starts, but --exit-at-start makes the worker quit,
        // reported as stopped with a could-not-start message.
        install(m_root + QStringLiteral("/current"));
        manager.prepare();
        QCOMPARE(failureOf(manager.prepareAndWait()), ruvi(Code::stopped));
        QCOMPARE(manager.state(), State::failed);
        QCOMPARE(manager.message(),
                 QStringLiteral("Ruvi could not start. Check the installation and retry; manual generation remains available."));
    }

    // --hang-at-start keeps loading busy, so removal is ignored. Shutdown after 200 ms cancels the
    // wait and leaves the installed state with no progress, after which removal succeeds.
    void stopCancelsThePreparation()
    {
        install(m_root + QStringLiteral("/current"));
        RuviRuntimeManager manager(m_root, m_resources, supported({QStringLiteral("--hang-at-start")}));
        manager.prepare();
        QCOMPARE(manager.state(), State::loading);
        // Removal is refused while busy.
        manager.removeDownloadedFiles();
        QVERIFY(QFileInfo::exists(m_root));
        // shutdown is awaited inside the timer callback, nested within the outer wait on
        // prepareAndWait.
        QTimer::singleShot(200, [&] { test::waitFor(manager.shutdown()); });
        QCOMPARE(failureOf(manager.prepareAndWait()), QStringLiteral("cancelled"));
        QCOMPARE(manager.state(), State::installed);
        QVERIFY(!manager.progress());

        manager.removeDownloadedFiles();
        QVERIFY(!QFileInfo::exists(m_root));
        QCOMPARE(manager.state(), State::notInstalled);
        QCOMPARE(manager.message(), QStringLiteral("Ruvi model, runtime and download cache deleted."));
    }

    void failedRemovalSaysSo()
    {
        // A folder nobody may delete from, not even root.
        RuviRuntimeManager manager(QStringLiteral("/proc/self/fdinfo"), m_resources, supported());
        // A removal that fails sets the failed state and shows the kRuviFilesNotDeleted message.
        manager.removeDownloadedFiles();
        QCOMPARE(manager.state(), State::failed);
        QCOMPARE(manager.message(), kRuviFilesNotDeleted);
    }
};

QTEST_GUILESS_MAIN(TestRuviRuntimeManager)
#include "tst_ruviruntimemanager.moc"
