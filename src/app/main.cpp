#include "app/VerifyLiveCommand.h"
#include "core/AppPaths.h"
#include "core/BuildConfig.h"
#include "core/DebugLog.h"
#include "core/EnvironmentKey.h"
#include "support/CrashRecorder.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTextStream>

#include <cstdio>

// Only the live-service check runs from this entry so far; the tray application is built on
// top of it.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Cuewright"));
    // Before anything else can crash: a fatal signal then leaves a small crash record.
    cw::crash::install(cw::crash::defaultFolder(),
                       {cw::build::kIsDevelopment ? "Cuewright Dev" : "Cuewright", cw::AppInfo::version().toStdString(),
                        cw::AppInfo::build().toStdString()});
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Taken before anything can start a child process, so none inherits it; the vault keeps it
    // as the live key's fallback.
    cw::EnvironmentKey::take();

    const QStringList arguments = QCoreApplication::arguments();
    if (!cw::VerifyLiveCommand::isRequested(arguments)) {
        err << "usage: cuewright --verify-live [--audio FILE]" << Qt::endl;
        return 2;
    }
    const QString key = QCoro::waitFor(cw::VerifyLiveCommand::liveKey(cw::CredentialVault::shared()));
    const auto options = cw::VerifyLiveCommand::options(cw::AppSettings::load());
    const int status = QCoro::waitFor(cw::VerifyLiveCommand::run(arguments, key, out, err, options));
    cw::DebugLog::flush();
    return status;
}
