/*
 * Fakes a live provider. connect() records the context, reports eventsInConnect before it returns,
 * then queues eventsOnConnect on the private m_context object, one event per event-loop turn. The
 * other overrides only record what they are given.
 */
#include "FakeLiveProvider.h"

#include <QMetaObject>
#include <QPointer>

namespace cw::test {

FakeLiveProvider::FakeLiveProvider() : m_context(std::make_unique<QObject>()) {}

void FakeLiveProvider::connect(const QString& context)
{
    connectContexts.append(context);
    isConnected = true;
    // A reported event may lead the owner to destroy the provider; the guard then goes null and
    // the loop stops before it touches members.
    QPointer<QObject> guard(m_context.get());
    for (const LiveEvent& event : eventsInConnect) {
        report(event);
        if (!guard)
            return;
    }
    reportScripted(eventsOnConnect);
}

// Each queued call reports one event and queues the rest, so [ready, x] arrives as ready on one
// turn and x on the next. Queuing on m_context drops pending calls when the provider is destroyed.
void FakeLiveProvider::reportScripted(QList<LiveEvent> events)
{
    if (events.isEmpty())
        return;
    QPointer<QObject> guard(m_context.get());
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, guard, events = std::move(events)]() mutable {
            if (!guard)
                return;
            const LiveEvent first = events.takeFirst();
            report(first);
            // Reporting may destroy the provider, so the rest is queued only while the guard
            // holds.
            if (guard)
                reportScripted(std::move(events));
        },
        Qt::QueuedConnection);
}

void FakeLiveProvider::sendAudio(const QByteArray& pcm)
{
    audio.append(pcm);
    audioBytes += pcm.size();
}

void FakeLiveProvider::appendContext(const QString& text, const std::optional<QString>& delegationID)
{
    appendedContexts.append({text, delegationID});
}

QCoro::Task<> FakeLiveProvider::disconnect()
{
    ++disconnectCount;
    isConnected = false;
    if (eventOnDisconnect)
        report(*eventOnDisconnect);
    co_return;
}

} // namespace cw::test
