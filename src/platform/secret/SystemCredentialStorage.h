#pragma once

#include "core/CredentialStorage.h"

namespace cw {

// The credential storage of the running application: the system's secret store through
// KeychainStore. It has no state of its own.
class SystemCredentialStorage final : public CredentialStorage {
public:
    std::optional<QString> read(const QString& service, const QString& account, bool interactive) override;
    void save(const QString& secret, const QString& service, const QString& account, bool interactive) override;
    void clear(const QString& service, const QString& account) override;
};

} // namespace cw
