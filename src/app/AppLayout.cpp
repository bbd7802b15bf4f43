/*
 * Finds the inference program and the bundled resources from the running program's own folder. It
 * tries the installed layout first and falls back to the build-tree layout, so no path needs
 * configuring.
 */
#include "app/AppLayout.h"

#include <QDir>
#include <QFileInfo>

namespace cw {

namespace {

const QString inferenceName = QStringLiteral("cuewright-inference");

} // namespace

QString AppLayout::runtimeDirectory(const QString& programDirectory)
{
    // The installed layout wins whenever the inference program sits beside this program.
    if (QFileInfo::exists(programDirectory + QLatin1Char('/') + inferenceName))
        return programDirectory;
    // The build tree keeps the inference program in its own folder two levels up.
    const QString built = QDir::cleanPath(programDirectory + QStringLiteral("/../../inference"));
    if (QFileInfo::exists(built + QLatin1Char('/') + inferenceName))
        return built;
    // When neither place has it, the program folder is still returned, so the path built from it
    // may not exist.
    return programDirectory;
}

QString AppLayout::inferenceProgram(const QString& programDirectory)
{
    return runtimeDirectory(programDirectory) + QLatin1Char('/') + inferenceName;
}

QString AppLayout::resourcesDirectory(const QString& programDirectory)
{
    const QString installed = programDirectory + QStringLiteral("/resources");
    if (QFileInfo(installed).isDir())
        return installed;
    // This is a macro fixed at build time that points into the source tree, used when no resources
    // folder sits beside the program.
    return QStringLiteral(CUEWRIGHT_SOURCE_RESOURCES);
}

} // namespace cw
