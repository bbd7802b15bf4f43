#pragma once

#include "core/CredentialStorage.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace cw::test {

// A keyring in memory, for a program assembled in a test: what is saved can be read back,
// and `items` shows what it holds.
class MemoryKeyring final : public CredentialStorage {
public:
    std::map<std::pair<QString, QString>, QString> items;

    std::optional<QString> read(const QString& service, const QString& account, bool) override
    {
        const auto it = items.find({service, account});
        return it == items.end() ? std::nullopt : std::optional(it->second);
    }
    void save(const QString& secret, const QString& service, const QString& account, bool) override
    {
        items[{service, account}] = secret;
    }
    void clear(const QString& service, const QString& account) override { items.erase({service, account}); }
};

} // namespace cw::test
