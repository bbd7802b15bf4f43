/*
 * Tests LocalModelSelfCheck::run, which verifies a model's files, launches an inference program on
 * them and sorts the outcome into a LocalModelHealth stage with checksum and runtime codes. The
 * passing cases use tiny real models with the real inference child. The other cases install
 * SmallModels files and run CW_FAKE_INFERENCE, whose behaviour is set by a fake.json in the model
 * folder and whose launches are counted in launches.log there. check() runs a check to completion,
 * and init() gives each test a fresh temporary root.
 */
#include "InferenceChild.h"
#include "support/TinyModels.h"
#include "providers/LocalModelSelfCheck.h"
#include "support/CancelledError.h"
#include "support/WaitFor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace cw;
using namespace cw::test;

using Stage = LocalModelHealth::Stage;
Q_DECLARE_METATYPE(LocalModelKind)
Q_DECLARE_METATYPE(LocalModelHealth::Stage)

// The self-check is what tells a user whether to download again, free memory or reinstall:
// each way a model can fail must land in its own stage, and a check must never leave a
// child process behind.
class LocalModelSelfCheckTest : public QObject {
    Q_OBJECT
private:
    // Built once for the whole run; initTestCase fails the suite if they cannot be made.
    std::optional<SmallModels> m_tiny;
    SmallModels m_small = SmallModels::make(QUrl("https://127.0.0.1/"));
    std::unique_ptr<QTemporaryDir> m_root;

    // Blocks until the check finishes and discards progress reports; by default there is no
    // cancellation and the system clock is used.
    LocalModelHealth check(LocalModelKind kind, const SmallModels& models, const QString& executable,
                           CancelToken token = {}, std::shared_ptr<Clock> clock = Clock::system())
    {
        return cw::test::waitFor(LocalModelSelfCheck::run(kind, m_root->path(), executable, token, models.catalogue,
                                                          clock, [](auto, auto, const auto&) {}));
    }

    // Writes fake.json holding a single launch; its QVERIFY returns only from this helper, not
    // from the calling test.
    void script(LocalModelKind kind, const QJsonObject& launch)
    {
        const QString folder = m_small.catalogue.location(kind, m_root->path());
        QVERIFY(writeBytes(folder + "/fake.json",
                           QJsonDocument(QJsonObject{{"launches", QJsonArray{launch}}}).toJson()));
    }

