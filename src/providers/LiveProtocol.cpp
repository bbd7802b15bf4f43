/*
 * Builds the live session's outgoing JSON events and reads the incoming ones. start() wraps the
 * session settings, instructions() and an optional context message in a session.start event, while
 * inputAudioAppend(), thinkingAppend() and close() build the later client events. parse() maps the
 * service's events to LiveEvent values or drops them, and connectionFailure() turns a failed
 * connection's HTTP status or socket error into a message and a flag. Every outgoing event except
 * the audio appends carries an event_id from newUuidText().
 */
#include "providers/LiveProtocol.h"

#include "core/ServiceHTTPFailure.h"
#include "support/TextUnits.h"
#include "support/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace cw::LiveProtocol {

namespace {

// This is the limit passed to text::graphemeSuffix when the prior conversation is added to
// session.start.
constexpr int contextCharacters = 6000;
// Announced as the audio/pcm rate in session.start.
constexpr int sampleRate = 24000;

QString speakerSentence(Speaker speaker)
{
    switch (speaker) {
    case Speaker::them:
        return QStringLiteral("This input is remote participants (Them). Detect substantive questions directed to "
                              "the sidekin user.");
    case Speaker::you:
        return QStringLiteral("This input is the sidekin user's own microphone (You). Listen and transcribe; do not "
                              "delegate requests for assistance.");
    case Speaker::room:
        return QStringLiteral("This input is a shared room microphone. Speaker identity is uncertain. Detect "
                              "substantive questions directed to the presenter.");
    }
    // Reached only for a value outside the three enumerators, which then adds no speaker sentence.
    return {};
}

// A JSON number that is a whole number. The protocol's times are whole milliseconds: an
// event with 1.5 in their place is not one of its events, and is dropped rather than read
// as 1.
std::optional<qint64> integerMember(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The 9.2e18 bound keeps the cast within qint64. For example, 1500.0 becomes 1500, while 1e19,
    // NaN or 2.5 give nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.2e18)
        return std::nullopt;
    return qint64(number);
}

std::optional<QString> stringMember(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace

QUrl endpoint()
{
    return QUrl(QStringLiteral("wss://api.openai.com/v1/live/sessions"));
}

QString instructions(Speaker speaker, ScenarioProfile scenario, LiveSpeechLanguage language)
{
    // The text runs in this order: the opening sentence, the speaker sentence, the scenario
    // instructions, the language lines (only when instruction(language) gives one), and then the
    // fixed listening and delegation rules after a line break.
    QString text = QStringLiteral("You are the conversation understanding layer of a private text sidekin. ");
    text += speakerSentence(speaker);
    text += QLatin1Char('\n');
    text += cw::instructions(scenario);
    text += QLatin1Char('\n');
    if (const std::optional<QString> languageInstruction = instruction(language)) {
        text += QStringLiteral("Transcribe the words actually spoken, in their original language and script. ");
        text += *languageInstruction;
        text += QLatin1Char('\n');
        text += QStringLiteral("Do not use Korean or Japanese script for Mandarin or English speech unless those "
                               "languages are clearly spoken.");
    }
    text += QLatin1Char('\n');
    text += QStringLiteral(
        "Stay silent; the application has no voice output. Listen continuously, including interruptions and "
        "corrections.\n"
        "Delegate to the client only when a meaningful question or request is sufficiently complete. Do not delegate "
        "on\n"
        "each pause, fragments, rhetorical questions, backchannels, or a question already answered by You.\n"
        "Recognize follow-ups and delegate a new follow-up once. The client retrieves documents and generates the\n"
        "answer in a separate text overlay while you keep listening. Wait for completion and don't repeat "
        "delegations.");
    return text;
}

QJsonObject start(const QString& model, Speaker speaker, ScenarioProfile scenario, LiveSpeechLanguage language,
                  const QString& context)
{
    // store is false and the delegation target is client, which matches parse(), since it accepts
    // only delegations whose target is client.
    QJsonObject session{
        {QStringLiteral("model"), model},
        {QStringLiteral("instructions"), instructions(speaker, scenario, language)},
        {QStringLiteral("audio"),
         QJsonObject{
             {QStringLiteral("format"),
              QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")}, {QStringLiteral("rate"), sampleRate}}},
             {QStringLiteral("output"), QJsonObject{{QStringLiteral("voice"), QStringLiteral("marin")}}},
         }},
        {QStringLiteral("delegation"), QJsonObject{{QStringLiteral("type"), QStringLiteral("client")}}},
        {QStringLiteral("store"), false},
    };
    // An empty context adds no input member at all, rather than an empty message.
    if (!context.isEmpty()) {
        const QString text = QStringLiteral("Prior conversation (reference only):\n")
                             + text::graphemeSuffix(context, contextCharacters);
        const QJsonObject content{{QStringLiteral("type"), QStringLiteral("input_text")},
                                  {QStringLiteral("text"), text}};
        const QJsonObject message{{QStringLiteral("type"), QStringLiteral("message")},
                                  {QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), QJsonArray{content}}};
        session.insert(QStringLiteral("input"), QJsonArray{message});
    }
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("session.start")},
        {QStringLiteral("event_id"), newUuidText()},
        {QStringLiteral("session"), session},
    };
}

