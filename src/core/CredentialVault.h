#pragma once

#include "core/CredentialReference.h"
#include "core/CredentialState.h"
#include "core/CredentialStorage.h"
#include "core/EnvironmentKey.h"
#include "support/DefaultsStore.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace cw {

// The API keys of the live service and the answer services. Every key is one secret of
// the service "Cuewright-Credentials-v1", under the account "<reference service>|<login
// name><suffix>". A key kept in the older layout (one service per reference) is moved over
// the first time it is looked up; the live service's default reference falls back to
// OPENAI_API_KEY until a key is saved or removed. A key the keyring will only release
// after the user unlocks it reads as "needs authorization", not as "no key".
//
// Operations run one at a time on the vault's own thread (the storage and the defaults
// are only touched there); callers await them. Errors: KeychainAccessError from the
// storage, SidekinError "API key cannot be empty.".
class CredentialVault {
public:
    static inline const QString service = QStringLiteral("Cuewright-Credentials-v1");

    // `defaultsSuite` keeps the markers of references whose older key was dealt with.
    // The environment key is kept trimmed; a blank one counts as none.
    explicit CredentialVault(std::shared_ptr<CredentialStorage> storage,
                             QString defaultsSuite = DefaultsStore::standardSuite,
                             std::optional<QString> environmentKey = EnvironmentKey::take());
    ~CredentialVault();
    CredentialVault(const CredentialVault&) = delete;
    CredentialVault& operator=(const CredentialVault&) = delete;

    // The vault of the running application, over the system's secret store. Defined by
    // the platform layer that provides that store (platform/secret), so core does not
    // depend on it.
    static CredentialVault& shared();

    static QString account(const CredentialReference& reference);
    // "credential.migrated." + the SHA-256 of account(reference) in lower-case hex.
    static QString migrationMarker(const CredentialReference& reference);

    const std::optional<QString>& environmentKey() const;

    QCoro::Task<CredentialState> read(CredentialReference reference, bool interactive);
    QCoro::Task<> save(QString key, CredentialReference reference, bool interactive);
    QCoro::Task<> remove(CredentialReference reference);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace cw
