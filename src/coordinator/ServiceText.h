#pragma once

#include "core/SidekinError.h"

#include <QString>

#include <exception>

namespace cw::service_text {

// Said when a cloud feature needs the OpenAI key and none has been read. It names the button
// Settings offers for the key in that state: a locked keyring's key is authorised, any other
// is checked again.
inline const QString noCredentialLocked = QStringLiteral(
    "Credential not available yet. Unlock the keyring and use Authorize saved key in Settings, or save an API key "
    "there.");
inline const QString noCredentialUnread =
    QStringLiteral("Credential not available yet. Use Check key in Settings, or save an API key there.");
inline const QString& noCredential(bool needsAuthorization)
{
    return needsAuthorization ? noCredentialLocked : noCredentialUnread;
}

// An error as the interface shows it.
inline QString describe(const std::exception& error)
{
    if (const auto* sidekin = dynamic_cast<const SidekinError*>(&error))
        return sidekin->message();
    return QString::fromUtf8(error.what());
}

} // namespace cw::service_text
