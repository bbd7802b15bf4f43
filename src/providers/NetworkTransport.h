#pragma once

#include "providers/HTTPTransport.h"
#include "support/Clock.h"

#include <QNetworkRequest>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;

namespace cw {

// The production transport over QNetworkAccessManager. It follows a redirect only when it
// is a 307 or 308 to the same scheme, host and port (method, body and key unchanged, at
// most ten in a row), so an API key never reaches another origin; any other redirect comes
// back as its own 3xx status. The time-out is a limit on silence: it restarts whenever
// bytes arrive and is measured on the injected clock.
//
// Use it on the thread the manager lives in; the manager is not owned, and requests fail
// with TransportError once it is gone.
class NetworkTransport final : public HTTPTransport {
public:
    explicit NetworkTransport(QNetworkAccessManager* manager, std::shared_ptr<Clock> clock = Clock::system());

    QCoro::Task<HTTPResponse> data(HTTPRequest request, CancelToken token = {}) override;
    LineStream lines(HTTPRequest request) override;

    // What a request becomes on the wire.
    static QNetworkRequest networkRequest(const HTTPRequest& request);

private:
    QPointer<QNetworkAccessManager> m_manager;
    std::shared_ptr<Clock> m_clock;
};

} // namespace cw
