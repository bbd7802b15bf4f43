#pragma once

#include "core/LiveProvider.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace cw::test {

// A scripted live provider: records what its owner sends and reports the events a test
// scripts or sends. Scripted events arrive on the event loop after connect() returns, as
// a real provider's would.
class FakeLiveProvider final : public LiveProvider {
public:
    FakeLiveProvider();

    // Reported inside connect(), before it returns, as an engine that cannot begin does.
    QList<LiveEvent> eventsInConnect;
    // Reported one per event-loop turn after connect(), in order.
    QList<LiveEvent> eventsOnConnect{LiveEvent::ready()};
    // Reported by disconnect() before it completes; nothing when absent.
    std::optional<LiveEvent> eventOnDisconnect = LiveEvent::closed(true);

    void connect(const QString& context) override;
    void sendAudio(const QByteArray& pcm) override;
    void appendContext(const QString& text, const std::optional<QString>& delegationID) override;
    QCoro::Task<> disconnect() override;

    // Reports an event now, as the engine would.
    void send(const LiveEvent& event) { report(event); }

    struct AppendedContext {
        QString text;
        std::optional<QString> delegationID;
        bool operator==(const AppendedContext&) const = default;
    };

    QStringList connectContexts;
    QList<QByteArray> audio;
    qint64 audioBytes = 0;
    QList<AppendedContext> appendedContexts;
    int disconnectCount = 0;
    bool isConnected = false;

private:
    void reportScripted(QList<LiveEvent> events);
    std::unique_ptr<QObject> m_context; // pending scripted events die with the provider
};

} // namespace cw::test
