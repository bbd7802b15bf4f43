/*
 * Drives the streaming speech engine through InferenceChild, started in each test with a mode and
 * a model folder, sending one JSON request per call and reading back one JSON reply. Tests send
 * audio ops carrying base64 PCM, in requests of a chosen size, and may end with a flush op.
 * collect folds every reply into a Run, so segment times and the speaking and partial flags can be
 * checked against where the speech really lies. initTestCase must run first: it builds the models,
 * the synthesised utterances and the conversation with its spoken intervals, which later tests
 * only read. Terms requests and a separate configuration echo program cover hotwords and how the
 * engine's settings reach sherpa.
 */
#include "InferenceChild.h"
#include "InferenceFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using cw::test::InferenceChild;
namespace fixtures = cw::test::inference_fixtures;

namespace {

// One recognised utterance as a reply reports it, with times in milliseconds on the engine's audio
// timeline; operator== lets whole segments be compared at once.
struct Segment {
    QString text;
    qint64 startMs = 0;
    qint64 endMs = 0;
    bool operator==(const Segment& other) const
    {
        return text == other.text && startMs == other.startMs && endMs == other.endMs;
    }
};

// A span of the conversation, in milliseconds, that holds speech; initTestCase fills one per
// utterance.
struct Interval {
    qint64 startMs;
    qint64 endMs;
};

// What a run of requests produced, gathered from every reply.
struct Run {
    // Segments from all replies, in the order the replies arrived.
    QList<Segment> segments;
    bool sawSpeaking = false;
    bool sawPartial = false;
    // Cleared by the first reply without a segments key, such as an error reply, and never set
    // again.
    bool allReplied = true;
    // The last reply seen, whatever it held; after a flushed feed this is the flush reply.
    QJsonObject lastReply;
};

// The detector may start an utterance up to half a second (the pre-roll) before the speech it
// heard, plus one 32 ms window, and needs its minimum silence (0.65 s) to end one.
constexpr qint64 earlyStartMs = 500 + 32 + 50;
// 750 ms of slack allowed after a spoken interval ends: the minimum silence plus 100 ms.
constexpr qint64 lateEndMs = 650 + 100;

// Folds one reply into run. A reply lacking a segments key marks the run as not fully answered and
// is otherwise skipped, so its speaking and partial fields are never read.
void collect(const QJsonObject& reply, Run& run)
{
    run.lastReply = reply;
    if (!reply.contains(QStringLiteral("segments"))) {
        run.allReplied = false;
        return;
    }
    for (const QJsonValue& value : reply.value(QStringLiteral("segments")).toArray()) {
        const QJsonObject object = value.toObject();
        // A missing or non-numeric time is stored as -1 rather than 0.
        run.segments.append(Segment{object.value(QStringLiteral("text")).toString(),
                                    object.value(QStringLiteral("start_ms")).toInteger(-1),
                                    object.value(QStringLiteral("end_ms")).toInteger(-1)});
    }
    // The flags only ever turn on: one reply with speaking true or a non-empty partial is enough
    // for the whole run.
    if (reply.value(QStringLiteral("speaking")).toBool())
        run.sawSpeaking = true;
    if (!reply.value(QStringLiteral("partial")).toString().isEmpty())
        run.sawPartial = true;
}

// Sends pcm in requests of chunkBytes each, optionally followed by a flush.
Run feed(InferenceChild& child, const QByteArray& pcm, qsizetype chunkBytes, bool flush)
{
    Run run;
    int id = 0;
    // Requests go out in offset order, each with chunkBytes bytes except a shorter last one; with
    // 2-byte samples at 16 kHz, 16000 bytes is 500 ms of audio. Empty pcm sends no audio request
    // at all.
    for (qsizetype offset = 0; offset < pcm.size(); offset += chunkBytes) {
        const QByteArray chunk = pcm.mid(offset, chunkBytes);
        // Ids count up from 1 within each feed, so every request in a run has its own id.
        collect(child.call({{QStringLiteral("id"), QString::number(++id)},
                            {QStringLiteral("op"), QStringLiteral("audio")},
                            {QStringLiteral("pcm"), QString::fromLatin1(chunk.toBase64())}}),
                run);
    }
    // The flush reply is collected like the others and so becomes lastReply.
    if (flush)
        collect(child.call({{QStringLiteral("id"), QStringLiteral("flush")}, {QStringLiteral("op"), QStringLiteral("flush")}}), run);
    return run;
}

// Asks the engine to replace its hotword list; the reply echoes id t, which termsAreChecked
// compares exactly.
QJsonObject termsRequest(const QJsonArray& terms)
{
    return {{QStringLiteral("id"), QStringLiteral("t")}, {QStringLiteral("op"), QStringLiteral("terms")},
            {QStringLiteral("terms"), terms}};
}

// True only for a reply with ok set and no error key at all.
bool accepted(const QJsonObject& reply)
{
    return reply.value(QStringLiteral("ok")).toBool() && !reply.contains(QStringLiteral("error"));
}

} // namespace

