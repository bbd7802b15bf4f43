/*
 * Defines the three fixed key references, all with an empty suffix, and builds an account from the
 * effective user's name in the account database plus the suffix.
 */
#include "core/CredentialReference.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace cw {

const CredentialReference CredentialReference::live{QStringLiteral("Cuewright-OpenAI"), QString()};
const CredentialReference CredentialReference::separateOpenAI{QStringLiteral("Cuewright-Reasoning-OpenAI"), QString()};
const CredentialReference CredentialReference::deepSeek{QStringLiteral("Cuewright-Reasoning-DeepSeek"), QString()};

QString loginUserName()
{
    // The account database, not $USER: the environment can be changed by whoever starts us.
    passwd entry{};
    passwd* result = nullptr;
    // An entry too large for this buffer makes getpwuid_r fail, which falls through to $USER.
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return qEnvironmentVariable("USER");
}

// With the empty suffix of the fixed references, the account is just the login name.
QString CredentialReference::account() const { return loginUserName() + accountSuffix; }

} // namespace cw
