/*
 * Checks the inference program's line protocol from outside, starting one child process per test
 * through InferenceChild. It covers the exit statuses: 2 for bad arguments, 1 after a ready:false
 * line when start-up fails, 3 for a malformed or oversized line, and 0 when input ends.
 * initTestCase builds the paraformer, zipformer and embedding model folders once in a temporary
 * directory that every test then reads, and folderFor maps a mode to its folder. Requests are
 * built with request and expected replies with failed and pong. Replies are compared as whole
 * objects, so any extra key in a reply also fails.
 */
#include "InferenceChild.h"
#include "InferenceFixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using cw::test::InferenceChild;
namespace fixtures = cw::test::inference_fixtures;

namespace {

// The longest accepted line, 4 × 1024 × 1024 bytes, not counting its line feed; one byte more ends
// the program with status 3.
constexpr qsizetype lineLimit = 4194304;

// The extra keys go in first and id and op are inserted after them, so an extra key named id or op
// is overwritten.
QJsonObject request(const QString& id, const QString& op, const QJsonObject& extra = {})
{
    QJsonObject object = extra;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("op"), op);
    return object;
}

// The one refusal reply the tests expect, with exactly these two keys.
QJsonObject failed(const QString& id)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("error"), QStringLiteral("inference_failed")}};
}

// The reply to ping. Comparing the whole object also catches any key the program adds.
QJsonObject pong(const QString& id)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("ok"), true}};
}

// A ping line of exactly this many bytes, padded inside an ignored key.
QByteArray pingOfLength(qsizetype length)
{
    // The head is 31 bytes and the tail 2, so a length of 4,194,304 gets 4,194,271 padding bytes;
    // a length below 33 cannot be met.
    const QByteArray head = R"({"id":"big","op":"ping","pad":")";
    const QByteArray tail = R"("})";
    return head + QByteArray(length - head.size() - tail.size(), 'x') + tail;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // QVERIFY and QCOMPARE return from this helper only: the test is marked failed, but the caller
    // goes on with a missing or short file.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class InferenceProtocolTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_paraformer;
    QString m_zipformer;
    QString m_embedding;

    // Every mode other than the two speech ones, embedding-cpu included, gets the embedding
    // folder.
    QString folderFor(const QString& mode) const
    {
        if (mode == QLatin1String("paraformer"))
            return m_paraformer;
        if (mode == QLatin1String("zipformer"))
            return m_zipformer;
        return m_embedding;
    }

    // A folder holding a copy of the paraformer models, for breaking one file of it.
    QString paraformerCopy(const QString& name)
    {
        // Each name gets its own fresh folder under m_dir, so breaking one file never touches the
        // shared paraformer models. The empty string returned on failure is checked only by
        // modelOfAnotherKindEndsTheProgram.
        const QString folder = m_dir.filePath(QStringLiteral("broken-") + name);
        if (!fixtures::makeSpeechModels(QStringLiteral("paraformer"), folder))
            return {};
        return folder;
    }

