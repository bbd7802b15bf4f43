/*
 * Serves the session protocol over a TestWebSocketServer, checking each client message as it
 * arrives. Per-connection State, keyed by the server's connection number, tracks start, close and
 * heard speech; rule breaches go to m_problems, and each JSON object is re-emitted through
 * eventReceived. The query methods (events, startEvent, audio) decode the server's recorded
 * messages again, not State. The static builders make the server events that tests pass to send().
 */
#include "support/FakeLiveService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>

namespace cw::test {

namespace {

// Level above which a stretch of 16-bit audio counts as speech (silence and dither stay far
// below it; espeak-ng speech is in the thousands).
constexpr double speechRms = 300.0;

// Reads the bytes as little-endian signed 16-bit samples; a trailing odd byte is ignored. Samples
// 300 and -300 give 300, which does not exceed speechRms, so that chunk is not counted as speech.
double rms(const QByteArray& pcm)
{
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0)
        return 0;
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double s = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += s * s;
    }
    return std::sqrt(sum / double(samples));
}

bool isUpperUuid(const QJsonValue& value)
{
    // Only a string in 8-4-4-4-12 upper-case hex form matches; lower-case letters or a non-string
    // value fail.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return value.isString() && pattern.match(value.toString()).hasMatch();
}

} // namespace

