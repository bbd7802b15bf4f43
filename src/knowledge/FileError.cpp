#include "knowledge/FileError.h"

#include "core/DebugLog.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace cw {

namespace {

// The system's reason in our own words, which the interface translates; empty for one the
// user could do nothing with.
QString reasonWords(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR: return QStringLiteral("not found");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    case ENOSPC:
    case EDQUOT: return QStringLiteral("disk full");
    case EROFS: return QStringLiteral("read-only disk");
    case EISDIR: return QStringLiteral("is a folder");
    case EMFILE:
    case ENFILE: return QStringLiteral("too many open files");
    case EIO: return QStringLiteral("read or write error");
    case EFBIG: return QStringLiteral("too large");
    default: return {};
    }
}

} // namespace

SidekinError fileError(const QString& path, const QString& action, int errorNumber)
{
    // The system's own English words are for support: the log keeps them, without the name.
    DebugLog::log(QStringLiteral("file.error %1: %2 (errno %3)")
                      .arg(action, QString::fromLocal8Bit(std::strerror(errorNumber)))
                      .arg(errorNumber));
    const QString name = QFileInfo(path).fileName();
    const QString reason = reasonWords(errorNumber);
    const QString shown = name.isEmpty() ? path : name;
    if (reason.isEmpty())
        return SidekinError(QStringLiteral("The file “%1” could not be %2.").arg(shown, action));
    return SidekinError(QStringLiteral("The file “%1” could not be %2 (%3).").arg(shown, action, reason));
}

} // namespace cw
