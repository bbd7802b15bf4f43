#pragma once

#include <QString>
#include <QUrl>

namespace cw {

// Turns a user-entered base URL and API path into the one HTTPS endpoint a request goes
// to. Keys are sent there, so anything that could redirect them elsewhere is refused.
class ServiceEndpoint {
public:
    static inline const QString validationMessage =
        QStringLiteral("Enter an HTTPS base URL and API path without credentials, query parameters or fragments.");
    static inline const QString invalidMessage = QStringLiteral("Invalid analysis service URL.");

    // Throws SidekinError with one of the two messages above.
    static QUrl make(const QString& baseURL, const QString& path);
};

} // namespace cw