    // Each launch adds one line to launches.log, so counting newlines counts launches.
    int launches(LocalModelKind kind) const
    {
        return int(readBytes(m_small.catalogue.location(kind, m_root->path()) + "/launches.log").count('\n'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_tiny = makeTinyModels();
        QVERIFY(m_tiny.has_value());
    }

    void init() { m_root = std::make_unique<QTemporaryDir>(); }

    void workingModelsPass_data()
    {
        QTest::addColumn<LocalModelKind>("kind");
        QTest::newRow("paraformer") << LocalModelKind::streamingSpeech;
        QTest::newRow("bge embedding") << LocalModelKind::embedding;
        QTest::newRow("zipformer") << LocalModelKind::terminologySpeech;
    }

    void workingModelsPass()
    {
        QFETCH(LocalModelKind, kind);
        m_tiny->installDirectly(kind, m_root->path());
        // Uses the real program for each model kind: ready stage, checksum "passed", runtime code
        // "ok", a valid check time and the passed advice.
        const LocalModelHealth health = check(kind, *m_tiny, InferenceChild::programPath());
        QCOMPARE(rawValue(health.stage), QStringLiteral("ready"));
        QCOMPARE(health.checksum, QStringLiteral("passed"));
        QCOMPARE(health.runtimeCode, QStringLiteral("ok"));
        QVERIFY(health.ready());
        QVERIFY(health.checkedAt.isValid());
        QVERIFY(health.advice(true).startsWith("Self-check passed."));
    }

    void aDamagedFileStopsBeforeAnyProgram()
    {
        const LocalModelKind kind = LocalModelKind::terminologySpeech;
        m_small.installDirectly(kind, m_root->path());
        const QString tokens = m_small.catalogue.location(kind, m_root->path()) + "/tokens.txt";
        QByteArray bytes = readBytes(tokens);
        // Flips the lowest bit of the first byte of tokens.txt, so the file no longer matches its
        // checksum.
        bytes[0] = char(bytes[0] ^ 1);
        QVERIFY(writeBytes(tokens, bytes));
        const LocalModelHealth health = check(kind, m_small, CW_FAKE_INFERENCE);
        QCOMPARE(health, (LocalModelHealth{Stage::files, health.checkedAt, "failed", "file_verification_failed"}));
        // A files failure stops the check before any launch.
        QCOMPARE(launches(kind), 0);

        // Not installed at all: the same.
        QCOMPARE(check(LocalModelKind::embedding, m_small, CW_FAKE_INFERENCE).stage, Stage::files);
    }

    // Each row gives what the fake reports on loading, its reply to the check request, and the
    // expected stage and code. Memory codes land in memory whether they come at load or on
    // request, and a dead child counts as interrupted with process_ended.
    void failuresFallIntoTheirStages_data()
    {
        QTest::addColumn<LocalModelKind>("kind");
        QTest::addColumn<QString>("ready");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QString>("code");
        const auto E = LocalModelKind::embedding;
        const auto S = LocalModelKind::streamingSpeech;
        QTest::newRow("no memory at load") << E << "embedding_context" << "auto" << Stage::memory << "embedding_context";
        QTest::newRow("embedding load") << E << "embedding_load" << "auto" << Stage::load << "embedding_load";
        QTest::newRow("speech load") << S << "model_load_failed" << "auto" << Stage::load << "model_load_failed";
        QTest::newRow("no memory on request") << E << "ok" << "error:embedding_context" << Stage::memory << "embedding_context";
        QTest::newRow("refused request") << E << "ok" << "error:inference_failed" << Stage::inference << "inference_failed";
        QTest::newRow("child dies") << E << "ok" << "exit" << Stage::interrupted << "process_ended";
        // Vector lengths one either side of 1024 and a null element are rejected as
        // invalid_vector.
        QTest::newRow("1023 numbers") << E << "ok" << "vector:1023" << Stage::inference << "invalid_vector";
        QTest::newRow("1025 numbers") << E << "ok" << "vector:1025" << Stage::inference << "invalid_vector";
        QTest::newRow("a null element") << E << "ok" << "nan" << Stage::inference << "invalid_vector";
        // A sum of squares of 0.995 passes while 0.99 and 1.02 fail.
        QTest::newRow("squares sum to 0.995") << E << "ok" << "norm:0.995" << Stage::ready << "ok";
        QTest::newRow("squares sum to 0.99") << E << "ok" << "norm:0.99" << Stage::inference << "invalid_vector";
        QTest::newRow("squares sum to 1.02") << E << "ok" << "norm:1.02" << Stage::inference << "invalid_vector";
        QTest::newRow("silence heard") << S << "ok" << "auto" << Stage::ready << "ok";
        QTest::newRow("speech reply without partial") << S << "ok" << "speech-nopartial" << Stage::inference
                                                      << "invalid_audio_response";
    }

    void failuresFallIntoTheirStages()
    {
        QFETCH(LocalModelKind, kind);
        QFETCH(QString, ready);
        QFETCH(QString, reply);
        QFETCH(Stage, stage);
        QFETCH(QString, code);
        m_small.installDirectly(kind, m_root->path());
        script(kind, {{"ready", ready}, {"replies", QJsonArray{reply}}});
        const LocalModelHealth health = check(kind, m_small, CW_FAKE_INFERENCE);
        QCOMPARE(rawValue(health.stage), rawValue(stage));
        QCOMPARE(health.runtimeCode, code);
        QCOMPARE(health.checksum, QStringLiteral("passed"));
        // Files always pass here, and each case launches the program exactly once.
        QCOMPARE(launches(kind), 1);
    }

    void aMissingProgramIsARuntimeProblem()
    {
        m_small.installDirectly(LocalModelKind::embedding, m_root->path());
        // A program path that does not exist is a runtime failure, reported after the files have
        // passed.
        const LocalModelHealth health = check(LocalModelKind::embedding, m_small, m_root->path() + "/no-program");
        QCOMPARE(health, (LocalModelHealth{Stage::runtime, health.checkedAt, "passed", "runtime_missing"}));
    }

    void noReplyWithinNinetySecondsIsInterrupted()
    {
        const LocalModelKind kind = LocalModelKind::embedding;
        m_small.installDirectly(kind, m_root->path());
        script(kind, {{"replies", QJsonArray{"hang"}}});
        auto clock = std::make_shared<ManualClock>();
        auto task = LocalModelSelfCheck::run(kind, m_root->path(), CW_FAKE_INFERENCE, {}, m_small.catalogue, clock,
                                             [](auto, auto, const auto&) {});
        // Waits for the launch, then reads the child's pid, which after one launch is the whole
        // trimmed log.
        QTRY_COMPARE(launches(kind), 1);
        const qint64 pid = readBytes(m_small.catalogue.location(kind, m_root->path()) + "/launches.log").trimmed().toLongLong();
        // Gives the check a moment to start waiting before the manual clock jumps the full 90
        // seconds.
        QTest::qWait(20);
        clock->advance(90000);
        const LocalModelHealth health = cw::test::waitFor(std::move(task));
        // A silent program ends as interrupted with code timeout, stamped with the clock's time.
        QCOMPARE(health, (LocalModelHealth{Stage::interrupted, clock->now(), "passed", "timeout"}));
        // kill with signal 0 only probes; its failure shows the child no longer exists.
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
    }

    void cancellingEndsTheCheckAndItsProgram()
    {
        const LocalModelKind kind = LocalModelKind::streamingSpeech;
        m_small.installDirectly(kind, m_root->path());
        script(kind, {{"replies", QJsonArray{"hang"}}});
        CancelToken token;
        auto task = LocalModelSelfCheck::run(kind, m_root->path(), CW_FAKE_INFERENCE, token, m_small.catalogue,
                                             Clock::system(), [](auto, auto, const auto&) {});
        QTRY_COMPARE(launches(kind), 1);
        const qint64 pid = readBytes(m_small.catalogue.location(kind, m_root->path()) + "/launches.log").trimmed().toLongLong();
        QTest::qWait(20);
        token.cancel();
        // Cancelling surfaces as CancelledError rather than a health result, and the child still
        // goes away.
        QVERIFY_THROWS_EXCEPTION(CancelledError, cw::test::waitFor(std::move(task)));
        QTRY_VERIFY(::kill(pid_t(pid), 0) != 0);
    }
};

QTEST_GUILESS_MAIN(LocalModelSelfCheckTest)
#include "tst_localmodelselfcheck.moc"
