#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace cw {

// Where the application keeps its data and models, and which run mode is in force.
// Nothing here creates a folder: callers create what they use.
class AppPaths {
public:
    // What the answers depend on; current() reads the running process.
    struct Inputs {
        QStringList arguments;
        QProcessEnvironment environment;
        bool previewBundle = false;    // the build was made as the onboarding-preview build
        QString bundleIdentifier;      // "com.cuewright.development" for development builds
        QString applicationSupport;    // $XDG_DATA_HOME (~/.local/share)
        static Inputs current();
    };

    static bool isMock(const Inputs& inputs = Inputs::current());
    static bool isOnboardingPreview(const Inputs& inputs = Inputs::current());
    static bool isDevelopment(const Inputs& inputs = Inputs::current());

    static QString dataDirectory(bool mock, const Inputs& inputs = Inputs::current());
    static QString modelsDirectory(bool mock, const Inputs& inputs = Inputs::current());
    static QString modelsDirectory() { return modelsDirectory(isMock()); }

    // $XDG_STATE_HOME/Cuewright: the log file and crash records.
    static QString logsDirectory();
};

// Version texts of the running build.
class AppInfo {
public:
    static QString version();
    static QString build();
    // "v1.4.2", or "版本未知" when the version does not parse.
    static QString display(const QString& version = AppInfo::version());
    // display + " · Build " + build
    static QString diagnostic(const QString& version = AppInfo::version(), const QString& build = AppInfo::build());
    // Options of the About dialog: the application version shown, the raw version blank.
    static QMap<QString, QString> aboutPanelOptions();
};

} // namespace cw
