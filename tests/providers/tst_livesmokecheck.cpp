// The live start-up check against the scripted sessions service, with speech made by
// espeak-ng. The check's pacing (100 ms per chunk) and waits run on a manual clock.

#include "audio/PCMConverter.h"
#include "audio/WavFile.h"
#include "core/ServiceHTTPFailure.h"
#include "core/SidekinError.h"
#include "providers/LiveProtocol.h"
#include "providers/LiveSmokeCheck.h"
#include "support/CancelledError.h"
#include "support/FakeLiveService.h"
#include "support/PrivatePulseServer.h"
#include "support/TestCertificates.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

// Shared by the fake service and the check. The first test compares the session's Authorization
// header with "Bearer " plus this key.
const QString key = QStringLiteral("sk-smoke");

// Shared through shared_ptr between the check coroutine and the driving loop. finished is set
// last, so error and lines are complete once it reads true.
struct Outcome {
    bool finished = false;
    QString error; // "cancelled" for a cancellation
    QStringList lines;
};

// Runs the smoke check and collects each reported line. A SidekinError becomes its message and a
// CancelledError becomes "cancelled". Both paths, and success, end with finished set.
QCoro::Task<> check(LiveSmokeCheck::Options options, CancelToken token, std::shared_ptr<Outcome> outcome)
{
    // Named: g++ 12 destroys a lambda converted to std::function inside a co_await twice.
    const std::function<void(const QString&)> report = [outcome](const QString& line) {
        // Lines are kept in the order the check reports them, and the tests compare that order
        // exactly.
        outcome->lines.append(line);
    };
    try {
        co_await LiveSmokeCheck::run(key, std::move(options), report, token);
    } catch (const SidekinError& error) {
        outcome->error = error.message();
    } catch (const CancelledError&) {
        outcome->error = QStringLiteral("cancelled");
    }
    outcome->finished = true;
}

// One run of the check against `service`, its clock moved 50 ms at a time with a moment for
// the sockets in between.
struct CheckRun {
    // The same pointer goes into the check's options, so each advance here moves the check's
    // pacing and timeouts.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    CancelToken token;
    // Holds the coroutine so it stays alive while drive pumps events.
    QCoro::Task<> task;
    // Manual-clock time advanced so far. Tests compare it with bounds such as 1000, 13000 and
    // 25000 ms.
    qint64 elapsedMs = 0;

    // Uses a fixed model name and the shared test TLS client configuration. A nullopt audio path
    // runs the check without a file.
    void start(FakeLiveService& service, std::optional<QString> audio,
               LiveSpeechLanguage language = LiveSpeechLanguage::mixed)
    {
        LiveSmokeCheck::Options options;
        options.liveModel = QStringLiteral("gpt-live-test");
        options.language = language;
        options.audioPath = std::move(audio);
        options.endpoint = {service.url(), TestCertificates::shared().clientConfiguration()};
        options.clock = clock;
        task = check(std::move(options), token, outcome);
    }

    // Runs until the check ends; `stopAtMs` cancels it when the clock gets there.
    bool drive(qint64 stopAtMs = -1)
    {
        // The cap of 120000 ms allows 2400 steps of 50 ms. The loop stops as soon as the check has
        // finished.
        while (!outcome->finished && elapsedMs < 120000) {
            // A 4 ms real wait lets socket traffic and resumed coroutines run before the clock
            // moves again.
            QTest::qWait(4);
            if (outcome->finished)
                break;
            // stopAtMs of -1 never cancels. With 1000, the token is cancelled at the 21st step,
            // once 20 steps have moved the clock 1000 ms, and again on each later step.
            if (stopAtMs >= 0 && elapsedMs >= stopAtMs)
                token.cancel();
            clock->advance(50);
            elapsedMs += 50;
        }
        // Gives the check up to 10 s of real time to finish after the loop, for example while a
        // cancellation or the last reply is handled. Returns false if it never finishes.
        return QTest::qWaitFor([&] { return outcome->finished; }, 10000);
    }
};

// True when every byte is zero. An empty array also counts as silence, since 0 equals 0.
bool isSilence(const QByteArray& pcm)
{
    return pcm.count('\0') == pcm.size();
}

