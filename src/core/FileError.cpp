#include "core/FileError.h"

#include "core/DebugLog.h"

#include <QFileDevice>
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

SidekinError sentence(const QString& path, const QString& action, const QString& reason)
{
    const QString name = QFileInfo(path).fileName();
    const QString shown = name.isEmpty() ? path : name;
    if (reason.isEmpty())
        return SidekinError(QStringLiteral("The file “%1” could not be %2.").arg(shown, action));
    return SidekinError(QStringLiteral("The file “%1” could not be %2 (%3).").arg(shown, action, reason));
}

} // namespace

SidekinError fileError(const QString& path, const QString& action, int errorNumber)
{
    // The system's own English words are for support: the log keeps them, without the name.
    DebugLog::log(QStringLiteral("file.error %1: %2 (errno %3)")
                      .arg(action, QString::fromLocal8Bit(std::strerror(errorNumber)))
                      .arg(errorNumber));
    return sentence(path, action, reasonWords(errorNumber));
}

SidekinError fileError(const QString& path, const QString& action, const QFileDevice& file)
{
    // Some of Qt's messages name the file; the log keeps the words without it.
    QString words = file.errorString();
    for (const QString& name : {path, file.fileName()})
        if (!name.isEmpty())
            words.replace(name, QStringLiteral("…"));
    DebugLog::log(QStringLiteral("file.error %1: %2 (Qt error %3)").arg(action, words).arg(int(file.error())));
    QString reason;
    if (file.error() == QFileDevice::PermissionsError)
        reason = reasonWords(EACCES);
    else if (file.error() == QFileDevice::OpenError && !QFileInfo::exists(path))
        reason = reasonWords(ENOENT);
    return sentence(path, action, reason);
}

} // namespace cw
