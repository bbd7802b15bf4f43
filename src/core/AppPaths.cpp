/*
 * Answers where data, models and logs live and which run mode applies, working from an Inputs
 * snapshot so callers can pass arguments, environment and build flags directly. Inputs::current()
 * fills that snapshot from the running process. isMock, isOnboardingPreview and isDevelopment
 * decide the mode, and dataDirectory and modelsDirectory build paths under the snapshot's data
 * location. AppInfo turns the build's version and build number into display texts, with fixed
 * fallbacks when they are empty or do not parse.
 */
#include "core/AppPaths.h"

#include "core/BuildConfig.h"
#include "core/ReleaseVersion.h"
#include "version/Version.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace cw {

AppPaths::Inputs AppPaths::Inputs::current()
{
    Inputs inputs;
    // Arguments are read only when an application object exists; before one is built the list
    // stays empty, so a --mock argument goes unseen.
    if (QCoreApplication::instance())
        inputs.arguments = QCoreApplication::arguments();
    inputs.environment = QProcessEnvironment::systemEnvironment();
    inputs.previewBundle = build::kOnboardingPreviewBundle;
    inputs.bundleIdentifier = QString::fromLatin1(build::kBundleIdentifier);
    inputs.applicationSupport = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return inputs;
}

bool AppPaths::isMock(const Inputs& inputs)
{
    // Mock mode is on for the preview build, for a --mock argument, or when CUEWRIGHT_MOCK is
    // exactly "1"; any other value, such as "true", leaves it off.
    return inputs.previewBundle || inputs.arguments.contains(QStringLiteral("--mock"))
           || (inputs.environment.contains(QStringLiteral("CUEWRIGHT_MOCK"))
               && inputs.environment.value(QStringLiteral("CUEWRIGHT_MOCK")) == QLatin1String("1"));
}

bool AppPaths::isOnboardingPreview(const Inputs& inputs)
{
    // Preview flags count only inside mock mode: --onboarding-preview without --mock gives false.
    if (!isMock(inputs))
        return false;
    return inputs.previewBundle || inputs.arguments.contains(QStringLiteral("--onboarding-preview"))
           || inputs.environment.value(QStringLiteral("CUEWRIGHT_ONBOARDING_PREVIEW")) == QLatin1String("1");
}

bool AppPaths::isDevelopment(const Inputs& inputs)
{
    return inputs.bundleIdentifier == QLatin1String("com.cuewright.development");
}

QString AppPaths::dataDirectory(bool mock, const Inputs& inputs)
{
    QString relative;
    if (mock)
        relative = isOnboardingPreview(inputs) ? QStringLiteral("Cuewright/OnboardingPreview") : QStringLiteral("Cuewright/Mock");
    else
        relative = isDevelopment(inputs) ? QStringLiteral("Cuewright/Development") : QStringLiteral("Cuewright");
    return inputs.applicationSupport + QLatin1Char('/') + relative;
}

QString AppPaths::modelsDirectory(bool mock, const Inputs& inputs)
{
    if (mock)
        return dataDirectory(true, inputs) + QStringLiteral("/Models");
    // The development build shares the normal models: only its data folder is separate.
    return inputs.applicationSupport + QStringLiteral("/Cuewright/Models");
}

QString AppPaths::logsDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An empty or relative XDG_STATE_HOME is ignored and the path falls back to
    // $HOME/.local/state, as the XDG base directory rules require.
    if (state.isEmpty() || !state.startsWith(QLatin1Char('/')))
        state = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/.local/state");
    return state + QStringLiteral("/Cuewright");
}

QString AppInfo::version()
{
    const QString version = QString::fromLatin1(build::version());
    return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

QString AppInfo::build()
{
    const QString build = QString::fromLatin1(build::buildNumber());
    return build.isEmpty() ? QStringLiteral("0") : build;
}

QString AppInfo::display(const QString& version)
{
    if (const auto parsed = ReleaseVersion::parse(version))
        return parsed->display();
    return QStringLiteral("版本未知");
}

QString AppInfo::diagnostic(const QString& version, const QString& build)
{
    return display(version) + QStringLiteral(" · Build ") + build;
}

QMap<QString, QString> AppInfo::aboutPanelOptions()
{
    return {{QStringLiteral("applicationVersion"), display()}, {QStringLiteral("version"), QString()}};
}

} // namespace cw
