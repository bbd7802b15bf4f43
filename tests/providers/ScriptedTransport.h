#pragma once

#include "core/ServiceHTTPFailure.h"
#include "providers/HTTPTransport.h"
#include "providers/NetworkTransport.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <limits>
#include <memory>

namespace cw::test {

// A transport that answers from a script and records what it was asked, for the clients'
// own logic. What the real transport does on the wire is tested against the loopback server.
class ScriptedTransport final : public HTTPTransport {
public:
    struct Script {
        int status = 200;
        QByteArray body;             // data()'s body, or the error body of lines() for a non-2xx status
        QStringList lines;           // what lines() delivers for a 2xx status
        std::exception_ptr failure;  // thrown after the lines (by data(): instead of answering)
        bool endless = false;        // after the lines, stay open until the reader terminates
    };

    struct Record {
        QList<HTTPRequest> requests;
        int terminatedByReader = 0; // line streams whose reader let go before they ended
    };

    Script script;
    std::shared_ptr<Record> record = std::make_shared<Record>();

    static std::shared_ptr<ScriptedTransport> lines(QStringList lines)
    {
        auto transport = std::make_shared<ScriptedTransport>();
        transport->script.lines = std::move(lines);
        return transport;
    }

    QCoro::Task<HTTPResponse> data(HTTPRequest request, CancelToken) override
    {
        record->requests.append(request);
        if (script.failure)
            std::rethrow_exception(script.failure);
        co_return HTTPResponse{script.body, script.status};
    }

    LineStream lines(HTTPRequest request) override
    {
        record->requests.append(request);
        return LineStream::start([script = script, record = record](LineStream::Writer out) -> QCoro::Task<> {
            auto registration = out.token().onCancel([record] { ++record->terminatedByReader; });
            if (script.status < 200 || script.status > 299)
                throw ServiceHTTPFailure(script.status, script.body.left(errorBodyLimit));
            for (const QString& line : script.lines)
                out.yield(line);
            if (script.failure)
                std::rethrow_exception(script.failure);
            if (script.endless) {
                auto waiting = Clock::system()->sleep(std::numeric_limits<int>::max(), out.token());
                co_await waiting;
            }
        });
    }
};

// The real transport, with every request sent to a loopback server instead of its host:
// the clients build their real service URLs and the path arrives unchanged.
class LoopbackTransport final : public HTTPTransport {
public:
    LoopbackTransport(std::shared_ptr<NetworkTransport> inner, QUrl server)
        : m_inner(std::move(inner)), m_server(std::move(server))
    {
    }

    QCoro::Task<HTTPResponse> data(HTTPRequest request, CancelToken token) override
    {
        auto sending = m_inner->data(reroute(std::move(request)), token);
        co_return co_await sending;
    }

    LineStream lines(HTTPRequest request) override { return m_inner->lines(reroute(std::move(request))); }

    QList<QUrl> originalUrls;

private:
    HTTPRequest reroute(HTTPRequest request)
    {
        originalUrls.append(request.url);
        QUrl url = request.url;
        url.setScheme(m_server.scheme());
        url.setHost(m_server.host());
        url.setPort(m_server.port());
        request.url = url;
        return request;
    }

    std::shared_ptr<NetworkTransport> m_inner;
    QUrl m_server;
};

} // namespace cw::test
