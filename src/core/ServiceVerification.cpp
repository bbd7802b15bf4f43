/*
 * Turns a verification state into its status line; a failed state shows the message it was created
 * with.
 */
#include "core/ServiceVerification.h"

namespace cw {

QString ServiceVerification::message() const
{
    switch (m_state) {
    case State::idle: return QStringLiteral("Awaiting verification");
    case State::checking: return QStringLiteral("Verifying with a test input…");
    case State::ready: return QStringLiteral("Verified · ready");
    case State::failed: return m_failure;
    }
    return {};
}

} // namespace cw
