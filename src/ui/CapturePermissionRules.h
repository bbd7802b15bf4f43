#pragma once

#include "core/AppLanguage.h"

#include <QString>

namespace cw {

// The texts of the system-audio card. Linux has no screen or system-audio recording
// permission to ask for: any program of the user may record the sound server's monitor of
// the output, so the card says that, names the program and where it runs from (the home
// folder written "~"), and where to look when system audio stays silent.
class CapturePermissionRules {
public:
    CapturePermissionRules(AppLanguage language, QString appName, QString applicationPath, QString home);

    // The running program, its display name ("Cuewright" when it has none) and home folder.
    static CapturePermissionRules current(AppLanguage language);
    // `path` with a leading home folder written "~".
    static QString abbreviated(const QString& path, const QString& home);

    QString title() const;
    QString status() const;
    QString note() const;

private:
    AppLanguage m_language;
    QString m_appName;
    QString m_path;
};

} // namespace cw
