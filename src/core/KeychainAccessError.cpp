/*
 * Builds a keyring failure's user sentence from its status, falling back to the store's own error
 * name, and keeps a UTF-8 copy of that sentence for what().
 */
#include "core/KeychainAccessError.h"

namespace cw {

KeychainAccessError::KeychainAccessError(Status status, QString detail, QString serviceError)
    : m_status(status), m_detail(std::move(detail)), m_serviceError(std::move(serviceError)),
      m_utf8(errorDescription().toUtf8())
{
}

QString KeychainAccessError::reason() const
{
    switch (m_status) {
    case Status::locked: return QStringLiteral("locked");
    case Status::dismissed: return QStringLiteral("dismissed");
    case Status::unavailable: return QStringLiteral("unavailable");
    case Status::failed: break;
    }
    // Only the failed status reaches here; a failed error with an empty service name reads
    // "unknown error".
    return m_serviceError.isEmpty() ? QStringLiteral("unknown error") : m_serviceError;
}

QString KeychainAccessError::errorDescription() const
{
    if (m_status == Status::unavailable)
        return QStringLiteral("No keyring is available (no Secret Service is running). Start your desktop's keyring, "
                              "such as GNOME Keyring or KWallet, and try again.");
    // A word the user (and support) can act on, never the bare status number.
    return QStringLiteral("Keyring access failed (") + reason()
           + QStringLiteral("). Unlock your login keyring and allow Cuewright access to the selected service credential.");
}

} // namespace cw
