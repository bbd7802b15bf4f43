#include "core/FileError.h"

#include "core/DebugLog.h"
#include "support/IcuRegex.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QStringView>

#include <cerrno>
#include <cstring>

namespace cw {

namespace {

// The one English sentence of a file failure: the file's name, the action's words and the
// reason, which is left out with its parentheses where there is none. The interface finds its
// sentences by the pattern made from these same words.
constexpr QStringView kSentence = u"The file “%1” could not be %2%3.";
constexpr QStringView kReason = u" (%1)";

SidekinError sentence(const QString& path, FileAction action, FileReason reason)
{
    const QString name = QFileInfo(path).fileName();
    const QString shown = name.isEmpty() ? path : name;
    const QString done = QString::fromUtf16(wording(action).english);
    const QString why = reason == FileReason::none ? QString()
                                                   : kReason.toString().arg(QString::fromUtf16(wording(reason).english));
    return SidekinError(kSentence.toString().arg(shown, done, why));
}

} // namespace

FileReason fileReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR: return FileReason::notFound;
    case EACCES:
    case EPERM: return FileReason::permissionDenied;
    case ENOSPC:
    case EDQUOT: return FileReason::diskFull;
    case EROFS: return FileReason::readOnlyDisk;
    case EISDIR: return FileReason::isAFolder;
    case EMFILE:
    case ENFILE: return FileReason::tooManyOpenFiles;
    case EIO: return FileReason::readOrWriteError;
    case EFBIG: return FileReason::tooLarge;
    default: return FileReason::none;
    }
}

SidekinError fileError(const QString& path, FileAction action, int errorNumber)
{
    const QString done = QString::fromUtf16(wording(action).english);
    // The system's own English words are for support: the log keeps them, without the name.
    DebugLog::log(QStringLiteral("file.error %1: %2 (errno %3)")
                      .arg(done, QString::fromLocal8Bit(std::strerror(errorNumber)))
                      .arg(errorNumber));
    return sentence(path, action, fileReason(errorNumber));
}

SidekinError fileError(const QString& path, FileAction action, const QFileDevice& file)
{
    // Some of Qt's messages name the file; the log keeps the words without it.
    QString words = file.errorString();
    for (const QString& name : {path, file.fileName()})
        if (!name.isEmpty())
            words.replace(name, QStringLiteral("…"));
    DebugLog::log(QStringLiteral("file.error %1: %2 (Qt error %3)")
                      .arg(QString::fromUtf16(wording(action).english), words)
                      .arg(int(file.error())));
    FileReason reason = FileReason::none;
    if (file.error() == QFileDevice::PermissionsError)
        reason = FileReason::permissionDenied;
    else if (file.error() == QFileDevice::OpenError && !QFileInfo::exists(path))
        reason = FileReason::notFound;
    return sentence(path, action, reason);
}

QString fileSentencePattern(FileAction action)
{
    using text::IcuRegex;
    return QLatin1Char('^')
           + IcuRegex::literal(kSentence)
                 .arg(QStringLiteral("(.*)"), IcuRegex::literal(QString::fromUtf16(wording(action).english)),
                      QStringLiteral("(?:%1)?").arg(IcuRegex::literal(kReason).arg(QStringLiteral("(.*)"))))
           + QLatin1Char('$');
}

} // namespace cw
