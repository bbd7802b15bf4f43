#include "core/KeychainAccessError.h"

namespace cw {

KeychainAccessError::KeychainAccessError(Status status, QString detail)
    : m_status(status), m_detail(std::move(detail)), m_utf8(errorDescription().toUtf8())
{
}

QString KeychainAccessError::errorDescription() const
{
    if (m_status == Status::unavailable)
        return QStringLiteral("No keyring is available (no Secret Service is running). Start your desktop's keyring, "
                              "such as GNOME Keyring or KWallet, and try again.");
    return QStringLiteral("Keyring access failed (") + QString::number(qint32(m_status))
           + QStringLiteral("). Unlock your login keyring and allow Cuewright access to the selected service credential.");
}

} // namespace cw
