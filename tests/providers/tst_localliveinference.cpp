/*
 * Runs LocalLiveProvider against the real inference program, using model folders and synthesized
 * speech that initTestCase creates once. Each test builds a Session that records provider events
 * as text lines and keeps the transcript fragments, then connects, feeds PCM in 100 ms pieces,
 * waits for the backlog to drain and disconnects before comparing the event sequence. The failure
 * tests point the provider at an empty model folder or an absent program, or kill or stop the
 * running child. They then read /proc to check that no inference child of this process is left
 * behind.
 */
#include "InferenceChild.h"
#include "InferenceFixtures.h"
#include "LiveEventText.h"

#include "providers/LocalInferenceWorker.h"
#include "providers/LocalLiveProvider.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/types.h>
#include <unistd.h>

using namespace cw;
namespace fixtures = cw::test::inference_fixtures;

namespace {

// A "partial: " line with nothing after it marks the partial text being cleared; it comes just
// before every "closed" and every "failed" event.
const QString partialCleared = QStringLiteral("partial: ");
const QString stopped = QStringLiteral("failed: ") + LocalLiveProvider::stoppedMessage;

// The detector may open an utterance up to its pre-roll (0.5 s) plus a window before the
// speech it heard, and closes one after its minimum silence (0.65 s).
constexpr qint64 earlyStartMs = 500 + 32 + 50;
// 650 + 100 = 750 ms allowed after the speech ends.
constexpr qint64 lateEndMs = 650 + 100;

// The cuewright-inference children of this process.
QList<pid_t> inferenceChildren()
{
    QList<pid_t> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(::getpid());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& field : file.readAll().split(' ')) {
            // Fields are space separated and the last one ends with a newline; trimming handles
            // that, and an empty field parses as 0 and is skipped.
            const pid_t pid = pid_t(field.trimmed().toLong());
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            // The kernel cuts comm to 15 characters, so only that prefix of the program name can
            // be matched.
            if (pid > 0 && comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("cuewright-infer"))
                children.append(pid);
        }
    }
    return children;
}

struct Session {
    // Each session has its own clock, so advancing it affects only this provider.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<LocalLiveProvider> provider;
    QStringList events;
    QList<TranscriptFragment> fragments;

    Session(const QString& folder, bool contextual, QStringList terms = {},
            std::optional<QStringList> display = std::nullopt,
            const QString& executable = cw::test::InferenceChild::programPath())
    {
        // Listening started 1.5 s before this source connected.
        provider = std::make_unique<LocalLiveProvider>(folder, Speaker::you, clock->now().addMSecs(-1500), executable,
                                                       contextual, std::move(terms), std::move(display), clock);
        // Every event is stored as its text line; transcript events also keep their fragment for
        // the timing checks.
        provider->onEvent = [this](const LiveEvent& event) {
            events.append(liveEventText(event));
            if (const auto* transcript = event.as<LiveEvent::Transcript>())
                fragments.append(transcript->fragment);
        };
    }

    // Audio as the capture delivers it: 100 ms buffers.
    void feed(const QByteArray& pcm)
    {
        // 3200 bytes is one 100 ms buffer here; the last piece may be shorter.
        for (qsizetype offset = 0; offset < pcm.size(); offset += 3200)
            provider->sendAudio(pcm.mid(offset, 3200));
    }

    // Blocks until the provider has finished disconnecting, so every closing event is recorded
    // before the asserts run.
    void disconnect() { QCoro::waitFor(provider->disconnect()); }
};

} // namespace

