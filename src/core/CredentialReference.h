#pragma once

#include <QString>

namespace cw {

// Where one API key is stored: a service name and an account made of the login name and
// a suffix (the suffix binds a key to its endpoint for configurable services).
struct CredentialReference {
    QString service;
    QString accountSuffix;

    QString account() const;

    bool operator==(const CredentialReference&) const = default;

    static const CredentialReference live;
    static const CredentialReference separateOpenAI;
    static const CredentialReference deepSeek;
};

// The login name of the user running the application.
QString loginUserName();

} // namespace cw
