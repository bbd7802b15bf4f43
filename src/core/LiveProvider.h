#pragma once

#include "core/LiveEvent.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace cw {

// A live transcription engine for one capturing source (the cloud realtime service, the
// local streaming models). The owner keeps one per source and releases it when listening
// stops. Everything runs on the GUI thread.
//
// Providers never throw across this interface: a failure becomes a Failed event with a
// complete user-facing message. Implementations that are also QObjects inherit a second
// connect()/disconnect(): call QObject::connect qualified inside them.
class LiveProvider {
public:
    virtual ~LiveProvider() = default;
    LiveProvider(const LiveProvider&) = delete;
    LiveProvider& operator=(const LiveProvider&) = delete;

    // Set by the owner before connect(); called for every event, in order. The owner's
    // callback must not keep the owner alive (capture a QPointer or a weak pointer).
    std::function<void(const LiveEvent&)> onEvent;

    // Starts the session and returns without waiting; progress and outcome arrive as
    // events (Status, Ready, Failed). `context` is earlier conversation the service may use
    // as reference only; empty when listening starts.
    virtual void connect(const QString& context) = 0;

    // Mono 16-bit little-endian PCM at the rate set up for this engine (24000 Hz for the
    // cloud service, 16000 Hz for local engines), every captured buffer in capture order.
    virtual void sendAudio(const QByteArray& pcm) = 0;

    // Extra context for the session, tied to a delegation when `delegationID` is given.
    // Only the cloud realtime provider uses it; by default it does nothing.
    virtual void appendContext(const QString& text, const std::optional<QString>& delegationID)
    {
        Q_UNUSED(text);
        Q_UNUSED(delegationID);
    }

    // Ends the session; completes when the provider has stopped.
    virtual QCoro::Task<> disconnect() = 0;

protected:
    LiveProvider() = default;

    // Delivers one event to the owner. The callback is copied first, so an owner that
    // replaces or clears onEvent from inside it does not destroy the running callback.
    void report(const LiveEvent& event)
    {
        if (auto callback = onEvent)
            callback(event);
    }
};

} // namespace cw
