/*
 * Records whether capture exclusion was requested and always reports it as failed with code
 * `unsupported` when enabled, or disabled otherwise. describe turns a status into an English
 * diagnostic sentence.
 */
#include "overlay/WindowCaptureProtection.h"

namespace cw {

WindowCaptureProtection::Status WindowCaptureProtection::apply(bool enabled)
{
    m_status = enabled ? Status::failed(unsupported) : Status::disabled();
    return m_status;
}

QString WindowCaptureProtection::describe(const Status& status)
{
    switch (status.kind) {
    case Status::Kind::disabled: return QStringLiteral("Capture protection is off.");
    case Status::Kind::failed:
        // Codes other than `unsupported` get the generic failure sentence.
        if (status.code == unsupported)
            return QStringLiteral("This desktop cannot keep a window out of screen sharing or recording. The floating window may be recorded.");
        return QStringLiteral("Capture protection failed. The floating window may be recorded.");
    }
    return {};
}

} // namespace cw
