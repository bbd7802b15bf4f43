#pragma once

#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// The texts of the system-audio card. Linux has no screen or system-audio recording
// permission to ask for: any program of the user may record the sound server's monitor of
// the output, so the card says that, and where to look when system audio stays silent.
class CapturePermissionRules {
public:
    explicit CapturePermissionRules(AppLanguage language);

    static CapturePermissionRules current(AppLanguage language) { return CapturePermissionRules(language); }

    QString title() const;
    QString status() const;
    QString note() const;

private:
    AppLanguage m_language;
};

} // namespace cw
