#pragma once

#include <QString>

namespace cw {

// The state of a service test shown in the interface (for example the check of the local
// embedding model).
class ServiceVerification {
public:
    enum class State { idle, checking, ready, failed };

    static ServiceVerification idle() { return ServiceVerification(State::idle); }
    static ServiceVerification checking() { return ServiceVerification(State::checking); }
    static ServiceVerification ready() { return ServiceVerification(State::ready); }
    static ServiceVerification failed(QString message) { return ServiceVerification(State::failed, std::move(message)); }

    ServiceVerification() = default;

    State state() const { return m_state; }
    bool isReady() const { return m_state == State::ready; }
    bool isChecking() const { return m_state == State::checking; }
    // "Awaiting verification", "Verifying with a test input…", "Verified · ready", or the
    // failure's own message.
    QString message() const;

    bool operator==(const ServiceVerification&) const = default;

private:
    explicit ServiceVerification(State state, QString failure = {}) : m_state(state), m_failure(std::move(failure)) {}

    State m_state = State::idle;
    QString m_failure; // empty unless failed, so equality compares messages of failures only
};

} // namespace cw