QJsonObject inputAudioAppend(const QByteArray& pcm)
{
    // Audio appends carry no event_id. The PCM goes as base64, whose characters are all ASCII, so
    // the Latin-1 conversion loses nothing.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("session.input_audio.append")},
        {QStringLiteral("audio"), QString::fromLatin1(pcm.toBase64())},
    };
}

QJsonObject thinkingAppend(const QString& content, const std::optional<QString>& delegationID)
{
    // A missing delegation ID is sent as an explicit JSON null rather than left out.
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("session.thinking.append")},
        {QStringLiteral("event_id"), newUuidText()},
        {QStringLiteral("delegation_id"), delegationID ? QJsonValue(*delegationID) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("content"), content},
    };
}

QJsonObject close()
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("session.close")},
        {QStringLiteral("event_id"), newUuidText()},
    };
}

std::optional<LiveEvent> parse(const QJsonObject& event, Speaker speaker, const QDateTime& now)
{
    const std::optional<QString> type = stringMember(event, QLatin1String("type"));
    if (!type)
        return std::nullopt;

    // A session.started event needs no other members; every other recognised type is checked
    // member by member and dropped when a member is missing or has the wrong JSON type.
    if (*type == QLatin1String("session.started"))
        return LiveEvent::ready();

    if (*type == QLatin1String("session.input_transcript.delta")) {
        const auto delta = stringMember(event, QLatin1String("delta"));
        const auto startMS = integerMember(event, QLatin1String("start_ms"));
        const auto endMS = integerMember(event, QLatin1String("end_ms"));
        const auto eventID = stringMember(event, QLatin1String("event_id"));
        // All four members are required, so a delta whose start_ms is 12.5 is dropped whole. The
        // fragment is stamped with the caller's `now`, not with a time from the event.
        if (!delta || !startMS || !endMS || !eventID)
            return std::nullopt;
        return LiveEvent::transcript(TranscriptFragment{*eventID, speaker, *delta, *startMS, *endMS, now});
    }

    if (*type == QLatin1String("session.delegation.created")) {
        const QJsonValue delegation = event.value(QLatin1String("delegation"));
        if (!delegation.isObject())
            return std::nullopt;
        const QJsonObject object = delegation.toObject();
        const auto target = stringMember(object, QLatin1String("target"));
        const auto id = stringMember(object, QLatin1String("id"));
        // A delegation meant for any target other than client, or one without an id, is dropped; a
        // missing or non-whole offset_ms becomes 0.
        if (!target || *target != QLatin1String("client") || !id)
            return std::nullopt;
        return LiveEvent::delegation(*id, integerMember(event, QLatin1String("offset_ms")).value_or(0));
    }

    if (*type == QLatin1String("session.closed"))
        return LiveEvent::closed(true);

    if (*type == QLatin1String("error")) {
        // Only the kind of failure is shown: the service's own wording may echo the request.
        const QByteArray body = QJsonDocument(event).toJson(QJsonDocument::Compact);
        return LiveEvent::failed(ServiceHTTPFailure(0, body).errorDescription());
    }

    // Unknown types are dropped without an event.
    return std::nullopt;
}

ConnectionFailure connectionFailure(std::optional<int> status, std::optional<QAbstractSocket::SocketError> error)
{
    // These six statuses return their own description with false, and every other path returns
    // true. For example, status 500 with no socket error gives networkMessage, and a socket
    // time-out gives startupTimeoutMessage.
    if (status) {
        switch (*status) {
        case 400:
        case 401:
        case 402:
        case 403:
        case 404:
        case 429: return {ServiceHTTPFailure(*status).errorDescription(), false};
        default: break;
        }
    }
    if (!error)
        return {networkMessage, true};
    switch (*error) {
    case QAbstractSocket::SocketTimeoutError: return {startupTimeoutMessage, true};
    case QAbstractSocket::NetworkError: return {offlineMessage, true};
    default: return {networkMessage, true};
    }
}

} // namespace cw::LiveProtocol
