#pragma once

#include "support/TestWebSocketServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>

namespace cw::test {

// A stand-in for the cloud realtime sessions service: a TestWebSocketServer over TLS (test
// authority) that speaks the session protocol. It checks what a client sends (the
// Authorization header, the path, the shape of "session.start", no audio or context before
// "session.started", nothing after "session.close") and records every violation in
// problems(); it answers "session.start" and "session.close" unless told not to, and can
// answer heard speech with scripted transcript and delegation events.
//
// Anything else (drops, close frames, refused or ignored upgrades, silence) is scripted
// through server() and send().
class FakeLiveService : public QObject {
    Q_OBJECT
public:
    explicit FakeLiveService(QString key, QObject* parent = nullptr);
    ~FakeLiveService() override;

    TestWebSocketServer& server() { return m_server; }
    // wss://localhost:PORT/v1/live/sessions (the name the test certificate is issued to).
    QUrl url() const;

    // Reply "session.started" to a well-formed "session.start".
    bool answerStart = true;
    // Reply "session.closed" and close normally after "session.close".
    bool answerClose = true;

    // Once a connection has received `afterSpeechBytes` bytes of audio louder than silence,
    // send `messages` on it (once per connection).
    struct SpeechReply {
        qint64 afterSpeechBytes = 0;
        QStringList messages;
    };
    std::optional<SpeechReply> onSpeech;

    QStringList problems() const { return m_problems; }
    int connectionCount() const { return m_server.connectionCount(); }
    // The client's events on a connection, decoded, optionally of one type only.
    QList<QJsonObject> events(int connection, const QString& type = {}) const;
    QJsonObject startEvent(int connection) const;
    // The PCM of every "session.input_audio.append" on a connection, joined.
    QByteArray audio(int connection) const;
    int appendCount(int connection) const { return int(events(connection, QStringLiteral("session.input_audio.append")).size()); }

    void send(int connection, const QJsonObject& event, int delayMs = 0);

    // Server events, as the service writes them.
    static QJsonObject started();
    static QJsonObject closed();
    static QJsonObject transcriptDelta(const QString& text, qint64 startMs, qint64 endMs, const QString& eventID);
    static QJsonObject delegation(const QString& id, std::optional<qint64> offsetMs = std::nullopt);
    static QJsonObject error(const QString& code);
    static QString text(const QJsonObject& event);

Q_SIGNALS:
    void eventReceived(int connection, const QJsonObject& event);

private:
    struct State {
        bool started = false;
        bool closeRequested = false;
        bool spoke = false;
        qint64 speechBytes = 0;
    };

    void clientConnected(int connection);
    void received(const WebSocketMessage& message);
    void problem(int connection, const QString& what);
    QString checkStart(const QJsonObject& event) const;

    QString m_key;
    TestWebSocketServer m_server;
    QStringList m_problems;
    std::map<int, State> m_states;
};

} // namespace cw::test
