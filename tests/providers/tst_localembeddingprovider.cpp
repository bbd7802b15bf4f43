/*
 * Tests the local embedding provider against a real model run through the inference child program,
 * and against a scripted fake program whose behaviour comes from a JSON file in a fresh folder for
 * each test. Every provider built here reports its stages to a journal hook, which counts worker
 * starts so a test can tell whether a new child process was launched. The fake program's request
 * log gives a second count: the lines it received. Each failing call is turned into a plain string
 * by failure(), so cancellation, a provider error and success can be compared directly.
 */
#include "InferenceChild.h"
#include "InferenceFixtures.h"
#include "core/LocalModelKind.h"
#include "core/SidekinError.h"
#include "providers/LocalEmbeddingProvider.h"
#include "support/CancelledError.h"
#include "support/LocalModelFixtures.h"
#include "support/WaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace cw;
using namespace cw::test;

// The knowledge base stores what this provider returns: a vector of the wrong width, a
// NaN or a zero vector must never get past it, and a failure must leave it unprepared so
// the next call starts a fresh model.
class LocalEmbeddingProviderTest : public QObject {
    Q_OBJECT
private:
    // Built once in initTestCase and shared by every test. The fake folder is remade in init, so
    // each test's script and request log begin empty.
    QTemporaryDir m_realModel;
    std::unique_ptr<QTemporaryDir> m_fakeModel;
    // Worker starts seen since init. A rise shows that a call launched a new child rather than
    // reusing the prepared one.
    int m_starts = 0;

    std::unique_ptr<LocalEmbeddingProvider> provider(const QString& folder, const QString& program,
                                                     std::shared_ptr<Clock> clock = Clock::system())
    {
        auto p = std::make_unique<LocalEmbeddingProvider>(folder, program, std::move(clock));
        // The journal receives every stage. Only workerStart adds one, because the bool converts
        // to 0 or 1.
        p->setJournal([this](CaptureDiagnostics::Stage stage, auto, const auto&) {
            m_starts += stage == CaptureDiagnostics::Stage::workerStart;
        });
        return p;
    }

    void script(const QJsonArray& launches)
    {
        // Writes the "launches" array that the fake program reads. The time-out test gives two
        // entries and expects two starts, one entry for each launch.
        QVERIFY(writeBytes(m_fakeModel->path() + "/fake.json", QJsonDocument(QJsonObject{{"launches", launches}}).toJson()));
    }

    // Counts newline-terminated lines in the fake program's request log, one for each request it
    // received.
    int requests() const { return int(readBytes(m_fakeModel->path() + "/requests.log").count('\n')); }

    // Returns an empty string on success, "cancelled" on cancellation, and the message of a
    // SidekinError. Other exceptions are not caught here.
    static QString failure(QCoro::Task<QList<EmbeddingProvider::Vector>> task)
    {
        try {
            cw::test::waitFor(std::move(task));
            return {};
        } catch (const CancelledError&) {
            return "cancelled";
        } catch (const SidekinError& error) {
            return error.message();
        }
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(inference_fixtures::makeEmbeddingModel(m_realModel.path())); }

    void init()
    {
        m_fakeModel = std::make_unique<QTemporaryDir>();
        m_starts = 0;
    }

    void embedsWithTheRealModel()
    {
        auto p = provider(m_realModel.path(), InferenceChild::programPath());
        QCOMPARE(p->model(), embeddingIdentity());
        QVERIFY(!p->isPrepared());
        // An empty list returns an empty result without preparing, so the start count stays at 0.
        QVERIFY(cw::test::waitFor(p->embed(QStringList{}, {})).isEmpty());
        QCOMPARE(m_starts, 0); // nothing to embed, no child

        QList<int> progress;
        QList<bool> preparedAtProgress;
        const auto vectors = cw::test::waitFor(p->embed(
            QStringList{"budget meeting", "会议预算", "hello world"},
            [&](int n) -> QCoro::Task<> {
                // The progress callback receives the running count 1, 2 and 3. The provider is
                // already prepared at each call.
                progress << n;
                preparedAtProgress << p->isPrepared();
                co_return;
            },
            {}));
        QCOMPARE(progress, (QList<int>{1, 2, 3}));
        QCOMPARE(preparedAtProgress, (QList<bool>{true, true, true}));
        QCOMPARE(vectors.size(), 3);
        for (const auto& v : vectors) {
            QCOMPARE(v.size(), 1024);
            double sum = 0;
            for (float x : v)
                sum += double(x) * x;
            // Every vector is 1024 wide and has unit length: the sum of its squared components is
            // within 1e-3 of 1.
            QVERIFY(std::abs(sum - 1.0) < 1e-3);
        }
        QVERIFY(vectors[0] != vectors[2]);
        QVERIFY(p->isPrepared());
        // A second prepare on a prepared provider leaves the start count at 1.
        cw::test::waitFor(p->prepare()); // already prepared: no new child
        QCOMPARE(m_starts, 1);

        // A text cut inside a surrogate pair (a clipped emoji) still gets its vector: the
        // program is sent valid JSON and stays up.
        const QString clipped = QStringLiteral("budget ") + QChar(0xD83D) + QStringLiteral(" meeting");
        const auto replaced = cw::test::waitFor(p->embed(QStringList{clipped, QStringLiteral("budget \uFFFD meeting")}, {}));
        QCOMPARE(replaced.size(), 2);
        // The lone high surrogate yields the same vector as U+FFFD, so the clipped text is
        // embedded as if it held the replacement character.
        QCOMPARE(replaced[0], replaced[1]);
        QVERIFY(p->isPrepared());
        QCOMPARE(m_starts, 1);

        // Input the program refuses fails with the worker's own sentence.
        QCOMPARE(failure(p->embed(QStringList{QString(100001, 'a')}, {})), kLocalModelCouldNotProcess);
        QVERIFY(!p->isPrepared());
        cw::test::waitFor(p->prepare());
        QVERIFY(p->isPrepared());
        QCOMPARE(m_starts, 2);

        p->close();
        QVERIFY(!p->isPrepared());
        // After close, both embed and prepare end in cancellation instead of starting a new child.
        QCOMPARE(failure(p->embed(QStringList{"after close"}, {})), QStringLiteral("cancelled"));
        QCOMPARE(failure([&]() -> QCoro::Task<QList<EmbeddingProvider::Vector>> {
                     co_await p->prepare();
                     co_return {};
                 }()),
                 QStringLiteral("cancelled"));
    }