// Classifies each audio append on connection 1, in order, by decoding its base64 "audio" field.
QStringList chunkKinds(const FakeLiveService& service)
{
    QStringList kinds;
    for (const QJsonObject& event : service.events(1, QStringLiteral("session.input_audio.append"))) {
        const QByteArray pcm = QByteArray::fromBase64(event.value("audio").toString().toLatin1());
        kinds.append(isSilence(pcm) ? QStringLiteral("silence") : QStringLiteral("speech"));
    }
    return kinds;
}

} // namespace

class TestLiveSmokeCheck : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Makes the input files once: speech from espeak-ng, one second of silent 22.05 kHz mono
    // 16-bit WAV from sox, a text file, and the start of an MP3. A tool failure fails the case
    // with the tool's error text.
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(runTool(QStringLiteral("espeak-ng"),
                         {"-w", path("question.wav"), "What was the sample size of your second experiment?"}, &error),
                 qPrintable(error));
        QVERIFY2(runTool(QStringLiteral("sox"), {"-n", "-r", "22050", "-c", "1", "-b", "16", path("silence.wav"),
                                                 "trim", "0", "1"},
                         &error),
                 qPrintable(error));
        QFile text(path("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("Not audio.\n");
        // The start of an MP3 file (an ID3 tag, then a frame header): a format not read here.
        QFile mp3(path("speech.mp3"));
        QVERIFY(mp3.open(QIODevice::WriteOnly));
        // A 10-byte ID3 header, a 4-byte frame header and 400 zero bytes.
        mp3.write(QByteArray("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + QByteArray("\xff\xfb\x90\x64", 4)
                  + QByteArray(400, '\0'));
    }

    void withoutAudioOnlyStartAndCloseAreChecked()
    {
        FakeLiveService service(key);
        CheckRun run;
        run.start(service, std::nullopt, LiveSpeechLanguage::chinese);
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, QString());
        QCOMPARE(run.outcome->lines, QStringList({LiveSmokeCheck::startedLine, LiveSmokeCheck::closedLine}));

        // One session of the "Them" source in the meeting scenario, with the check's context.
        QCOMPARE(service.connectionCount(), 1);
        // The start event of connection 1 carries the session settings. The language given to
        // start appears in the instructions.
        const QJsonObject session = service.startEvent(1).value("session").toObject();
        QCOMPARE(session.value("model").toString(), QStringLiteral("gpt-live-test"));
        QCOMPARE(session.value("instructions").toString(),
                 LiveProtocol::instructions(Speaker::them, ScenarioProfile::meeting, LiveSpeechLanguage::chinese));
        QCOMPARE(session.value("input").toArray().at(0)["content"][0]["text"].toString(),
                 QStringLiteral("Prior conversation (reference only):\n") + LiveSmokeCheck::context);
        QCOMPARE(service.server().upgradeRequest(1).rawHeader("Authorization"), "Bearer " + key.toUtf8());

        // 1 s of silence in ten 100 ms chunks, at real-time pace.
        QCOMPARE(chunkKinds(service), QStringList(10, QStringLiteral("silence")));
        // 48000 bytes is one second of 24 kHz 16-bit samples: 24000 samples × 2 bytes.
        QCOMPARE(service.audio(1).size(), 48000);
        // Ten chunks paced at 100 ms need at least 1000 ms of manual clock.
        QVERIFY(run.elapsedMs >= 1000);
        QCOMPARE(service.events(1, QStringLiteral("session.close")).size(), 1);
        QCOMPARE(service.problems(), QStringList());
    }

    void speechIsTranscribedAndDelegated()
    {
        FakeLiveService service(key);
        // Once half a second of speech has arrived, the service "hears" a question.
        service.onSpeech = FakeLiveService::SpeechReply{
            24000,
            {FakeLiveService::text(FakeLiveService::transcriptDelta(QStringLiteral("What was the sample size"), 0,
                                                                     1500, QStringLiteral("ev_1"))),
             FakeLiveService::text(FakeLiveService::transcriptDelta(QStringLiteral(" 样本量是多少？"), 1500, 2600,
                                                                     QStringLiteral("ev_2"))),
             FakeLiveService::text(FakeLiveService::delegation(QStringLiteral("del_1"), 2600))}};
        CheckRun run;
        run.start(service, path("question.wav"));
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, QString());
        // Worked counts: "What was the sample size" has 4+3+3+6+4 = 20 Latin letters, and "样本量是多少"
        // has 6 Han characters. The full-width question mark counts as neither.
        QCOMPARE(run.outcome->lines,
                 QStringList({LiveSmokeCheck::startedLine, LiveSmokeCheck::closedLine,
                              "Synthetic caption script counts: Han=6, Latin=20, Hangul=0. Transcript text withheld.",
                              LiveSmokeCheck::delegationLine}));

        // The whole file went out as 24 kHz PCM in 100 ms chunks, then one chunk of silence,
        // since the question was delegated while the speech was still streaming.
        const auto wav = WavFile::decode([&] {
            QFile file(path("question.wav"));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }());
        QVERIFY(wav);
        // Duration of the source file, independent of its sample rate.
        const double seconds = double(wav->frames) / wav->format.sampleRate;
        const QByteArray sent = service.audio(1);
        // Everything sent minus the trailing silence chunk of 4800 bytes, which is 100 ms at 48000
        // bytes a second.
        const qsizetype speechBytes = sent.size() - 4800;
        // The resampled speech must match the file's length within 10 ms.
        QVERIFY2(std::abs(double(speechBytes) / 48000.0 - seconds) < 0.01,
                 qPrintable(QStringLiteral("%1 bytes for %2 s").arg(speechBytes).arg(seconds)));
        QVERIFY(isSilence(sent.right(4800)));
        // A ceiling division plus the silence chunk. For 121440 speech bytes (2.53 s), 25.3 rounds
        // up to 26 chunks, plus 1 gives 27.
        QCOMPARE(service.appendCount(1), int((speechBytes + 4799) / 4800) + 1);
        QCOMPARE(service.problems(), QStringList());
    }

    void silentFileReportsWhatWasMissing()
    {
        FakeLiveService service(key);
        // Armed to answer after one byte of speech with a delegation. The silent file gets no
        // transcript and no delegation.
        service.onSpeech = FakeLiveService::SpeechReply{1, {FakeLiveService::text(
                                                               FakeLiveService::delegation(QStringLiteral("never")))}};
        CheckRun run;
        run.start(service, path("silence.wav"));
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, QStringLiteral("Live connected but synthetic question transcription/delegation "
                                                    "was not observed (transcript=false, delegated=false)."));
        QCOMPARE(run.outcome->lines,
                 QStringList({LiveSmokeCheck::startedLine, LiveSmokeCheck::closedLine,
                              "Synthetic caption script counts: Han=0, Latin=0, Hangul=0. Transcript text withheld."}));
        // 1 s of file, then the 12 s silence tail in full.
        QCOMPARE(service.appendCount(1), 10 + 120);
        QVERIFY(run.elapsedMs >= 13000);
    }

    void delegationWithoutTranscriptIsNotEnough()
    {
        FakeLiveService service(key);
        service.onSpeech = FakeLiveService::SpeechReply{
            1, {FakeLiveService::text(FakeLiveService::delegation(QStringLiteral("d")))}};
        CheckRun run;
        run.start(service, path("question.wav"));
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, QStringLiteral("Live connected but synthetic question transcription/delegation "
                                                    "was not observed (transcript=false, delegated=true)."));
        // A delegation alone still leaves at least 120 silence chunks of the tail sent. In the
        // test above, where a transcript had also arrived, a single silence chunk followed the
        // speech.
        QCOMPARE(chunkKinds(service).count(QStringLiteral("silence")) >= 120, true);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("service never confirms the session") << "silent" << LiveProtocol::startupTimeoutMessage;
        QTest::newRow("key refused") << "401"
                                     << ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication)
                                            + " (HTTP 401)";
    }

    void startFailures()
    {
        QFETCH(QString, script);
        QFETCH(QString, error);
        FakeLiveService service(key);
        // "silent" keeps the service from confirming the session start. Any other row makes the
        // server refuse the socket upgrade with HTTP 401.
        if (script == QLatin1String("silent"))
            service.answerStart = false;
        else
            service.server().refuseUpgrades(401);
        CheckRun run;
        run.start(service, path("question.wav"));
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, error);
        // No lines at all: the started line appears only after the service confirms the session.
        QCOMPARE(run.outcome->lines, QStringList());
        // The provider's own failure ends the wait, before the check's 25 s.
        QVERIFY(run.elapsedMs < 25000);
        // No audio went out, since the session never started.
        QCOMPARE(service.appendCount(1), 0);
    }

    void unconfirmedCloseFails()
    {
        FakeLiveService service(key);
        service.answerClose = false;
        CheckRun run;
        run.start(service, std::nullopt);
        QVERIFY(run.drive());
        // The close was sent but never confirmed, so the closed line is missing and the check
        // fails.
        QCOMPARE(run.outcome->error, LiveSmokeCheck::notFinalizedMessage);
        QCOMPARE(run.outcome->lines, QStringList{LiveSmokeCheck::startedLine});
    }

    void unreadableFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << "missing.wav" << "The file “missing.wav” could not be read (not found).";
        QTest::newRow("not audio") << "notes.txt" << LiveSmokeCheck::undecodableMessage;
        // Says what it does read.
        QTest::newRow("mp3") << "speech.mp3"
                             << "Cannot decode synthetic audio. Give a WAV file (PCM or floating-point samples).";
    }

    void unreadableFiles()
    {
        QFETCH(QString, file);
        QFETCH(QString, error);
        FakeLiveService service(key);
        CheckRun run;
        // The file is read only after the session has started, which is why the started line
        // appears before the error.
        run.start(service, path(file));
        QVERIFY(run.drive());
        QCOMPARE(run.outcome->error, error);
        QCOMPARE(run.outcome->lines, QStringList{LiveSmokeCheck::startedLine});
        // The session was closed before the error came out.
        QCOMPARE(service.events(1, QStringLiteral("session.close")).size(), 1);
        QCOMPARE(service.appendCount(1), 0);
    }

    void cancellationClosesTheSession()
    {
        FakeLiveService service(key);
        CheckRun run;
        run.start(service, path("question.wav"));
        // Cancels once the clock reaches 1000 ms. The check still sends a session close and ends
        // with "cancelled".
        QVERIFY(run.drive(1000));
        QCOMPARE(run.outcome->error, QStringLiteral("cancelled"));
        QCOMPARE(service.events(1, QStringLiteral("session.close")).size(), 1);
        // At 100 ms a chunk, 1000 ms of clock allows about ten chunks before the cancel, well
        // under 25.
        QVERIFY(service.appendCount(1) < 25);
    }

    void scriptCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("counts");
        QTest::newRow("empty") << "" << "Han=0, Latin=0, Hangul=0";
        // Worked: 预算 and 元 give Han=3, "is" and "million" give Latin=9, and the digit 5 is not
        // counted.
        QTest::newRow("mixed") << "预算 is 5 million 元" << "Han=3, Latin=9, Hangul=0";
        // Seven syllables, then ㄱ and ᄀ, make Hangul=9. Compatibility jamo and leading jamo both
        // count.
        QTest::newRow("korean") << "예산은 얼마예요? ㄱ ᄀ" << "Han=0, Latin=0, Hangul=9";
        // U+3400 and U+9FFF are counted, but U+A000 and U+33FF are not, so the Han range runs from
        // 3400 to 9FFF inclusive.
        QTest::newRow("range edges") << QStringLiteral("\u3400\u9FFF\uA000\u33FF") << "Han=2, Latin=0, Hangul=0";
        // Only Z counts: the full-width Ａ and é are not ASCII letters.
        QTest::newRow("not ASCII letters") << QStringLiteral("ＡéZ") << "Han=0, Latin=1, Hangul=0";
        // U+20000 is held as a surrogate pair, and neither half is counted.
        QTest::newRow("extension B is outside") << QStringLiteral("\U00020000") << "Han=0, Latin=0, Hangul=0";
    }

    void scriptCounts()
    {
        QFETCH(QString, text);
        QFETCH(QString, counts);
        // scriptCounts wraps the counts in a fixed prefix and a sentence saying the transcript is
        // withheld.
        QCOMPARE(LiveSmokeCheck::scriptCounts(text),
                 QStringLiteral("Synthetic caption script counts: ") + counts + QStringLiteral(". Transcript text withheld."));
    }
};

// Runs the tests with a QCoreApplication event loop, which the sockets and coroutines need, and no
// GUI.
QTEST_GUILESS_MAIN(TestLiveSmokeCheck)
#include "tst_livesmokecheck.moc"
