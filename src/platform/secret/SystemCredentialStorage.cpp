/*
 * Forwards each credential call, with its arguments unchanged, to KeychainStore's blocking Secret
 * Service calls, and builds CredentialVault's single process-wide instance on this storage.
 */
#include "platform/secret/SystemCredentialStorage.h"

#include "platform/secret/KeychainStore.h"

namespace cw {

std::optional<QString> SystemCredentialStorage::read(const QString& service, const QString& account, bool interactive)
{
    return KeychainStore::read(service, account, interactive);
}

void SystemCredentialStorage::save(const QString& secret, const QString& service, const QString& account,
                                   bool interactive)
{
    KeychainStore::save(secret, service, account, interactive);
}

void SystemCredentialStorage::clear(const QString& service, const QString& account)
{
    KeychainStore::clear(service, account);
}

} // namespace cw

#include "core/CredentialVault.h"

namespace cw {

// The function-local static is built on the first call, which C++ makes thread-safe, and every
// later call returns that same vault.
CredentialVault& CredentialVault::shared()
{
    // OPENAI_API_KEY was taken from the environment when main() started (or is taken now).
    static CredentialVault vault(std::make_shared<SystemCredentialStorage>());
    return vault;
}

} // namespace cw