    void rejectsUnusableVectors_data()
    {
        QTest::addColumn<QString>("reply");
        // Three kinds of bad reply: a vector one component short, a NaN component (sent as null),
        // and an all-zero vector.
        QTest::newRow("1023 numbers") << "vector:1023";
        QTest::newRow("a null component") << "nan";
        QTest::newRow("all zeros") << "zero";
    }

    void rejectsUnusableVectors()
    {
        QFETCH(QString, reply);
        script({QJsonObject{{"replies", QJsonArray{"auto", reply}}}});
        auto p = provider(m_fakeModel->path(), CW_FAKE_INFERENCE);
        QCOMPARE(failure(p->embed(QStringList{"a"}, {})), QString());
        QVERIFY(p->isPrepared());
        QList<int> progress;
        QCOMPARE(failure(p->embed(QStringList{"b", "c"},
                                  [&](int n) -> QCoro::Task<> {
                                      progress << n;
                                      co_return;
                                  },
                                  {})),
                 kLocalModelInvalidResponse);
        // The bad vector comes in reply to "b", so no progress is reported for either text.
        QVERIFY(progress.isEmpty());
        QVERIFY(p->isPrepared()); // a bad reply says nothing about the model's readiness
        QCOMPARE(requests(), 2);  // the list stopped at the first bad vector
    }

    void aTimeOutUnpreparesAndTheNextCallStartsAfresh()
    {
        // The first launch answers the setup request and then hangs. The second, empty entry
        // describes the fresh launch that follows the time-out.
        script({QJsonObject{{"replies", QJsonArray{"auto", "hang"}}}, QJsonObject{}});
        auto clock = std::make_shared<ManualClock>();
        auto p = provider(m_fakeModel->path(), CW_FAKE_INFERENCE, clock);
        cw::test::waitFor(p->prepare());
        QVERIFY(p->isPrepared());
        QCOMPARE(requests(), 1);
        // A repeat prepare sends no new request.
        cw::test::waitFor(p->prepare());
        QCOMPARE(requests(), 1);

        auto pending = p->embed(QStringList{"slow"}, {});
        QTRY_COMPARE(requests(), 2);
        // A 90 s jump of the manual clock goes past the provider's wait for the hung reply. The
        // call fails as "stopped" and leaves the provider unprepared.
        clock->advance(90000);
        QCOMPARE(failure(std::move(pending)), kLocalModelStopped);
        QVERIFY(!p->isPrepared());
        // The next embed prepares again by itself, which is the second worker start.
        QCOMPARE(failure(p->embed(QStringList{"again"}, {})), QString());
        QVERIFY(p->isPrepared());
        QCOMPARE(m_starts, 2);
    }

    void cancellationUnprepares()
    {
        script({QJsonObject{{"replies", QJsonArray{"auto", "hang"}}}});
        auto p = provider(m_fakeModel->path(), CW_FAKE_INFERENCE);
        cw::test::waitFor(p->prepare());
        CancelToken token;
        auto pending = p->embed(QStringList{"x"}, token);
        // The cancel is sent only after the request has reached the program, so it interrupts a
        // request that is really pending.
        QTRY_COMPARE(requests(), 2);
        token.cancel();
        QCOMPARE(failure(std::move(pending)), QStringLiteral("cancelled"));
        QVERIFY(!p->isPrepared());
    }
};

QTEST_GUILESS_MAIN(LocalEmbeddingProviderTest)
#include "tst_localembeddingprovider.moc"