// Every test starts its own engine, so no engine state carries from one test to the next; slots
// with a _data twin run once per row, most often once per mode.
class StreamingSpeechEngineTest : public QObject {
    Q_OBJECT

private:
    // Root for both model folders, also passed to fixtures::speech.
    QTemporaryDir m_dir;
    QString m_paraformer;
    QString m_zipformer;
    // Synthesised audio of each sentence; initTestCase requires the question to last over 2 s and
    // the answer over 1 s.
    QByteArray m_question;
    QByteArray m_answer;
    // One second of silence, the question, two seconds of silence, the answer, two seconds.
    QByteArray m_conversation;
    // Where m_question and m_answer sit inside m_conversation, in milliseconds, in that order.
    QList<Interval> m_spoken;

    // Any mode other than zipformer falls back to the paraformer folder.
    QString folderFor(const QString& mode) const
    {
        return mode == QLatin1String("zipformer") ? m_zipformer : m_paraformer;
    }

    // Adds the mode column with one row per recogniser, for the tests whose _data slot calls it.
    static void addModes()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("paraformer") << QStringLiteral("paraformer");
        QTest::newRow("zipformer") << QStringLiteral("zipformer");
    }

    // The recognised text of one utterance of the question, with the engine's current terms.
    static QString recognise(InferenceChild& child, const QByteArray& speech)
    {
        // Half a second of lead-in and 1.5 s of trailing silence, more than the 0.65 s the
        // detector needs, so the utterance should close without a flush and appear among the
        // segments.
        const Run run = feed(child, fixtures::silence(500) + speech + fixtures::silence(1500), 16000, false);
        // Any count other than one comes back as a marker such as <0 segments>, so the caller's
        // failure message shows the count instead of text.
        if (run.segments.size() != 1)
            return QStringLiteral("<%1 segments>").arg(run.segments.size());
        return run.segments.first().text;
    }

