#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace cw {

// A failed call to the system's secret store. The status says what the user can do about
// it; `detail` names the underlying error (domain and code) for diagnostics and is never
// shown as the message. `serviceError` names a failure that has no status of its own, shown
// as its reason: the Secret Service's error name ("org.freedesktop.DBus.Error.AccessDenied"),
// or our word for a failure on this side ("timed out", "access denied", "cancelled",
// "invalid reply"), translated with the sentence.
class KeychainAccessError : public std::exception {
public:
    enum class Status : qint32 {
        locked = 1,      // the keyring is locked and the call was not allowed to ask
        dismissed = 2,   // the user dismissed the unlock prompt
        unavailable = 3, // no Secret Service on the session bus (or no session bus)
        failed = 4,      // any other failure of the store
    };

    explicit KeychainAccessError(Status status, QString detail = {}, QString serviceError = {});

    Status status() const { return m_status; }
    const QString& detail() const { return m_detail; }
    const QString& serviceError() const { return m_serviceError; }

    // What the sentence names in parentheses: "locked", "dismissed", "unavailable", the
    // store's name for the failure, or "unknown error" when it gave none.
    QString reason() const;

    // True when the key may well be there and the user's approval would release it.
    bool needsAuthorization() const { return m_status == Status::locked || m_status == Status::dismissed; }

    // The user-facing sentence.
    QString errorDescription() const;
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    Status m_status;
    QString m_detail;
    QString m_serviceError;
    QByteArray m_utf8;
};

} // namespace cw