private Q_SLOTS:
    // Builds all three model folders once; m_dir removes them when the test object is destroyed. A
    // failure here stops the run before any test.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_paraformer = m_dir.filePath(QStringLiteral("paraformer"));
        m_zipformer = m_dir.filePath(QStringLiteral("zipformer"));
        m_embedding = m_dir.filePath(QStringLiteral("embedding"));
        QVERIFY(fixtures::makeSpeechModels(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(fixtures::makeSpeechModels(QStringLiteral("zipformer"), m_zipformer));
        QVERIFY(fixtures::makeEmbeddingModel(m_embedding));
    }

    void badArgumentsEndWithStatusTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The folder is the real paraformer one, so each row fails on its arguments alone: a
        // missing or extra argument, a mode in the wrong case, or an unknown or empty mode.
        const QString folder = m_dir.filePath(QStringLiteral("paraformer"));
        QTest::newRow("none") << QStringList{};
        QTest::newRow("mode only") << QStringList{QStringLiteral("paraformer")};
        QTest::newRow("three") << QStringList{QStringLiteral("paraformer"), folder, QStringLiteral("x")};
        QTest::newRow("wrong case") << QStringList{QStringLiteral("Paraformer"), folder};
        QTest::newRow("unknown mode") << QStringList{QStringLiteral("whisper"), folder};
        QTest::newRow("empty mode") << QStringList{QString(), folder};
    }

    void badArgumentsEndWithStatusTwo()
    {
        QFETCH(QStringList, arguments);
        InferenceChild child;
        // start only tells whether the process could be launched. The exit status 2 and the empty
        // output are what show that the arguments were rejected before any ready line.
        QVERIFY(child.start(arguments));
        QVERIFY(child.waitForExit());
        QVERIFY(!child.crashed());
        QCOMPARE(child.exitCode(), 2);
        QCOMPARE(child.unreadOutput(), QByteArray());
    }

    void readyThenEndOfInput_data()
    {
        QTest::addColumn<QString>("mode");
        // The four modes the program accepts; pingIsAnsweredByEitherEngine reuses these rows.
        for (const char* mode : {"paraformer", "zipformer", "embedding", "embedding-cpu"})
            QTest::newRow(mode) << QString::fromLatin1(mode);
    }

    void readyThenEndOfInput()
    {
        QFETCH(QString, mode);
        InferenceChild child;
        QVERIFY(child.start(mode, folderFor(mode)));
        // This compares the exact bytes of the ready line, key order included, not just its parsed
        // content.
        QCOMPARE(child.readLine(), QByteArray(R"({"protocol":1,"ready":true})"));
        // Closing standard input is the normal way to stop the program: it must end with status 0
        // and write nothing more.
        child.closeInput();
        QVERIFY(child.waitForExit());
        QVERIFY(!child.crashed());
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.unreadOutput(), QByteArray());
    }

    void pingIsAnsweredByEitherEngine_data() { readyThenEndOfInput_data(); }

    void pingIsAnsweredByEitherEngine()
    {
        QFETCH(QString, mode);
        InferenceChild child;
        QVERIFY(child.start(mode, folderFor(mode)));
        QVERIFY(child.waitReady());
        QCOMPARE(child.call(request(QStringLiteral("a"), QStringLiteral("ping"))), pong(QStringLiteral("a")));
        // Any id comes back unchanged; keys an operation does not use are ignored.
        const QString id = QStringLiteral("5E0C1D2A-‘é’…-\u4F60");
        QCOMPARE(child.call(request(id, QStringLiteral("ping"), {{QStringLiteral("text"), 5}})), pong(id));
        // Several requests in one write are answered one by one, in order.
        child.write(R"({"id":"1","op":"ping"})" "\n" R"({"op":"ping","id":"2"})" "\n");
        // The second line puts op before id, so the order of keys in a request does not matter.
        QCOMPARE(child.readObject(), pong(QStringLiteral("1")));
        QCOMPARE(child.readObject(), pong(QStringLiteral("2")));
        child.closeInput();
        QVERIFY(child.waitForExit());
        QCOMPARE(child.exitCode(), 0);
    }

    void lastLineWithoutLineFeedIsServed()
    {
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(child.waitReady());
        // Written without a line feed, with input closed before reading: the program must still
        // serve a last unterminated line when input ends, then exit normally.
        child.write(R"({"id":"last","op":"ping"})");
        child.closeInput();
        QCOMPARE(child.readObject(), pong(QStringLiteral("last")));
        QVERIFY(child.waitForExit());
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.unreadOutput(), QByteArray());
    }

    void lineAtTheLimitIsServed()
    {
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(child.waitReady());
        const QByteArray line = pingOfLength(lineLimit);
        // This checks the helper itself, so a wrong padding count cannot let the limit test pass
        // at the wrong length.
        QCOMPARE(line.size(), lineLimit);
        // sendLine adds the line feed, which does not count towards the limit.
        child.sendLine(line);
        QCOMPARE(child.readObject(), pong(QStringLiteral("big")));
        // The same at the very end of input, without its line feed.
        child.write(line);
        child.closeInput();
        QCOMPARE(child.readObject(), pong(QStringLiteral("big")));
        QVERIFY(child.waitForExit());
        QCOMPARE(child.exitCode(), 0);
    }

    void oversizedLineEndsWithStatusThree_data()
    {
        QTest::addColumn<bool>("lineFeed");
        QTest::newRow("with line feed") << true;
        QTest::newRow("input left open") << false;
    }

    void oversizedLineEndsWithStatusThree()
    {
        QFETCH(bool, lineFeed);
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(child.waitReady());
        // One byte over the limit. Both rows must end with status 3 and no reply at all, not even
        // an error object.
        const QByteArray line = pingOfLength(lineLimit + 1);
        // Without a line feed and with the input still open, the program must stop on its
        // own as soon as the line is too long, not wait for the rest of it.
        child.write(lineFeed ? line + '\n' : line);
        // In the open-input row this wait, 60 seconds by default, succeeds only if the program
        // stops by itself.
        QVERIFY(child.waitForExit());
        QVERIFY(!child.crashed());
        QCOMPARE(child.exitCode(), 3);
        QCOMPARE(child.unreadOutput(), QByteArray());
    }

    void malformedLineEndsWithStatusThree_data()
    {
        QTest::addColumn<QByteArray>("line");
        // Each row breaks the framing: the line is not one JSON object, is not valid UTF-8, has no
        // string id, or has a missing or null op. An empty line also counts as malformed and is
        // not skipped.
        QTest::newRow("empty line") << QByteArray();
        QTest::newRow("array") << QByteArray(R"([{"id":"a","op":"ping"}])");
        QTest::newRow("string") << QByteArray(R"("ping")");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("not json") << QByteArray("ping");
        QTest::newRow("cut short") << QByteArray(R"({"id":"a","op":"ping")");
        QTest::newRow("two objects") << QByteArray(R"({"id":"a","op":"ping"}{"id":"b","op":"ping"})");
        QTest::newRow("numeric id") << QByteArray(R"({"id":1,"op":"ping"})");
        QTest::newRow("no id") << QByteArray(R"({"op":"ping"})");
        QTest::newRow("no op") << QByteArray(R"({"id":"a"})");
        QTest::newRow("null op") << QByteArray(R"({"id":"a","op":null})");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"id\":\"\xff\xfe\",\"op\":\"ping\"}");
    }

    void malformedLineEndsWithStatusThree()
    {
        QFETCH(QByteArray, line);
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(child.waitReady());
        // The answered ping shows the program was serving before the bad line.
        QCOMPARE(child.call(request(QStringLiteral("first"), QStringLiteral("ping"))), pong(QStringLiteral("first")));
        child.sendLine(line);
        // This ping must never be answered. The empty unread output shows the program stopped at
        // the bad line instead of reading on.
        child.sendLine(R"({"id":"never","op":"ping"})");
        QVERIFY(child.waitForExit());
        QVERIFY(!child.crashed());
        QCOMPARE(child.exitCode(), 3);
        QCOMPARE(child.unreadOutput(), QByteArray());
    }

    void refusedRequestsAreAnsweredAndServingGoesOn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QJsonObject>("request");
        // Every row is a well-formed line the engine must refuse but survive. The rows cover an
        // operation of the other engine, terms sent to paraformer or an embedding mode, and op
        // names that differ from the lower-case ones only in case or are empty. They also cover
        // missing or mistyped fields such as terms, text and pcm.
        const QJsonArray terms{QStringLiteral("hello")};
        QTest::newRow("embed to speech") << QStringLiteral("paraformer")
            << request(QStringLiteral("r"), QStringLiteral("embed"), {{QStringLiteral("text"), QStringLiteral("hello")}});
        QTest::newRow("terms to paraformer") << QStringLiteral("paraformer")
            << request(QStringLiteral("r"), QStringLiteral("terms"), {{QStringLiteral("terms"), terms}});
        QTest::newRow("terms not a list") << QStringLiteral("zipformer")
            << request(QStringLiteral("r"), QStringLiteral("terms"), {{QStringLiteral("terms"), QStringLiteral("hello")}});
        QTest::newRow("terms missing") << QStringLiteral("zipformer")
            << request(QStringLiteral("r"), QStringLiteral("terms"));
        QTest::newRow("unknown op") << QStringLiteral("zipformer") << request(QStringLiteral("r"), QStringLiteral("listen"));
        QTest::newRow("op in other case") << QStringLiteral("paraformer") << request(QStringLiteral("r"), QStringLiteral("Ping"));
        QTest::newRow("empty op") << QStringLiteral("paraformer") << request(QStringLiteral("r"), QString());
        QTest::newRow("audio to embedding") << QStringLiteral("embedding-cpu")
            << request(QStringLiteral("r"), QStringLiteral("audio"), {{QStringLiteral("pcm"), QString()}});
        QTest::newRow("flush to embedding") << QStringLiteral("embedding-cpu") << request(QStringLiteral("r"), QStringLiteral("flush"));
        QTest::newRow("terms to embedding") << QStringLiteral("embedding")
            << request(QStringLiteral("r"), QStringLiteral("terms"), {{QStringLiteral("terms"), terms}});
        QTest::newRow("embed number") << QStringLiteral("embedding-cpu")
            << request(QStringLiteral("r"), QStringLiteral("embed"), {{QStringLiteral("text"), 5}});
        QTest::newRow("embed without text") << QStringLiteral("embedding-cpu") << request(QStringLiteral("r"), QStringLiteral("embed"));
        QTest::newRow("empty text") << QStringLiteral("embedding-cpu")
            << request(QStringLiteral("r"), QStringLiteral("embed"), {{QStringLiteral("text"), QString()}});
    }

    void refusedRequestsAreAnsweredAndServingGoesOn()
    {
        QFETCH(QString, mode);
        QFETCH(QJsonObject, request);
        InferenceChild child;
        QVERIFY(child.start(mode, folderFor(mode)));
        QVERIFY(child.waitReady());
        // A refusal is an ordinary reply that carries the request's id; the process does not exit.
        QCOMPARE(child.call(request), failed(QStringLiteral("r")));
        // The fetched variable named request hides the helper, so the global scope qualifier
        // reaches it. The answered ping shows that serving went on after the refusal.
        QCOMPARE(child.call(::request(QStringLiteral("next"), QStringLiteral("ping"))), pong(QStringLiteral("next")));
        child.closeInput();
        QVERIFY(child.waitForExit());
        QCOMPARE(child.exitCode(), 0);
    }

    void audioIsStrictBase64_data()
    {
        QTest::addColumn<QJsonValue>("pcm");
        QTest::addColumn<bool>("accepted");
        // Only padded standard base64 with no whitespace is accepted, and it must decode to an
        // even number of bytes. "AAA=" decodes to 2 bytes, one 16-bit sample, and "AAAAAA==" to 4,
        // two samples. An empty string is accepted as no audio.
        QTest::newRow("empty") << QJsonValue(QString()) << true;
        QTest::newRow("one sample") << QJsonValue(QStringLiteral("AAA=")) << true;
        QTest::newRow("two samples") << QJsonValue(QStringLiteral("AAAAAA==")) << true;
        QTest::newRow("all alphabet") << QJsonValue(QStringLiteral("+/+/")) << false; // 3 bytes: odd
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("number") << QJsonValue(42) << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("no padding") << QJsonValue(QStringLiteral("AAA")) << false;
        QTest::newRow("space") << QJsonValue(QStringLiteral("AAAA AAA=")) << false;
        QTest::newRow("line break") << QJsonValue(QStringLiteral("AAAA\nAAA=")) << false;
        QTest::newRow("padding inside") << QJsonValue(QStringLiteral("AA=AAAA=")) << false;
        QTest::newRow("three padding") << QJsonValue(QStringLiteral("A===")) << false;
        QTest::newRow("url alphabet") << QJsonValue(QStringLiteral("-_8=")) << false;
    }

    void audioIsStrictBase64()
    {
        QFETCH(QJsonValue, pcm);
        QFETCH(bool, accepted);
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(child.waitReady());
        QJsonObject audio = request(QStringLiteral("a"), QStringLiteral("audio"));
        // The Undefined value marks the missing row: the pcm key is left out entirely, not sent as
        // null.
        if (!pcm.isUndefined())
            audio.insert(QStringLiteral("pcm"), pcm);
        const QJsonObject reply = child.call(audio);
        if (accepted) {
            // Accepted audio this short gives the idle reply: no segments, an empty partial and
            // not speaking.
            const QJsonObject expected{{QStringLiteral("id"), QStringLiteral("a")},
                                       {QStringLiteral("segments"), QJsonArray()},
                                       {QStringLiteral("partial"), QString()},
                                       {QStringLiteral("speaking"), false}};
            QCOMPARE(reply, expected);
        } else {
            QCOMPARE(reply, failed(QStringLiteral("a")));
        }
    }

    void audioSizeLimits_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("accepted");
        // At 16 kHz and 2 bytes a sample, 480,000 bytes is 15 seconds and is still accepted, so
        // the limit is inclusive. 480,002 is even but above it and is refused.
        QTest::newRow("less than a window") << 1000 << true;
        QTest::newRow("fifteen seconds") << 480000 << true;
        QTest::newRow("odd") << 3 << false;
        QTest::newRow("odd above limit") << 480001 << false;
        QTest::newRow("even above limit") << 480002 << false;
    }

    void audioSizeLimits()
    {
        QFETCH(int, bytes);
        QFETCH(bool, accepted);
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("paraformer"), m_paraformer));
        QVERIFY(child.waitReady());
        // The byte count is fixed before encoding, so the rows test the decoded size, not the
        // length of the base64 text.
        const QString pcm = QString::fromLatin1(QByteArray(bytes, '\0').toBase64());
        const QJsonObject reply = child.call(request(QStringLiteral("a"), QStringLiteral("audio"), {{QStringLiteral("pcm"), pcm}}));
        if (accepted) {
            QCOMPARE(reply.value(QStringLiteral("segments")), QJsonValue(QJsonArray()));
            QCOMPARE(reply.value(QStringLiteral("speaking")), QJsonValue(false));
        } else {
            QCOMPARE(reply, failed(QStringLiteral("a")));
        }
        // Serving goes on after either outcome.
        QCOMPARE(child.call(request(QStringLiteral("next"), QStringLiteral("ping"))), pong(QStringLiteral("next")));
    }

    void flushIgnoresPcm()
    {
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("zipformer"), m_zipformer));
        QVERIFY(child.waitReady());
        // flush must not decode pcm at all: an invalid value still gets the full idle reply
        // instead of a refusal.
        const QJsonObject reply = child.call(request(QStringLiteral("f"), QStringLiteral("flush"),
                                                     {{QStringLiteral("pcm"), QStringLiteral("not base64!")}}));
        const QJsonObject expected{{QStringLiteral("id"), QStringLiteral("f")},
                                   {QStringLiteral("segments"), QJsonArray()},
                                   {QStringLiteral("partial"), QString()},
                                   {QStringLiteral("speaking"), false}};
        QCOMPARE(reply, expected);
    }

    void startUpFailuresAreReported_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("code");

        // The folders for the failure rows are built here, in the data function, inside m_dir so
        // they last for every row.
        const QString empty = m_dir.filePath(QStringLiteral("empty"));
        QVERIFY(QDir().mkpath(empty));
        const QString garbageModel = m_dir.filePath(QStringLiteral("garbage-gguf"));
        QVERIFY(QDir().mkpath(garbageModel));
        // 4,096 bytes of one letter, stored under the expected model name but not a model.
        writeFile(garbageModel + QStringLiteral("/bge-m3-Q8_0.gguf"), QByteArray(4096, 'G'));

        // Both embedding modes report embedding_load, whether the folder is empty, holds garbage
        // or is missing. Every speech row below reports model_load_failed.
        QTest::newRow("embedding without model") << QStringLiteral("embedding") << empty << QStringLiteral("embedding_load");
        QTest::newRow("cpu embedding without model") << QStringLiteral("embedding-cpu") << empty << QStringLiteral("embedding_load");
        QTest::newRow("garbage model") << QStringLiteral("embedding-cpu") << garbageModel << QStringLiteral("embedding_load");
        QTest::newRow("missing folder") << QStringLiteral("embedding") << m_dir.filePath(QStringLiteral("nowhere"))
                                        << QStringLiteral("embedding_load");
        QTest::newRow("paraformer without models") << QStringLiteral("paraformer") << empty << QStringLiteral("model_load_failed");
        QTest::newRow("zipformer without models") << QStringLiteral("zipformer") << empty << QStringLiteral("model_load_failed");

        // Each broken speech folder starts as a full copy with one file then replaced: the encoder
        // or the detector with filler bytes, or the decoder with an empty file.
        const QString corrupt = paraformerCopy(QStringLiteral("corrupt"));
        writeFile(corrupt + QStringLiteral("/encoder.int8.onnx"), QByteArray(2048, '\x07'));
        QTest::newRow("corrupt recogniser") << QStringLiteral("paraformer") << corrupt << QStringLiteral("model_load_failed");

        const QString emptyFile = paraformerCopy(QStringLiteral("empty-file"));
        writeFile(emptyFile + QStringLiteral("/decoder.int8.onnx"), QByteArray());
        QTest::newRow("empty recogniser file") << QStringLiteral("paraformer") << emptyFile << QStringLiteral("model_load_failed");

        const QString noDetector = m_dir.filePath(QStringLiteral("no-detector"));
        // Built with withDetector false, so only silero_vad.onnx is absent.
        QVERIFY(fixtures::makeSpeechModels(QStringLiteral("paraformer"), noDetector, false));
        QTest::newRow("detector missing") << QStringLiteral("paraformer") << noDetector << QStringLiteral("model_load_failed");

        const QString corruptDetector = paraformerCopy(QStringLiteral("corrupt-detector"));
        writeFile(corruptDetector + QStringLiteral("/silero_vad.onnx"), QByteArray(2048, '\x07'));
        QTest::newRow("corrupt detector") << QStringLiteral("paraformer") << corruptDetector << QStringLiteral("model_load_failed");
    }

    void startUpFailuresAreReported()
    {
        QFETCH(QString, mode);
        QFETCH(QString, folder);
        QFETCH(QString, code);
        InferenceChild child;
        QVERIFY(child.start(mode, folder));
        // The failure line has exactly ready:false and the error code, with no protocol key, and
        // nothing else follows it before exit status 1.
        QCOMPARE(child.readObject(), (QJsonObject{{QStringLiteral("ready"), false}, {QStringLiteral("error"), code}}));
        QVERIFY(child.waitForExit());
        QVERIFY(!child.crashed());
        QCOMPARE(child.exitCode(), 1);
        QCOMPARE(child.unreadOutput(), QByteArray());
    }

    void modelOfAnotherKindEndsTheProgram()
    {
        // sherpa-onnx ends the whole process itself (_Exit) on a valid ONNX file of another
        // kind; nothing in the process can stop that, which is why the engine lives in a
        // process of its own. The parent sees its child end before any ready line.
        const QString folder = paraformerCopy(QStringLiteral("wrong-kind"));
        QVERIFY(!folder.isEmpty());
        // The file is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(folder + QStringLiteral("/encoder.int8.onnx"));
        QVERIFY(QFile::copy(fixtures::sileroModelPath(), folder + QStringLiteral("/encoder.int8.onnx")));
        InferenceChild child;
        QVERIFY(child.start(QStringLiteral("paraformer"), folder));
        QVERIFY(child.waitForExit());
        // Only a non-zero status is required, because sherpa-onnx ends the process before the
        // engine can choose a status.
        QVERIFY(child.exitCode() != 0);
        QCOMPARE(child.unreadOutput(), QByteArray());
    }

    void parentGoneKeepsServingUntilInputEnds()
    {
        // Standard output is a pipe nobody reads any more: every write fails with a broken
        // pipe, which must not end the program; the end of its input does.
        const QString script = QStringLiteral(R"(
import os, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)
child = subprocess.Popen([sys.argv[1], "paraformer", sys.argv[2]], stdin=subprocess.PIPE,
                         stdout=write_end, stderr=subprocess.DEVNULL, env={"LC_ALL": "C"})
os.close(write_end)
child.stdin.write(b'{"id":"a","op":"ping"}\n' * 20 + b'{"id":"b","op":"audio","pcm":"AAA="}\n')
child.stdin.close()
sys.exit(child.wait() & 0xff)
)");
        // The Python parent closes the read end of the child's output before any reply. It starts
        // the child with only LC_ALL set, sends twenty pings and a one-sample audio request, then
        // closes input. It exits with the child's status masked to 8 bits, so a child killed by a
        // signal fails the test: a wait result of -13 masks to 243.
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, InferenceChild::programPath(), m_paraformer});
        // A child that blocked instead of ending when its input ended would make this 60-second
        // wait fail.
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitStatus(), QProcess::NormalExit);
        QCOMPARE(python.exitCode(), 0);
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application object. The moc include supplies the
// meta-object code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(InferenceProtocolTest)
#include "tst_protocol.moc"