private Q_SLOTS:
    // Must succeed before any other slot: every later test reads the model folders, the utterances
    // and m_spoken built here.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_paraformer = m_dir.filePath(QStringLiteral("paraformer"));
        m_zipformer = m_dir.filePath(QStringLiteral("zipformer"));
        QVERIFY(fixtures::makeSpeechModels(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(fixtures::makeSpeechModels(QStringLiteral("zipformer"), m_zipformer));
        m_question = fixtures::speech(QStringLiteral("Could you tell me what the budget for the next quarter looks like?"),
                                      m_dir.path());
        m_answer = fixtures::speech(QStringLiteral("Thank you, that answers my question."), m_dir.path());
        QVERIFY(fixtures::milliseconds(m_question) > 2000);
        QVERIFY(fixtures::milliseconds(m_answer) > 1000);

        m_conversation = fixtures::silence(1000);
        // Each interval is taken from the running length of the conversation: the question starts
        // at 1000 ms and ends at 1000 plus its length, and the answer starts 2000 ms after that.
        // With a 2500 ms question this gives 1000..3500 and an answer starting at 5500.
        m_spoken.append({fixtures::milliseconds(m_conversation), 0});
        m_conversation += m_question;
        m_spoken.last().endMs = fixtures::milliseconds(m_conversation);
        // The 2000 ms gap exceeds the 582 + 750 = 1332 ms of combined slack, so the widened
        // windows of the two intervals never overlap and a segment can match at most one.
        m_conversation += fixtures::silence(2000);
        m_spoken.append({fixtures::milliseconds(m_conversation), 0});
        m_conversation += m_answer;
        m_spoken.last().endMs = fixtures::milliseconds(m_conversation);
        m_conversation += fixtures::silence(2000);
    }

    void silenceGivesNoSegments_data() { addModes(); }

    void silenceGivesNoSegments()
    {
        QFETCH(QString, mode);
        InferenceChild child;
        QVERIFY(child.start(mode, folderFor(mode)));
        QVERIFY(child.waitReady());
        // Six seconds of silence in twelve 500 ms requests, then a flush: every reply must answer,
        // and none may give segments, speaking or a partial.
        const Run run = feed(child, fixtures::silence(6000), 16000, true);
        QVERIFY(run.allReplied);
        QVERIFY(run.segments.isEmpty());
        QVERIFY(!run.sawSpeaking);
        QVERIFY(!run.sawPartial);
    }

    void speechGivesSegmentsInsideTheSpeech_data() { addModes(); }

    void speechGivesSegmentsInsideTheSpeech()
    {
        QFETCH(QString, mode);
        InferenceChild child;
        QVERIFY(child.start(mode, folderFor(mode)));
        QVERIFY(child.waitReady());
        // The whole conversation in 500 ms requests, flushed after the answer's trailing 2 s of
        // silence.
        const Run run = feed(child, m_conversation, 16000, true);
        QVERIFY(run.allReplied);
        QVERIFY(run.sawSpeaking);
        QVERIFY(run.sawPartial);

        // Every segment lies within one spoken interval, in order, and each interval has one.
        QVERIFY2(!run.segments.isEmpty(), "no segment for speech");
        QList<int> hits(m_spoken.size(), 0);
        // -1 lets the first segment start anywhere, including at 0.
        qint64 previousEnd = -1;
        for (const Segment& segment : run.segments) {
            QVERIFY(!segment.text.isEmpty());
            QVERIFY2(segment.startMs < segment.endMs, qPrintable(QStringLiteral("%1..%2").arg(segment.startMs).arg(segment.endMs)));
            QVERIFY(segment.startMs >= previousEnd);
            previousEnd = segment.endMs;
            // Index of the interval whose widened window holds the whole segment. Example:
            // interval 1000..3500 widens to 418..4250, so a segment 450..3700 matches it.
            int inside = -1;
            for (int i = 0; i < m_spoken.size(); ++i) {
                if (segment.startMs >= m_spoken[i].startMs - earlyStartMs && segment.endMs <= m_spoken[i].endMs + lateEndMs)
                    inside = i;
            }
            QVERIFY2(inside >= 0, qPrintable(QStringLiteral("segment %1..%2 ms is outside the speech")
                                                 .arg(segment.startMs).arg(segment.endMs)));
            ++hits[inside];
        }
        // Both utterances must be recognised; an utterance may produce more than one segment.
        for (int i = 0; i < m_spoken.size(); ++i)
            QVERIFY2(hits[i] >= 1, qPrintable(QStringLiteral("no segment for utterance %1").arg(i + 1)));

        // The last utterance ended in silence before the flush: nothing is left open.
        QCOMPARE(run.lastReply.value(QStringLiteral("segments")).toArray().size(), 0);
        QCOMPARE(run.lastReply.value(QStringLiteral("partial")).toString(), QString());
        QCOMPARE(run.lastReply.value(QStringLiteral("speaking")), QJsonValue(false));
    }

    void requestSizeDoesNotChangeTheResult_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("chunkBytes");
        // Six rows, each mode with three sizes: besides 1000 bytes, 1026 bytes is 513 samples and
        // leaves one sample over each time, and 480000 bytes is 15 s per request.
        for (const QString& mode : {QStringLiteral("paraformer"), QStringLiteral("zipformer")}) {
            // 1,000 bytes is less than one window: samples wait for the next request.
            for (int chunk : {1000, 1026, 480000}) {
                // Row names must be unique, so they combine mode and size.
                const QByteArray name = QStringLiteral("%1, %2 bytes").arg(mode).arg(chunk).toUtf8();
                QTest::newRow(name.constData()) << mode << chunk;
            }
        }
    }

    void requestSizeDoesNotChangeTheResult()
    {
        QFETCH(QString, mode);
        QFETCH(int, chunkBytes);
        // A reference engine fed in the usual 500 ms requests gives the expected segments; a
        // second engine then gets the same audio cut at chunkBytes.
        InferenceChild reference;
        QVERIFY(reference.start(mode, folderFor(mode)));
        QVERIFY(reference.waitReady());
        const Run expected = feed(reference, m_conversation, 16000, true);
        QVERIFY(!expected.segments.isEmpty());

        InferenceChild child;
        QVERIFY(child.start(mode, folderFor(mode)));
        QVERIFY(child.waitReady());
        const Run run = feed(child, m_conversation, chunkBytes, true);
        QVERIFY(run.allReplied);
        // Times must match to the millisecond, so request boundaries may not shift where an
        // utterance is judged to start or end.
        QCOMPARE(run.segments.size(), expected.segments.size());
        for (qsizetype i = 0; i < run.segments.size(); ++i) {
            QCOMPARE(run.segments[i].text, expected.segments[i].text);
            QCOMPARE(run.segments[i].startMs, expected.segments[i].startMs);
            QCOMPARE(run.segments[i].endMs, expected.segments[i].endMs);
        }
    }

    void flushClosesTheOpenUtterance_data() { addModes(); }

    void flushClosesTheOpenUtterance()
    {
        QFETCH(QString, mode);
        InferenceChild child;
        QVERIFY(child.start(mode, folderFor(mode)));
        QVERIFY(child.waitReady());
        // Speech cut off mid-utterance, with an odd tail that does not fill a window.
        const QByteArray audio = fixtures::silence(1000) + m_question.left(m_question.size() / 2 / 2 * 2 + 300);
        // 2 bytes per sample and 16 samples per millisecond, with integer division rounding down.
        // The cut keeps half the question rounded down to a whole sample plus 300 bytes (150
        // samples, under one 512-sample window). Example: a 96000-byte question keeps 48300 bytes,
        // audio is 80300 bytes and receivedMs is 80300 / 2 / 16 = 2509.
        const qint64 receivedMs = audio.size() / 2 / 16;
        // No flush, so the utterance must still be open at the last reply: no segments yet,
        // speaking on and a partial transcript.
        const Run speaking = feed(child, audio, 16000, false);
        QVERIFY(speaking.segments.isEmpty());
        QCOMPARE(speaking.lastReply.value(QStringLiteral("speaking")), QJsonValue(true));
        QVERIFY(!speaking.lastReply.value(QStringLiteral("partial")).toString().isEmpty());

        // The flush alone must close the open utterance into exactly one segment and reset
        // speaking and partial.
        const QJsonObject flushed = child.call({{QStringLiteral("id"), QStringLiteral("f")}, {QStringLiteral("op"), QStringLiteral("flush")}});
        const QJsonArray segments = flushed.value(QStringLiteral("segments")).toArray();
        QCOMPARE(segments.size(), 1);
        const QJsonObject segment = segments.first().toObject();
        QVERIFY(!segment.value(QStringLiteral("text")).toString().isEmpty());
        // The speech began at 1000 ms, so the segment may start at most the pre-roll slack
        // earlier: 418 ms or later.
        QVERIFY(segment.value(QStringLiteral("start_ms")).toInteger() >= 1000 - earlyStartMs);
        // Closed at most at the end of the audio actually received, never in the zero fill.
        QVERIFY(segment.value(QStringLiteral("end_ms")).toInteger() <= receivedMs);
        QVERIFY(segment.value(QStringLiteral("end_ms")).toInteger() > segment.value(QStringLiteral("start_ms")).toInteger());
        QCOMPARE(flushed.value(QStringLiteral("partial")).toString(), QString());
        QCOMPARE(flushed.value(QStringLiteral("speaking")), QJsonValue(false));

        // Nothing is left for a second flush, and the engine goes on listening afterwards.
        const QJsonObject again = child.call({{QStringLiteral("id"), QStringLiteral("g")}, {QStringLiteral("op"), QStringLiteral("flush")}});
        QCOMPARE(again.value(QStringLiteral("segments")).toArray().size(), 0);
        // The same engine keeps its timeline after the flushes: new audio follows on from
        // receivedMs, so no new segment may start before it.
        const Run after = feed(child, m_conversation, 16000, true);
        QVERIFY(!after.segments.isEmpty());
        for (const Segment& later : after.segments)
            QVERIFY(later.startMs >= receivedMs);
    }

    // Zipformer only, since paraformer refuses every terms request. All four recognitions run on
    // one engine, so each check sees the terms left by the request before it.
    void hotwordsReachTheRecogniser()
    {
        // The stand-in transducer says X unless a hotword boosts AB past it.
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("zipformer"), m_zipformer));
        QVERIFY(child.waitReady());
        const QString plain = recognise(child, m_question);
        QVERIFY2(plain.contains(QLatin1Char('X')) && !plain.contains(QStringLiteral("AB")), qPrintable(plain));

        // Terms are upper-cased: "ab" becomes the model's token AB.
        QVERIFY(accepted(child.call(termsRequest({QStringLiteral("ab"), QStringLiteral("Cd")}))));
        const QString boosted = recognise(child, m_question);
        QVERIFY2(boosted.contains(QStringLiteral("AB")), qPrintable(boosted));

        // A refused list leaves the previous one in force.
        const QJsonObject refused = child.call(termsRequest({QStringLiteral("budget"), QStringLiteral("x:y")}));
        // Colon is one of the refused characters, so the whole list is refused even though budget
        // alone is a valid term.
        QCOMPARE(refused.value(QStringLiteral("error")).toString(), QStringLiteral("inference_failed"));
        QVERIFY(recognise(child, m_question).contains(QStringLiteral("AB")));

        // An empty list clears the hotwords.
        QVERIFY(accepted(child.call(termsRequest({}))));
        const QString cleared = recognise(child, m_question);
        QVERIFY2(!cleared.contains(QStringLiteral("AB")), qPrintable(cleared));
    }

    void termsAreChecked_data()
    {
        QTest::addColumn<QJsonArray>("terms");
        QTest::addColumn<bool>("ok");
        // Lists of 100 and 101 terms probe the count limit; each term is short and valid on its
        // own.
        QJsonArray hundred;
        for (int i = 0; i < 100; ++i)
            hundred.append(QStringLiteral("term %1").arg(i));
        QJsonArray hundredAndOne = hundred;
        hundredAndOne.append(QStringLiteral("one more"));

        QTest::newRow("empty list") << QJsonArray() << true;
        QTest::newRow("100 terms") << hundred << true;
        QTest::newRow("101 terms") << hundredAndOne << false;
        // Each term is limited to 100 units: 101 x characters are refused.
        QTest::newRow("100 units") << QJsonArray{QString(100, QLatin1Char('x'))} << true;
        QTest::newRow("101 units") << QJsonArray{QString(101, QLatin1Char('x'))} << false;
        // é is one UTF-16 unit but two UTF-8 bytes, so accepting 100 of them shows length is
        // counted in UTF-16 units, not bytes.
        QTest::newRow("100 two-byte units") << QJsonArray{QString(100, QChar(0xE9))} << true;
        // Each emoji is a surrogate pair of two units: 51 make 102 units, 50 make exactly 100.
        QTest::newRow("surrogate pairs over 100 units") << QJsonArray{QString(QStringLiteral("\U0001F600")).repeated(51)} << false;
        QTest::newRow("surrogate pairs at 100 units") << QJsonArray{QString(QStringLiteral("\U0001F600")).repeated(50)} << true;
        // Slash, line feed, carriage return, colon and hash are refused anywhere in a term, and so
        // is any entry that is not a string, even beside a valid one.
        QTest::newRow("slash") << QJsonArray{QStringLiteral("input/output")} << false;
        QTest::newRow("line feed") << QJsonArray{QStringLiteral("two\nlines")} << false;
        QTest::newRow("carriage return") << QJsonArray{QStringLiteral("two\rlines")} << false;
        QTest::newRow("colon") << QJsonArray{QStringLiteral("score :2")} << false;
        QTest::newRow("hash") << QJsonArray{QStringLiteral("#hash")} << false;
        QTest::newRow("number") << QJsonArray{QStringLiteral("fine"), 7} << false;
        QTest::newRow("null") << QJsonArray{QJsonValue::Null} << false;
        // Spaces inside a term and Chinese text are allowed.
        QTest::newRow("spaces and Chinese") << QJsonArray{QStringLiteral("quarterly budget"), QStringLiteral("预算")} << true;
    }

    void termsAreChecked()
    {
        QFETCH(QJsonArray, terms);
        QFETCH(bool, ok);
        // A fresh engine per row, so no earlier terms affect the reply.
        InferenceChild zipformer;
        QVERIFY(zipformer.start(QStringLiteral("zipformer"), m_zipformer));
        QVERIFY(zipformer.waitReady());
        const QJsonObject reply = zipformer.call(termsRequest(terms));
        // The reply must match exactly: only id and ok, or only id and the error code, with no
        // other keys.
        if (ok)
            QCOMPARE(reply, (QJsonObject{{QStringLiteral("id"), QStringLiteral("t")}, {QStringLiteral("ok"), true}}));
        else
            QCOMPARE(reply, (QJsonObject{{QStringLiteral("id"), QStringLiteral("t")}, {QStringLiteral("error"), QStringLiteral("inference_failed")}}));

        // The paraformer recogniser takes no hotwords at all.
        InferenceChild paraformer;
        QVERIFY(paraformer.start(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(paraformer.waitReady());
        QCOMPARE(paraformer.call(termsRequest(terms)).value(QStringLiteral("error")).toString(), QStringLiteral("inference_failed"));
    }

    void sherpaReadsTheConfigurationAsMeant_data() { addModes(); }

    void sherpaReadsTheConfigurationAsMeant()
    {
        // The sherpa-onnx structures are declared by hand; with its debug echo on, sherpa
        // prints what it read, so a misplaced field shows up as a wrong value here.
        QFETCH(QString, mode);
        const QString f = folderFor(mode);
        QProcess echo;
        // CW_SHERPA_CONFIG_ECHO is a program path set by the build; it runs with the mode and the
        // model folder, and its standard error must contain every expected line as a substring, in
        // any order.
        echo.start(QStringLiteral(CW_SHERPA_CONFIG_ECHO), {mode, f});
        // Loading the models can take time; a minute is allowed before the test fails.
        QVERIFY(echo.waitForFinished(60000));
        const QString log = QString::fromUtf8(echo.readAllStandardError());
        QCOMPARE(echo.exitCode(), 0);

        // Lines shared by both modes: empty paths for the model families not in use, the Silero
        // detector with a 512-sample window and 0.65 s minimum silence, endpointing off and debug
        // on.
        QStringList expected{
            QStringLiteral("feat_config=FeatureExtractorConfig(sampling_rate=16000, feature_dim=80,"),
            QStringLiteral("tokens=\"%1/tokens.txt\", num_threads=2,").arg(f),
            QStringLiteral("provider=\"cpu\""),
            QStringLiteral("zipformer2_ctc=OnlineZipformer2CtcModelConfig(model=\"\")"),
            QStringLiteral("nemo_ctc=OnlineNeMoCtcModelConfig(model=\"\")"),
            QStringLiteral("t_one_ctc=OnlineToneCtcModelConfig(model=\"\")"),
            QStringLiteral("ctc_fst_decoder_config=OnlineCtcFstDecoderConfig(graph=\"\", max_active=3000)"),
            QStringLiteral("enable_endpoint=False, max_active_paths=4, hotwords_score=1.5, hotwords_file=\"\""),
            QStringLiteral("blank_penalty=0"),
            QStringLiteral("rule_fsts=\"\", rule_fars=\"\""),
            QStringLiteral("hr=HomophoneReplacerConfig(lexicon=\"\", rule_fsts=\"\")"),
            QStringLiteral("silero_vad=SileroVadModelConfig(model=\"%1/silero_vad.onnx\", threshold=0.5, "
                           "min_silence_duration=0.65, min_speech_duration=0.2, max_speech_duration=12, window_size=512")
                .arg(f),
            QStringLiteral("ten_vad=TenVadModelConfig(model=\"\""),
            QStringLiteral("sample_rate=16000, num_threads=1, provider=\"cpu\", debug=True)"),
            QStringLiteral("recogniser created, detector created"),
        };
        // Zipformer adds its transducer files, BPE vocabulary and beam search; paraformer instead
        // gets its encoder and decoder, greedy search and no vocabulary.
        if (mode == QLatin1String("zipformer")) {
            expected << QStringLiteral("transducer=OnlineTransducerModelConfig(encoder=\"%1/encoder.int8.onnx\", "
                                       "decoder=\"%1/decoder.onnx\", joiner=\"%1/joiner.int8.onnx\")").arg(f)
                     << QStringLiteral("paraformer=OnlineParaformerModelConfig(encoder=\"\", decoder=\"\")")
                     << QStringLiteral("model_type=\"\", modeling_unit=\"cjkchar+bpe\", bpe_vocab=\"%1/bpe.vocab\"").arg(f)
                     << QStringLiteral("decoding_method=\"modified_beam_search\"");
        } else {
            expected << QStringLiteral("transducer=OnlineTransducerModelConfig(encoder=\"\", decoder=\"\", joiner=\"\")")
                     << QStringLiteral("paraformer=OnlineParaformerModelConfig(encoder=\"%1/encoder.int8.onnx\", "
                                       "decoder=\"%1/decoder.int8.onnx\")").arg(f)
                     // Left empty by the engine; "cjkchar" is sherpa's own default.
                     << QStringLiteral("model_type=\"\", modeling_unit=\"cjkchar\", bpe_vocab=\"\"")
                     << QStringLiteral("decoding_method=\"greedy_search\"");
        }
        for (const QString& text : expected)
            QVERIFY2(log.contains(text), qPrintable(QStringLiteral("missing: %1\n%2").arg(text, log)));
    }
};

QTEST_GUILESS_MAIN(StreamingSpeechEngineTest)
#include "tst_speechengine.moc"
