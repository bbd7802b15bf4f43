#pragma once

#include <QString>

#include <optional>

namespace cw {

// Whether there is a key for a credential reference, and if not, whether one exists that
// the keyring will only release after the user unlocks it.
struct CredentialState {
    std::optional<QString> key;
    bool needsAuthorization = false;

    static inline const QString needsAuthorizationMessage =
        QStringLiteral("Saved key needs authorization. Click Authorize saved key to allow access.");
    static inline const QString availableMessage = QStringLiteral("Credential available. No API request made.");
    static inline const QString unavailableMessage = QStringLiteral("No credential available.");

    // The key status shown for the live or the answer service.
    QString message() const
    {
        if (needsAuthorization)
            return needsAuthorizationMessage;
        return key ? availableMessage : unavailableMessage;
    }

    bool operator==(const CredentialState&) const = default;
};

} // namespace cw
