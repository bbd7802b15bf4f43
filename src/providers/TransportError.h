#pragma once

#include "core/SidekinError.h"

#include <QNetworkReply>

namespace cw {

// A request that failed below HTTP: no connection, a broken or silent one, a refused
// certificate. The message is fixed per code, so nothing the network or the service said
// is shown; the code lets callers tell a time-out from other network trouble.
class TransportError : public SidekinError {
public:
    enum class Code { timedOut, cannotConnect, hostNotFound, connectionLost, secureConnectionFailed, other };

    explicit TransportError(Code code) : SidekinError(messageFor(code)), m_code(code) {}

    Code code() const { return m_code; }
    static QString messageFor(Code code);
    // What a reply's error means to the user; Qt's own text for it is English prose.
    static Code codeFor(QNetworkReply::NetworkError error);

private:
    Code m_code;
};

} // namespace cw
