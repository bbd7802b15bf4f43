#pragma once

#include "providers/HTTPRequest.h"
#include "support/AsyncStream.h"
#include "support/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace cw {

// How the cloud clients reach their services; tests replace it.
//
// data() sends the request and returns the whole body with the HTTP status, whatever the
// status (a 401 comes back like a 200). lines() starts the request at once and streams the
// body's lines (no terminators, empty lines included) for a status from 200 to 299; any
// other status ends the stream, without a line, with a ServiceHTTPFailure built from at
// most the first 8,192 bytes of the body. Both fail with TransportError when the network
// does (no connection, a broken one, no data for the request's time-out) and with
// CancelledError when `token` is cancelled; terminating a lines() stream aborts its request
// and its reader then gets CancelledError, never a normal end.
// A line over StreamingLines::maximumLineBytes or not valid UTF-8 ends the stream with a
// SidekinError after the lines before it.
class HTTPTransport {
public:
    using LineStream = AsyncStream<QString>;

    static constexpr qsizetype errorBodyLimit = 8192;

    virtual ~HTTPTransport() = default;

    virtual QCoro::Task<HTTPResponse> data(HTTPRequest request, CancelToken token = {}) = 0;
    virtual LineStream lines(HTTPRequest request) = 0;

    // The production transport of the process (created on first use, on the thread that
    // runs the application's event loop).
    static std::shared_ptr<HTTPTransport> standard();
};

} // namespace cw
