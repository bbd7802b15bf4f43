#pragma once

#include "core/LiveProvider.h"
#include "core/LiveSpeechLanguage.h"
#include "core/ScenarioProfile.h"
#include "core/Speaker.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace cw {

// The cloud realtime transcription engine for one audio source: one WebSocket at a time to
// the sessions service, reconnecting after transient failures (at most three times per
// connect(), after 1 s, 2 s and 4 s), seeding every new session with the rolling context of
// what was said, and bounding what waits to be sent. Failures arrive as Failed events; the
// provider never throws. GUI thread only.
class OpenAILiveProvider final : public QObject, public LiveProvider {
    Q_OBJECT
public:
    // Where the sessions service is reached. Always wss with the peer's certificate verified;
    // `tls` only chooses which authorities are trusted.
    struct Endpoint {
        QUrl url;
        QSslConfiguration tls;
        // Whether the computer is offline, asked when a connection fails without an answer
        // from the service; the system's answer when unset.
        std::function<bool()> isOffline = {};
        static Endpoint official();
    };

    static constexpr qint64 startTimeoutMs = 20000;
    static constexpr qint64 closeTimeoutMs = 8000;
    static constexpr qint64 backlogLimitBytes = 192000;
    static constexpr int maxReconnections = 3;
    static constexpr int contextCharacters = 6000;
    static constexpr int excerptBytes = 450;

    static inline const QString uploadTooSlowMessage =
        QStringLiteral("Live upload is too slow. Reconnecting; buffered audio was discarded.");

    // `key` goes into the Authorization header and nowhere else.
    OpenAILiveProvider(QString key, QString model, Speaker speaker, ScenarioProfile scenario,
                       LiveSpeechLanguage language, QObject* parent = nullptr);
    // Another endpoint and clock, for tests against a loopback service.
    OpenAILiveProvider(QString key, QString model, Speaker speaker, ScenarioProfile scenario,
                       LiveSpeechLanguage language, Endpoint endpoint, std::shared_ptr<Clock> clock,
                       QObject* parent = nullptr);
    ~OpenAILiveProvider() override;

    void connect(const QString& context) override;
    void sendAudio(const QByteArray& pcm) override;
    void appendContext(const QString& text, const std::optional<QString>& delegationID) override;
    QCoro::Task<> disconnect() override;

    // The text cut to at most 450 bytes of UTF-8, never inside a character.
    static QString contextExcerpt(const QString& text);

    Speaker speaker() const { return m_speaker; }
    // Serialised events waiting to be sent, in UTF-8 bytes.
    qint64 queuedBytes() const { return m_queuedBytes; }
    bool isActive() const { return m_active; }
    bool isReady() const { return m_ready; }

private:
    struct CloseWait;

    void openConnection();
    void opened(QWebSocket* socket, const QUuid& generation);
    void received(QWebSocket* socket, const QUuid& generation, const QByteArray& bytes);
    void written(QWebSocket* socket, const QUuid& generation);
    void enqueue(const QJsonObject& event);
    void sendNext();
    void failed(const QString& message, bool retry);
    void transportFailed(QWebSocket* socket, const QUuid& generation, std::optional<int> status,
                         std::optional<QAbstractSocket::SocketError> error);
    void cleanTransport();
    void finishConnection();
    void keepContext(QString text);

    static QCoro::Task<> startTimer(QPointer<OpenAILiveProvider> self, std::shared_ptr<Clock> clock,
                                    QUuid generation, CancelToken token);
    static QCoro::Task<> closeTimer(QPointer<OpenAILiveProvider> self, std::shared_ptr<Clock> clock,
                                    CancelToken token);
    static QCoro::Task<> reconnectAfter(QPointer<OpenAILiveProvider> self, std::shared_ptr<Clock> clock,
                                        qint64 delayMs, CancelToken token);

    const QString m_key;
    const QString m_model;
    const Speaker m_speaker;
    const ScenarioProfile m_scenario;
    const LiveSpeechLanguage m_language;
    const Endpoint m_endpoint;
    const std::shared_ptr<Clock> m_clock;

    QPointer<QWebSocket> m_socket;
    QUuid m_generation;
    TaskHandle m_reconnectTask;
    TaskHandle m_timeoutTask;
    std::deque<QByteArray> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_sending = false; // one message handed to the socket and not yet written out
    bool m_ready = false;
    bool m_closing = false;
    bool m_active = false;
    int m_retries = 0;
    QString m_context;
    std::shared_ptr<CloseWait> m_closeWait;
};

} // namespace cw
