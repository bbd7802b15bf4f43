// Message building and parsing of the cloud realtime sessions service, and how a failed
// connection is explained to the user.

#include "core/ServiceHTTPFailure.h"
#include "providers/LiveProtocol.h"
#include "providers/WebSocketUpgradeStatus.h"
#include "support/TextUnits.h"
#include "support/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace cw;

// QTest::addColumn needs the column types registered with Qt's meta-type system; the data tables
// below use std::optional<int> columns.
Q_DECLARE_METATYPE(std::optional<cw::LiveEvent>)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// A fixed UTC receipt time, so expected transcript strings can spell it out.
const QDateTime receivedAt(QDate(2026, 3, 1), QTime(10, 0, 5), Qt::UTC);

// An invalid literal yields an empty object, so a typo in a test shows up as a failed comparison.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Renders a parse result as one string so data rows can state their expectations as text; no event
// gives "none" and any kind without a case gives "other".
QString describe(const std::optional<LiveEvent>& event)
{
    if (!event)
        return QStringLiteral("none");
    switch (event->kind()) {
    case LiveEvent::Kind::transcript: {
        const TranscriptFragment& f = event->as<LiveEvent::Transcript>()->fragment;
        // The three-string arg() fills %1 to %3 in one pass, so placeholder-like text in the
        // transcript is not substituted again. For example, the "delta" row gives two spaces after
        // "Them," because the delta itself starts with a space.
        return QStringLiteral("transcript(%1, %2, %3, %4-%5, %6)")
            .arg(f.id, rawValue(f.speaker), f.text)
            .arg(f.startMS)
            .arg(f.endMS)
            .arg(f.receivedAt.toString(Qt::ISODate));
    }
    case LiveEvent::Kind::delegation:
        return QStringLiteral("delegation(%1, %2)")
            .arg(event->as<LiveEvent::Delegation>()->id)
            .arg(event->as<LiveEvent::Delegation>()->offsetMS);
    case LiveEvent::Kind::failed: return QStringLiteral("failed(%1)").arg(event->as<LiveEvent::Failed>()->message);
    case LiveEvent::Kind::closed:
        // The bool converts to an integer here, so a finalized close prints as closed(1).
        return QStringLiteral("closed(%1)").arg(event->as<LiveEvent::Closed>()->finalized);
    case LiveEvent::Kind::ready: return QStringLiteral("ready");
    default: return QStringLiteral("other");
    }
}

} // namespace

class TestLiveProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Checks the endpoint is a wss URL on the sessions path, with no query, no user-info part, and
    // a non-empty host.
    void endpointIsTheSecureSessionsPath()
    {
        const QUrl url = LiveProtocol::endpoint();
        QCOMPARE(url.scheme(), QStringLiteral("wss"));
        QCOMPARE(url.path(), QStringLiteral("/v1/live/sessions"));
        QVERIFY(url.query().isEmpty());
        QVERIFY(url.userInfo().isEmpty());
        QVERIFY(!url.host().isEmpty());
    }

    void startEventShape()
    {
        const QJsonObject event = LiveProtocol::start(QStringLiteral("gpt-live-1"), Speaker::them,
                                                      ScenarioProfile::meeting, LiveSpeechLanguage::english, {});
        QCOMPARE(event.value("type").toString(), QStringLiteral("session.start"));
        // The identifier must parse as a UUID and be written in upper case.
        QVERIFY(parseUuid(event.value("event_id").toString()));
        QCOMPARE(event.value("event_id").toString(), event.value("event_id").toString().toUpper());
        // QJsonObject lists its keys in sorted order, so these lists are alphabetical. With an
        // empty context there is no "input" key in the session.
        QCOMPARE(event.keys(), QStringList({"event_id", "session", "type"}));

        const QJsonObject session = event.value("session").toObject();
        QCOMPARE(session.keys(), QStringList({"audio", "delegation", "instructions", "model", "store"}));
        QCOMPARE(session.value("model").toString(), QStringLiteral("gpt-live-1"));
        QCOMPARE(session.value("store"), QJsonValue(false));
        QCOMPARE(session.value("delegation").toObject(), object(R"({"type":"client"})"));
        QCOMPARE(session.value("audio").toObject(),
                 object(R"({"format":{"type":"audio/pcm","rate":24000},"output":{"voice":"marin"}})"));
        // The rate is written as an integer, not 24000.0.
        const QByteArray audioText = QJsonDocument(session.value("audio").toObject()).toJson(QJsonDocument::Compact);
        QVERIFY(audioText.contains("\"rate\":24000") && !audioText.contains("24000."));

        // Every event draws its own identifier.
        const QJsonObject again = LiveProtocol::start(QStringLiteral("gpt-live-1"), Speaker::them,
                                                      ScenarioProfile::meeting, LiveSpeechLanguage::english, {});
        QVERIFY(again.value("event_id") != event.value("event_id"));
    }

    // The context holds 1000 one-unit characters followed by 6000 two-unit characters: 7000
    // characters in 13 000 UTF-16 units. Keeping the last 6000 characters must drop exactly the
    // 1000 A's, which is context.mid(1000).
    void startCarriesTheLastSixThousandCharactersOfContext()
    {
        // Characters are grapheme clusters: "e" + combining acute is one character of two
        // UTF-16 units, so cutting by code units would keep the wrong stretch.
        QString context;
        for (int i = 0; i < 1000; ++i)
            context += QStringLiteral("A");
        for (int i = 0; i < 6000; ++i)
            context += QStringLiteral("e\u0301");
        QCOMPARE(text::graphemeCount(context), 7000);

        const QJsonObject session = LiveProtocol::start(QStringLiteral("m"), Speaker::you, ScenarioProfile::interview,
                                                        LiveSpeechLanguage::mixed, context)
                                        .value("session")
                                        .toObject();
        const QJsonArray input = session.value("input").toArray();
        QCOMPARE(input.size(), 1);
        const QJsonObject message = input.at(0).toObject();
        QCOMPARE(message.value("type").toString(), QStringLiteral("message"));
        QCOMPARE(message.value("role").toString(), QStringLiteral("user"));
        const QJsonArray content = message.value("content").toArray();
        QCOMPARE(content.size(), 1);
        QCOMPARE(content.at(0).toObject().value("type").toString(), QStringLiteral("input_text"));
        const QString text = content.at(0).toObject().value("text").toString();
        // The kept text begins with a whole "e" plus combining accent, so the cut does not split a
        // cluster.
        QVERIFY(text.startsWith(QStringLiteral("Prior conversation (reference only):\ne\u0301")));
        QCOMPARE(text, QStringLiteral("Prior conversation (reference only):\n") + context.mid(1000));

        // A context shorter than the limit is kept whole, after the same prefix.
        const QJsonObject shortContext = LiveProtocol::start(QStringLiteral("m"), Speaker::you,
                                                             ScenarioProfile::interview, LiveSpeechLanguage::mixed,
                                                             QStringLiteral("Hello there"))
                                             .value("session")
                                             .toObject();
        QCOMPARE(shortContext.value("input")[0]["content"][0]["text"].toString(),
                 QStringLiteral("Prior conversation (reference only):\nHello there"));
    }

    void instructionsText()
    {
        // The closing paragraph that every speaker, scenario and language combination ends with.
        const QString tail = QStringLiteral(
            "Stay silent; the application has no voice output. Listen continuously, including interruptions and "
            "corrections.\n"
            "Delegate to the client only when a meaningful question or request is sufficiently complete. Do not "
            "delegate on\n"
            "each pause, fragments, rhetorical questions, backchannels, or a question already answered by You.\n"
            "Recognize follow-ups and delegate a new follow-up once. The client retrieves documents and generates the\n"
            "answer in a separate text overlay while you keep listening. Wait for completion and don't repeat "
            "delegations.");

        // Remote participants in a meeting with Mandarin expected: the language block sits between
        // the scenario sentence and the shared tail.
        QCOMPARE(LiveProtocol::instructions(Speaker::them, ScenarioProfile::meeting, LiveSpeechLanguage::chinese),
                 QStringLiteral(
                     "You are the conversation understanding layer of a private text sidekin. This input is remote "
                     "participants (Them). Detect substantive questions directed to the sidekin user.\n"
                     "Prioritize decisions, exact facts, tradeoffs and next actions. Keep the response brief and "
                     "practical.\n"
                     "Transcribe the words actually spoken, in their original language and script. Expect primarily "
                     "Mandarin Chinese. Write spoken Mandarin in Simplified Chinese. Preserve English names and "
                     "technical terms only when actually spoken. Do not translate or invent words to fit this "
                     "preference.\n"
                     "Do not use Korean or Japanese script for Mandarin or English speech unless those languages are "
                     "clearly spoken.\n")
                     + tail);

        // Without a language preference the language block is left out: an empty line follows
        // the scenario sentence.
        const QString unrestricted =
            LiveProtocol::instructions(Speaker::room, ScenarioProfile::defense, LiveSpeechLanguage::unrestricted);
        QCOMPARE(unrestricted,
                 QStringLiteral("You are the conversation understanding layer of a private text sidekin. This input "
                                "is a shared room microphone. Speaker identity is uncertain. Detect substantive "
                                "questions directed to the presenter.\n"
                                "Explain methods and assumptions precisely. Include sample sizes, limitations and "
                                "alternative explanations when supported.\n\n")
                     + tail);
        QVERIFY(!unrestricted.contains(QStringLiteral("Transcribe the words actually spoken")));
        QVERIFY(!unrestricted.contains(QStringLiteral("Do not use Korean or Japanese script")));

        // The user's own microphone gets a sentence that forbids delegation; only the opening is
        // compared.
        QVERIFY(LiveProtocol::instructions(Speaker::you, ScenarioProfile::interview, LiveSpeechLanguage::english)
                    .startsWith(QStringLiteral(
                        "You are the conversation understanding layer of a private text sidekin. This input is the "
                        "sidekin user's own microphone (You). Listen and transcribe; do not delegate requests for "
                        "assistance.\nGive a concise, natural spoken interview answer.")));

        // The start event carries the same text.
        QCOMPARE(LiveProtocol::start(QStringLiteral("m"), Speaker::room, ScenarioProfile::defense,
                                     LiveSpeechLanguage::unrestricted, {})
                     .value("session")["instructions"]
                     .toString(),
                 unrestricted);
    }

    void clientEvents()
    {
        // The raw bytes become the text of the audio field; empty input still produces the field,
        // as an empty string.
        const QJsonObject audio = LiveProtocol::inputAudioAppend(QByteArray("\x01\x00\xff\x7f", 4));
        QCOMPARE(audio, object(R"({"type":"session.input_audio.append","audio":"AQD/fw=="})"));
        QCOMPARE(LiveProtocol::inputAudioAppend({}), object(R"({"type":"session.input_audio.append","audio":""})"));

        const QJsonObject thinking = LiveProtocol::thinkingAppend(QStringLiteral("Brief result"), std::nullopt);
        QCOMPARE(thinking.keys(), QStringList({"content", "delegation_id", "event_id", "type"}));
        // Without a delegation the delegation_id key is still present, holding null rather than
        // being left out.
        QVERIFY(thinking.value("delegation_id").isNull());
        QCOMPARE(thinking.value("type").toString(), QStringLiteral("session.thinking.append"));
        QCOMPARE(thinking.value("content").toString(), QStringLiteral("Brief result"));
        QVERIFY(parseUuid(thinking.value("event_id").toString()));
        QCOMPARE(LiveProtocol::thinkingAppend(QStringLiteral("x"), QStringLiteral("del_7")).value("delegation_id"),
                 QJsonValue(QStringLiteral("del_7")));

        const QJsonObject close = LiveProtocol::close();
        // A close event carries only its identifier and type.
        QCOMPARE(close.keys(), QStringList({"event_id", "type"}));
        QCOMPARE(close.value("type").toString(), QStringLiteral("session.close"));
        QVERIFY(parseUuid(close.value("event_id").toString()));
    }

    void parseServerEvents_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");

        // The expected failure texts come from ServiceHTTPFailure itself, so these rows follow its
        // wording.
        const QString billing = ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::billing);
        const QString service = ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::service);
        const QString authentication = ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication);

        QTest::newRow("started") << QByteArray(R"({"type":"session.started","session":{}})") << "ready";
        QTest::newRow("delta") << QByteArray(
            R"({"type":"session.input_transcript.delta","delta":" What is it?","start_ms":1200,"end_ms":2500,"event_id":"ev_1"})")
                               << "transcript(ev_1, Them,  What is it?, 1200-2500, 2026-03-01T10:00:05Z)";
        // Integral doubles are accepted as milliseconds, with 1.0 read as 1 and 2e3 as 2000. A
        // missing event_id, a string start, a fractional end or a non-string delta each give no
        // event.
        QTest::newRow("delta with integral double")
            << QByteArray(R"({"type":"session.input_transcript.delta","delta":"a","start_ms":1.0,"end_ms":2e3,"event_id":"e"})")
            << "transcript(e, Them, a, 1-2000, 2026-03-01T10:00:05Z)";
        QTest::newRow("delta without event_id")
            << QByteArray(R"({"type":"session.input_transcript.delta","delta":"a","start_ms":1,"end_ms":2})") << "none";
        QTest::newRow("delta with string start")
            << QByteArray(R"({"type":"session.input_transcript.delta","delta":"a","start_ms":"1","end_ms":2,"event_id":"e"})")
            << "none";
        QTest::newRow("delta with fractional end")
            << QByteArray(R"({"type":"session.input_transcript.delta","delta":"a","start_ms":1,"end_ms":2.5,"event_id":"e"})")
            << "none";
        QTest::newRow("delta with numeric text")
            << QByteArray(R"({"type":"session.input_transcript.delta","delta":5,"start_ms":1,"end_ms":2,"event_id":"e"})")
            << "none";

        // offset_ms is read only from the top level, next to the delegation object; when missing,
        // nested or not an integer it is 0. The target must be "client", the id must be present,
        // and delegation must be an object.
        QTest::newRow("delegation")
            << QByteArray(R"({"type":"session.delegation.created","delegation":{"target":"client","id":"d1"},"offset_ms":4200})")
            << "delegation(d1, 4200)";
        QTest::newRow("delegation without offset")
            << QByteArray(R"({"type":"session.delegation.created","delegation":{"target":"client","id":"x"}})")
            << "delegation(x, 0)";
        QTest::newRow("delegation offset inside is not read")
            << QByteArray(R"({"type":"session.delegation.created","delegation":{"target":"client","id":"x","offset_ms":99}})")
            << "delegation(x, 0)";
        QTest::newRow("delegation offset not an integer")
            << QByteArray(R"({"type":"session.delegation.created","delegation":{"target":"client","id":"x"},"offset_ms":"5"})")
            << "delegation(x, 0)";
        QTest::newRow("delegation to server")
            << QByteArray(R"({"type":"session.delegation.created","delegation":{"target":"server","id":"x"}})") << "none";
        QTest::newRow("delegation without target")
            << QByteArray(R"({"type":"session.delegation.created","delegation":{"id":"x"}})") << "none";
        QTest::newRow("delegation without id")
            << QByteArray(R"({"type":"session.delegation.created","delegation":{"target":"client"}})") << "none";
        QTest::newRow("delegation not an object")
            << QByteArray(R"({"type":"session.delegation.created","delegation":"client"})") << "none";

        QTest::newRow("closed") << QByteArray(R"({"type":"session.closed"})") << "closed(1)";
        // The error is classified from its code or its type: insufficient_quota gives billing,
        // invalid_api_key gives authentication, and an error with no details gives the generic
        // service message.
        QTest::newRow("error quota")
            << QByteArray(R"({"type":"error","error":{"code":"insufficient_quota","message":"You exceeded..."}})")
            << "failed(" + billing + ")";
        QTest::newRow("error key") << QByteArray(R"({"type":"error","error":{"type":"invalid_api_key"}})")
                                   << "failed(" + authentication + ")";
        QTest::newRow("error bare") << QByteArray(R"({"type":"error"})") << "failed(" + service + ")";

        // Unknown types, a non-string type and a missing type are all ignored.
        QTest::newRow("unknown type") << QByteArray(R"({"type":"session.updated"})") << "none";
        QTest::newRow("type not a string") << QByteArray(R"({"type":7})") << "none";
        QTest::newRow("no type") << QByteArray(R"({"delta":"a"})") << "none";
    }

    void parseServerEvents()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Confirms the literal itself is valid JSON, so a "none" result comes from parse() and not
        // from a broken row.
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Speaker::them is printed as "Them" in the expected transcript strings.
        QCOMPARE(describe(LiveProtocol::parse(document.object(), Speaker::them, receivedAt)), expected);
    }

    // The fragment's speaker comes from the argument given to parse, and non-ASCII text passes
    // through unchanged.
    void parseKeepsTheConnectionsSpeaker()
    {
        const auto event = LiveProtocol::parse(
            object(R"({"type":"session.input_transcript.delta","delta":"你好","start_ms":0,"end_ms":10,"event_id":"e"})"),
            Speaker::room, receivedAt);
        QVERIFY(event && event->as<LiveEvent::Transcript>());
        QCOMPARE(event->as<LiveEvent::Transcript>()->fragment.speaker, Speaker::room);
        QCOMPARE(event->as<LiveEvent::Transcript>()->fragment.text, QStringLiteral("你好"));
    }

    // Errors reported inside a session have no HTTP status, so unlike a refused upgrade their
    // message has no HTTP suffix.
    void serviceErrorNeverCarriesAnHTTPSuffix()
    {
        const auto event = LiveProtocol::parse(object(R"({"type":"error","error":{"code":"insufficient_quota"}})"),
                                               Speaker::you, receivedAt);
        QVERIFY(event && event->as<LiveEvent::Failed>());
        QVERIFY(!event->as<LiveEvent::Failed>()->message.contains(QStringLiteral("HTTP")));
    }

    void connectionFailure_data()
    {
        QTest::addColumn<std::optional<int>>("status");
        QTest::addColumn<int>("error"); // -1: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");

        // Builds the expected message: the kind's text followed by " (HTTP n)".
        const auto suffixed = [](ServiceHTTPFailure::Kind kind, int status) {
            return ServiceHTTPFailure::message(kind) + QStringLiteral(" (HTTP %1)").arg(status);
        };
        using K = ServiceHTTPFailure::Kind;
        // Statuses 400, 401, 402, 403, 404 and 429 map to their kinds, carry the suffix and are
        // not retried, even when a socket error is also given, as in the 401 row.
        QTest::newRow("400") << std::optional<int>(400) << -1 << suffixed(K::parameters, 400) << false;
        QTest::newRow("401 with error") << std::optional<int>(401) << int(QAbstractSocket::ConnectionRefusedError)
                                        << suffixed(K::authentication, 401) << false;
        QTest::newRow("402") << std::optional<int>(402) << -1 << suffixed(K::billing, 402) << false;
        QTest::newRow("403") << std::optional<int>(403) << -1 << suffixed(K::permission, 403) << false;
        QTest::newRow("404") << std::optional<int>(404) << -1 << suffixed(K::model, 404) << false;
        QTest::newRow("429") << std::optional<int>(429) << -1 << suffixed(K::rateLimit, 429) << false;
        // Other statuses, such as 405, 428 and 500, read as a network failure and are retried; a
        // socket time-out turns the message into the startup time-out.
        QTest::newRow("405 is retried") << std::optional<int>(405) << -1 << LiveProtocol::networkMessage << true;
        QTest::newRow("428 is retried") << std::optional<int>(428) << -1 << LiveProtocol::networkMessage << true;
        QTest::newRow("500 no error") << std::optional<int>(500) << -1 << LiveProtocol::networkMessage << true;
        QTest::newRow("500 timed out") << std::optional<int>(500) << int(QAbstractSocket::SocketTimeoutError)
                                       << LiveProtocol::startupTimeoutMessage << true;
        // Without a status, a time-out gives the startup time-out message, a network error gives
        // the offline message, and any other error gives the network message; all of them are
        // retried.
        QTest::newRow("nothing") << std::optional<int>() << -1 << LiveProtocol::networkMessage << true;
        QTest::newRow("timed out") << std::optional<int>() << int(QAbstractSocket::SocketTimeoutError)
                                   << LiveProtocol::startupTimeoutMessage << true;
        QTest::newRow("offline") << std::optional<int>() << int(QAbstractSocket::NetworkError)
                                 << LiveProtocol::offlineMessage << true;
        QTest::newRow("remote closed") << std::optional<int>() << int(QAbstractSocket::RemoteHostClosedError)
                                       << LiveProtocol::networkMessage << true;
        QTest::newRow("tls failed") << std::optional<int>() << int(QAbstractSocket::SslHandshakeFailedError)
                                    << LiveProtocol::networkMessage << true;
    }

    void connectionFailure()
    {
        QFETCH(std::optional<int>, status);
        QFETCH(int, error);
        QFETCH(QString, message);
        QFETCH(bool, retry);
        // The data table uses -1 for "no socket error", which maps to an empty optional here.
        const std::optional<QAbstractSocket::SocketError> socketError =
            error < 0 ? std::nullopt : std::optional(QAbstractSocket::SocketError(error));
        const LiveProtocol::ConnectionFailure failure = LiveProtocol::connectionFailure(status, socketError);
        QCOMPARE(failure.message, message);
        QCOMPARE(failure.retry, retry);
    }

    void upgradeStatusFromQtErrorText_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<int>>("status");
        const int refused = QAbstractSocket::ConnectionRefusedError;
        // A status is read from Qt's handshake error text when the error is
        // ConnectionRefusedError, as with 401 and 429.
        QTest::newRow("401") << refused
                             << "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized)."
                             << std::optional<int>(401);
        QTest::newRow("429") << refused
                             << "QWebSocketPrivate::processHandshake: Unhandled http status code: 429 (Too Many "
                                "Requests)."
                             << std::optional<int>(429);
        // A refusal whose text names no status, a status-like text under another error kind, and a
        // number that isn't an HTTP status, as 9999, each give no status.
        QTest::newRow("tcp refused") << refused << "Connection refused" << std::optional<int>();
        QTest::newRow("other error with a status-like text")
            << int(QAbstractSocket::RemoteHostClosedError) << "Unhandled http status code: 401"
            << std::optional<int>();
        QTest::newRow("not a status") << refused << "Unhandled http status code: 9999" << std::optional<int>();
    }

    void upgradeStatusFromQtErrorText()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(std::optional<int>, status);
        QCOMPARE(webSocketUpgradeStatus(QAbstractSocket::SocketError(error), text), status);
    }
};

// Runs the test object under QTest's main without a GUI application.
QTEST_GUILESS_MAIN(TestLiveProtocol)
#include "tst_liveprotocol.moc"
