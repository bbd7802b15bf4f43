#pragma once

#include "core/LiveEvent.h"
#include "core/LiveSpeechLanguage.h"
#include "core/ScenarioProfile.h"
#include "core/Speaker.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

// The wire contract of the cloud realtime sessions service: one WebSocket per audio source,
// one JSON object per message in both directions. Everything here is a pure function of its
// arguments, apart from fresh event identifiers and the time of receipt.
namespace cw::LiveProtocol {

// The service's sessions endpoint. The API key is sent to this host, so it is a constant of
// the build, never read from settings, the environment or the command line.
QUrl endpoint();

// The "session.start" event for a new connection. `context` is the conversation so far (the
// last 6,000 characters are kept); an empty context adds no "input" member.
QJsonObject start(const QString& model, Speaker speaker, ScenarioProfile scenario, LiveSpeechLanguage language,
                  const QString& context);
// The "instructions" text of "session.start".
QString instructions(Speaker speaker, ScenarioProfile scenario, LiveSpeechLanguage language);

// "session.input_audio.append" with the PCM bytes (24 kHz mono s16le) in Base64.
QJsonObject inputAudioAppend(const QByteArray& pcm);
// "session.thinking.append"; "delegation_id" is JSON null without an identifier. The caller
// passes content already cut to the excerpt limit.
QJsonObject thinkingAppend(const QString& content, const std::optional<QString>& delegationID);
// "session.close".
QJsonObject close();

// One decoded server event as the event it means for this connection's `speaker`; nullopt
// for messages to ignore (unknown types, missing or mistyped members).
std::optional<LiveEvent> parse(const QJsonObject& event, Speaker speaker, const QDateTime& now);

struct ConnectionFailure {
    QString message;
    bool retry = false;
    bool operator==(const ConnectionFailure&) const = default;
};

// What the user is told when a connection fails, and whether another attempt is worth it.
// `status` is the HTTP status the upgrade was answered with, when there was one; `error` the
// socket error, if any.
ConnectionFailure connectionFailure(std::optional<int> status, std::optional<QAbstractSocket::SocketError> error);

inline const QString networkMessage = QStringLiteral("Live connection failed. Check your network.");
inline const QString startupTimeoutMessage = QStringLiteral("Live startup timed out. Check network and model access.");
inline const QString offlineMessage =
    QStringLiteral("No internet connection. Reconnect and try the speech service again.");

} // namespace cw::LiveProtocol