FakeLiveService::FakeLiveService(QString key, QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_server(TestWebSocketServer::Scheme::Wss)
{
    connect(&m_server, &TestWebSocketServer::clientConnected, this, &FakeLiveService::clientConnected);
    connect(&m_server, &TestWebSocketServer::messageReceived, this, &FakeLiveService::received);
}

FakeLiveService::~FakeLiveService() = default;

QUrl FakeLiveService::url() const
{
    return m_server.localhostUrl(QStringLiteral("/v1/live/sessions"));
}

void FakeLiveService::problem(int connection, const QString& what)
{
    m_problems.append(QStringLiteral("connection %1: %2").arg(connection).arg(what));
}

// Resets the state, so a reused connection number starts fresh.
void FakeLiveService::clientConnected(int connection)
{
    m_states[connection] = State{};
    const QNetworkRequest request = m_server.upgradeRequest(connection);
    // A wrong path is only recorded; the connection stays open.
    if (request.url().path() != QLatin1String("/v1/live/sessions"))
        problem(connection, QStringLiteral("path ") + request.url().path());
    // A wrong key gets an "invalid_api_key" error event, and then the connection is closed.
    if (request.rawHeader("Authorization") != "Bearer " + m_key.toUtf8()) {
        problem(connection, QStringLiteral("wrong Authorization header"));
        send(connection, error(QStringLiteral("invalid_api_key")));
        m_server.close(connection);
    }
}

// Returns the first rule broken, or an empty string when all hold; only that first message is ever
// recorded.
QString FakeLiveService::checkStart(const QJsonObject& event) const
{
    if (!isUpperUuid(event.value("event_id")))
        return QStringLiteral("start event_id is not an upper-case UUID");
    const QJsonObject session = event.value("session").toObject();
    if (session.value("model").toString().isEmpty())
        return QStringLiteral("start without a model");
    if (session.value("instructions").toString().isEmpty())
        return QStringLiteral("start without instructions");
    const QJsonObject format = session.value("audio")["format"].toObject();
    if (format.value("type") != QJsonValue(QStringLiteral("audio/pcm")) || format.value("rate") != QJsonValue(24000))
        return QStringLiteral("start with another audio format");
    if (session.value("audio")["output"]["voice"] != QJsonValue(QStringLiteral("marin")))
        return QStringLiteral("start without the output voice");
    if (session.value("delegation")["type"] != QJsonValue(QStringLiteral("client")))
        return QStringLiteral("start without client delegation");
    if (session.value("store") != QJsonValue(false))
        return QStringLiteral("start that asks to store the session");
    // Only the first content item of the first input entry is checked, and only when "input" is
    // present.
    if (session.contains("input")) {
        const QString text = session.value("input")[0]["content"][0]["text"].toString();
        if (!text.startsWith(QStringLiteral("Prior conversation (reference only):\n")))
            return QStringLiteral("start with a malformed input");
    }
    return {};
}

void FakeLiveService::received(const WebSocketMessage& message)
{
    const int connection = message.connection;
    // operator[] creates a default state for a connection not seen before.
    State& state = m_states[connection];
    // Binary or non-object messages return early and are not emitted through eventReceived.
    if (message.binary) {
        problem(connection, QStringLiteral("binary message"));
        return;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(message.payload, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        problem(connection, QStringLiteral("not a JSON object"));
        return;
    }
    const QJsonObject event = document.object();
    const QString type = event.value("type").toString();
    // The event is still handled after the breach is recorded.
    if (state.closeRequested)
        problem(connection, type + QStringLiteral(" after session.close"));

    if (type == QLatin1String("session.start")) {
        const QString wrong = checkStart(event);
        if (!wrong.isEmpty())
            problem(connection, wrong);
        else if (state.started)
            problem(connection, QStringLiteral("second session.start"));
        else if (answerStart) {
            state.started = true;
            send(connection, started());
        }
    } else if (type == QLatin1String("session.input_audio.append")) {
        if (!state.started)
            problem(connection, QStringLiteral("audio before session.started"));
        // QJsonObject keys come sorted, so this demands exactly the members "audio" and "type".
        if (event.keys() != QStringList({"audio", "type"}))
            problem(connection, QStringLiteral("audio event with other members"));
        const QByteArray pcm = QByteArray::fromBase64(event.value("audio").toString().toLatin1());
        if (pcm.size() % 2 != 0)
            problem(connection, QStringLiteral("odd-length audio"));
        // A loud chunk counts all its bytes, a quiet one none. With afterSpeechBytes 9600 and loud
        // chunks of 4800 bytes, the reply goes out with the second chunk.
        if (rms(pcm) > speechRms)
            state.speechBytes += pcm.size();
        // speechBytes > 0 keeps an afterSpeechBytes of 0 from firing before any loud audio. The
        // replies go out raw through sendText, so they never mark the connection started.
        if (onSpeech && !state.spoke && state.speechBytes > 0 && state.speechBytes >= onSpeech->afterSpeechBytes) {
            state.spoke = true;
            for (const QString& reply : onSpeech->messages)
                m_server.sendText(connection, reply);
        }
    } else if (type == QLatin1String("session.thinking.append")) {
        if (!state.started)
            problem(connection, QStringLiteral("context before session.started"));
        // A missing "delegation_id" reads as undefined, not null, so it is flagged too.
        if (!isUpperUuid(event.value("event_id")) || !event.value("content").isString()
            || !(event.value("delegation_id").isString() || event.value("delegation_id").isNull()))
            problem(connection, QStringLiteral("malformed session.thinking.append"));
    } else if (type == QLatin1String("session.close")) {
        if (!isUpperUuid(event.value("event_id")))
            problem(connection, QStringLiteral("malformed session.close"));
        // Set even when the event_id is malformed, so anything sent afterwards is still flagged.
        state.closeRequested = true;
        if (answerClose) {
            send(connection, closed());
            m_server.close(connection);
        }
    } else {
        problem(connection, QStringLiteral("unknown event ") + type);
    }
    // Emitted for every JSON object, including unknown types and those that broke a rule.
    Q_EMIT eventReceived(connection, event);
}

QList<QJsonObject> FakeLiveService::events(int connection, const QString& type) const
{
    QList<QJsonObject> list;
    for (const WebSocketMessage& message : m_server.messages()) {
        if (message.connection != connection || message.binary)
            continue;
        // A payload that does not parse gives an empty object, which only the empty-type filter
        // keeps.
        const QJsonObject event = QJsonDocument::fromJson(message.payload).object();
        if (type.isEmpty() || event.value("type").toString() == type)
            list.append(event);
    }
    return list;
}

QJsonObject FakeLiveService::startEvent(int connection) const
{
    const QList<QJsonObject> starts = events(connection, QStringLiteral("session.start"));
    // The first "session.start" on the connection, even a malformed one.
    return starts.isEmpty() ? QJsonObject() : starts.first();
}

QByteArray FakeLiveService::audio(int connection) const
{
    QByteArray pcm;
    // Joined in recorded order, including chunks sent before "session.started".
    for (const QJsonObject& event : events(connection, QStringLiteral("session.input_audio.append")))
        pcm += QByteArray::fromBase64(event.value("audio").toString().toLatin1());
    return pcm;
}

void FakeLiveService::send(int connection, const QJsonObject& event, int delayMs)
{
    // A scripted "session.started" marks the connection started, so a test with answerStart off
    // can start it later.
    if (event.value("type") == QJsonValue(QStringLiteral("session.started")))
        m_states[connection].started = true;
    m_server.sendText(connection, text(event), delayMs);
}

QJsonObject FakeLiveService::started()
{
    return {{"type", "session.started"}, {"session", QJsonObject{{"id", "sess_1"}}}};
}

QJsonObject FakeLiveService::closed()
{
    return {{"type", "session.closed"}};
}

QJsonObject FakeLiveService::transcriptDelta(const QString& text, qint64 startMs, qint64 endMs,
                                             const QString& eventID)
{
    return {{"type", "session.input_transcript.delta"},
            {"delta", text},
            {"start_ms", startMs},
            {"end_ms", endMs},
            {"event_id", eventID}};
}

QJsonObject FakeLiveService::delegation(const QString& id, std::optional<qint64> offsetMs)
{
    QJsonObject event{{"type", "session.delegation.created"},
                      {"delegation", QJsonObject{{"target", "client"}, {"id", id}}}};
    // "offset_ms" is written only when an offset is given.
    if (offsetMs)
        event.insert("offset_ms", *offsetMs);
    return event;
}

QJsonObject FakeLiveService::error(const QString& code)
{
    return {{"type", "error"}, {"error", QJsonObject{{"code", code}, {"message", "Scripted failure."}}}};
}

QString FakeLiveService::text(const QJsonObject& event)
{
    // Compact JSON, one line per event.
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

} // namespace cw::test
