#pragma once

#include "core/KeychainAccessError.h"

#include <QString>

#include <optional>

typedef struct _GError GError;

namespace cw {

// The only code that talks to the system's secret store: the Secret Service on the
// session bus (GNOME Keyring, KWallet, KeePassXC, ...), through libsecret's blocking API.
// One item per key, found by the attributes {service, account}; its secret is the UTF-8
// text of the key.
//
// Every call takes one process-wide lock and blocks until the store answers, so call it
// from a worker thread. Without `interactive`, a key in a locked keyring fails with the
// locked status (needsAuthorization) and nothing is shown; with it, the Secret Service's
// own unlock prompt asks the user. When there is no Secret Service at all the calls fail
// with the unavailable status: keys are never kept anywhere else.
//
// Failures are KeychainAccessError; an empty key is SidekinError "API key cannot be empty.".
class KeychainStore {
public:
    static inline const QString service = QStringLiteral("Cuewright-OpenAI");
    // The login name of the user running us.
    static QString account();

    // nullopt when there is no item, or its secret is empty or not UTF-8 text.
    static std::optional<QString> read(const QString& service = KeychainStore::service,
                                       const QString& account = KeychainStore::account(), bool interactive = true);
    // Stores the key trimmed of white space at both ends. Every item that already holds
    // this service and account gets the new key; a new item is made only when none exists.
    static void save(const QString& secret, const QString& service = KeychainStore::service,
                     const QString& account = KeychainStore::account(), bool interactive = true);
    // Deletes every item of this service and account, in every keyring; none is success.
    // May show the unlock prompt.
    static void clear(const QString& service = KeychainStore::service,
                      const QString& account = KeychainStore::account());

    // What a failure libsecret reported becomes: locked, unavailable (no Secret Service, or
    // the bus is gone; `connecting`: any I/O failure while reaching it), or failed with the
    // store's own words for it, the Secret Service's error name or else libsecret's message.
    static KeychainAccessError failure(const GError* error, bool connecting = false);
};

} // namespace cw