// The provider against the real inference program, on the tiny stand-in models and
// espeak-ng speech.
class LocalLiveInferenceTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole test case, so the models and speech built in initTestCase serve every
    // test function.
    QTemporaryDir m_dir;
    QString m_paraformer;
    QString m_zipformer;
    QByteArray m_speech;

    QString folderFor(bool contextual) const { return contextual ? m_zipformer : m_paraformer; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_paraformer = m_dir.filePath(QStringLiteral("paraformer"));
        m_zipformer = m_dir.filePath(QStringLiteral("zipformer"));
        QVERIFY(fixtures::makeSpeechModels(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(fixtures::makeSpeechModels(QStringLiteral("zipformer"), m_zipformer));
        m_speech = fixtures::speech(QStringLiteral("Could you tell me what the budget for the next quarter looks like?"),
                                    m_dir.path());
        // At least 2 s of speech, so the detector has a full utterance to find.
        QVERIFY(fixtures::milliseconds(m_speech) > 2000);
    }

    void transcribesSpeech_data()
    {
        QTest::addColumn<bool>("contextual");
        QTest::newRow("paraformer") << false;
        QTest::newRow("zipformer with hotwords") << true;
    }

    void transcribesSpeech()
    {
        QFETCH(bool, contextual);
        Session session(folderFor(contextual), contextual);
        session.provider->connect(QString());
        // One second of silence, the question, two seconds of silence: all before the model
        // has loaded, so it waits in the backlog.
        session.feed(fixtures::silence(1000) + m_speech + fixtures::silence(2000));
        QTRY_VERIFY_WITH_TIMEOUT(session.events.contains(QStringLiteral("speech 0")), 60000);
        // A pending byte count of 0 means the backlog of fed audio has been fully processed.
        QTRY_COMPARE_WITH_TIMEOUT(session.provider->pendingBytes(), 0, 60000);
        session.disconnect();

        const QStringList& events = session.events;
        QCOMPARE(events.first(), QStringLiteral("ready"));
        QVERIFY2(events.indexOf(QStringLiteral("speech 1")) > 0, qPrintable(events.join('\n')));
        // The order of the two speech events is checked, not just that both are present.
        QVERIFY(events.indexOf(QStringLiteral("speech 0")) > events.indexOf(QStringLiteral("speech 1")));
        QVERIFY2(!events.filter(QRegularExpression(QStringLiteral("^partial: .+"))).isEmpty(), qPrintable(events.join('\n')));
        // A clean close ends with the partial text cleared and then "closed finalized", with no
        // failure anywhere before it.
        QCOMPARE(events.mid(events.size() - 2), (QStringList{partialCleared, QStringLiteral("closed finalized")}));
        QVERIFY(!events.join('\n').contains(QStringLiteral("failed")));

        // Every fragment lies within the speech, shifted by the 1.5 s before connecting.
        QVERIFY2(!session.fragments.isEmpty(), qPrintable(events.join('\n')));
        // 1500 ms before connecting plus 1000 ms of silence puts the speech at 2500 ms; each
        // fragment must lie within 1918 ms to speechEnd + 750 ms, be non-empty and not start
        // before the previous one ended.
        const qint64 speechStart = 1500 + 1000;
        const qint64 speechEnd = speechStart + fixtures::milliseconds(m_speech);
        qint64 previousEnd = 0;
        for (const TranscriptFragment& fragment : session.fragments) {
            QVERIFY(fragment.text.startsWith(QLatin1Char(' ')));
            QVERIFY(fragment.text.size() > 1);
            QCOMPARE(fragment.speaker, Speaker::you);
            QVERIFY2(fragment.startMS >= speechStart - earlyStartMs && fragment.endMS <= speechEnd + lateEndMs
                         && fragment.startMS < fragment.endMS && fragment.startMS >= previousEnd,
                     qPrintable(QStringLiteral("%1..%2 ms against speech %3..%4 ms")
                                    .arg(fragment.startMS).arg(fragment.endMS).arg(speechStart).arg(speechEnd)));
            previousEnd = fragment.endMS;
        }
    }

    void hotwordsReachTheModel()
    {
        // The stand-in transducer says X unless the hotword AB is boosted past it; the
        // display list restores the term's own spelling.
        Session plain(m_zipformer, true);
        plain.provider->connect(QString());
        plain.feed(fixtures::silence(500) + m_speech + fixtures::silence(1500));
        QTRY_COMPARE_WITH_TIMEOUT(plain.provider->pendingBytes(), 0, 60000);
        plain.disconnect();
        QVERIFY(!plain.fragments.isEmpty());
        for (const TranscriptFragment& fragment : plain.fragments)
            QVERIFY2(!fragment.text.contains(QStringLiteral("aB"), Qt::CaseInsensitive), qPrintable(fragment.text));

        // The boosted term is "ab" while the display list spells it "aB", so "aB" in the text
        // shows that both the boost and the display spelling were applied.
        Session boosted(m_zipformer, true, {QStringLiteral("ab")}, QStringList{QStringLiteral("aB")});
        boosted.provider->connect(QString());
        boosted.feed(fixtures::silence(500) + m_speech + fixtures::silence(1500));
        QTRY_COMPARE_WITH_TIMEOUT(boosted.provider->pendingBytes(), 0, 60000);
        boosted.disconnect();
        QStringList texts;
        for (const TranscriptFragment& fragment : boosted.fragments)
            texts.append(fragment.text);
        QVERIFY2(texts.join('|').contains(QStringLiteral("aB")), qPrintable(texts.join('|')));
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("failure");
        QTest::newRow("missing model") << "model" << stopped;
        // The installation's fault is named as such, and at once: the listening start that
        // connects the provider sees it before it returns.
        QTest::newRow("missing program") << "program" << QStringLiteral("failed: ") + kLocalRuntimeMissing;
    }

    void startFailures()
    {
        QFETCH(QString, cause);
        QFETCH(QString, failure);
        // A folder with no models makes the child refuse to load.
        const QString empty = m_dir.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));
        Session session(cause == "model" ? empty : m_paraformer, false, {}, std::nullopt,
                        cause == "program" ? m_dir.filePath(QStringLiteral("no-such-program"))
                                           : cw::test::InferenceChild::programPath());
        session.provider->connect(QString());
        // A missing program is reported inside connect itself, before any audio is fed.
        if (cause == "program")
            QCOMPARE(session.events, (QStringList{partialCleared, failure}));
        session.feed(fixtures::silence(500));
        QTRY_COMPARE_WITH_TIMEOUT(session.events, (QStringList{partialCleared, failure}), 60000);
        session.disconnect();
        // Disconnecting after the failure adds exactly one more clear and "closed unconfirmed".
        QCOMPARE(session.events.mid(2), (QStringList{partialCleared, QStringLiteral("closed unconfirmed")}));
        // The child that refused its model exits on its own; it is reaped when its exit is seen.
        QTRY_VERIFY(inferenceChildren().isEmpty());
    }

    void runningFailures_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("program ends") << "ends";
        QTest::newRow("program stops answering") << "hangs";
    }

    void runningFailures()
    {
        QFETCH(QString, cause);
        Session session(m_paraformer, false);
        session.provider->connect(QString());
        QTRY_VERIFY_WITH_TIMEOUT(session.provider->isReady(), 60000);
        const QList<pid_t> children = inferenceChildren();
        // Exactly one child must be running, so the signal below hits the provider's own child.
        QCOMPARE(children.size(), 1);
        ::kill(children.first(), cause == "ends" ? SIGKILL : SIGSTOP);

        session.feed(fixtures::silence(500));
        if (cause == "hangs") {
            // Nothing comes back; the request gives up after its 90 s.
            QTRY_VERIFY(session.clock->pendingSleepers() > 0);
            QTest::qWait(50);
            // While the child is stopped and no time has passed, nothing beyond ready is reported.
            QCOMPARE(session.events, QStringList{QStringLiteral("ready")});
            session.clock->advance(90000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(session.events, (QStringList{QStringLiteral("ready"), partialCleared, stopped}), 60000);
        session.disconnect();
        QCOMPARE(session.events.mid(3), (QStringList{partialCleared, QStringLiteral("closed unconfirmed")}));
        // The stopped child is still killed and reaped once the provider gives up on it.
        QTRY_VERIFY(inferenceChildren().isEmpty());
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(LocalLiveInferenceTest)
#include "tst_localliveinference.moc"
