#pragma once

#include <QString>

#include <optional>

namespace cw {

// Where API keys are kept: one secret per service and account. The system's secret
// store implements it (platform/secret); tests use one in memory.
//
// Operations block and may throw KeychainAccessError (the store refused or is missing)
// or SidekinError (an empty key). Call them off the GUI thread.
class CredentialStorage {
public:
    virtual ~CredentialStorage() = default;

    // nullopt when there is no such secret. Without `interactive`, a secret the store
    // would release only after the user unlocks it fails with a needs-authorization error
    // instead of asking.
    virtual std::optional<QString> read(const QString& service, const QString& account, bool interactive) = 0;
    virtual void save(const QString& secret, const QString& service, const QString& account, bool interactive) = 0;
    // Removing a secret that is not there succeeds.
    virtual void clear(const QString& service, const QString& account) = 0;
};

} // namespace cw
