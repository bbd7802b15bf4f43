#pragma once

#include "core/LiveProvider.h"
#include "core/Speaker.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace cw {

// The live transcription engine of the two local streaming speech models, for one audio
// source: it forwards 16 kHz mono PCM in bounded chunks to one cuewright-inference child
// and turns its replies into events (finished segments become fragments, the running
// hypothesis the partial line, the voice detector speech activity). With the hotword model
// (contextual) it keeps the recogniser's hotwords equal to the given terms and restores
// their spelling in what it emits. One request is in flight at a time. A provider serves
// one listening session. GUI thread only; failures arrive as Failed events.
class LocalLiveProvider final : public QObject, public LiveProvider {
    Q_OBJECT
public:
    // What the provider needs of the inference program's client (LocalInferenceWorker).
    class Worker {
    public:
        virtual ~Worker() = default;
        // Sends one request and returns its reply; throws on any failure, CancelledError
        // when `token` is cancelled or the worker was closed.
        virtual QCoro::Task<QJsonObject> call(QJsonObject request, double timeoutSeconds, CancelToken token) = 0;
        // Ends the program for good; calls in flight and later fail.
        virtual void close() = 0;
    };

    static constexpr qsizetype maxPendingBytes = 384000; // 12 s at 16 kHz
    static constexpr qsizetype chunkBytes = 16000;       // 0.5 s per audio request
    static constexpr double requestTimeoutSeconds = 90;
    static constexpr double flushTimeoutSeconds = 15;
    static constexpr qint64 shutdownWatchdogMs = 15000;

    static inline const QString stoppedMessage =
        QStringLiteral("Local model stopped unexpectedly or timed out. Retry after checking model files.");
    static inline const QString fellBehindMessage =
        QStringLiteral("Local recognition fell behind. Stop/start listening and reduce other heavy workloads.");

    // `directory` is the installed model's folder; an empty `executable` means the inference
    // program installed beside the application. `displayTerms` defaults to `terms`.
    LocalLiveProvider(QString directory, Speaker speaker, QDateTime sessionStart, QString executable, bool contextual,
                      QStringList terms, std::optional<QStringList> displayTerms = std::nullopt,
                      std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    // Over another worker, for tests.
    LocalLiveProvider(std::shared_ptr<Worker> worker, Speaker speaker, QDateTime sessionStart, bool contextual,
                      QStringList terms, std::optional<QStringList> displayTerms, std::shared_ptr<Clock> clock,
                      QObject* parent = nullptr);
    ~LocalLiveProvider() override;

    // The program mode of a provider: the hotword model or the plain streaming one.
    static QString mode(bool contextual);

    // The program gets the new list before the next audio chunk, and only if it changed.
    void updateTerms(QStringList terms, std::optional<QStringList> display = std::nullopt);

    void connect(const QString& context) override;
    void sendAudio(const QByteArray& pcm) override;
    QCoro::Task<> disconnect() override;

    Speaker speaker() const { return m_speaker; }
    bool isActive() const { return m_active; }
    bool isReady() const { return m_ready; }
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    static QCoro::Task<> loadTask(QPointer<LocalLiveProvider> self, CancelToken token);
    static QCoro::Task<> pumpTask(QPointer<LocalLiveProvider> self, CancelToken token);
    static QCoro::Task<> watchdog(std::shared_ptr<Worker> worker, std::shared_ptr<Clock> clock, CancelToken token);

    QCoro::Task<> prepare(CancelToken token);
    QCoro::Task<> applyTerms(CancelToken token);
    void drain();
    void consume(const QJsonObject& reply);
    void fail(const QString& message);

    const Speaker m_speaker;
    const std::shared_ptr<Worker> m_worker;
    const std::shared_ptr<Clock> m_clock;
    const QDateTime m_sessionStart;
    const bool m_contextual;

    qint64 m_offsetMS = 0;
    bool m_active = false;
    bool m_ready = false;
    bool m_closing = false;
    bool m_disconnected = false; // disconnect() has been called
    bool m_failed = false; // fail(...) ran: preparation or a request failed, or audio overflowed
    QByteArray m_pending;
    TaskHandle m_pump;
    TaskHandle m_loading;
    bool m_speaking = false;
    bool m_inferenceFailed = false;
    QString m_partial;
    QStringList m_nextTerms;
    QStringList m_displayTerms;
    std::optional<QStringList> m_sentTerms;
};

} // namespace cw
