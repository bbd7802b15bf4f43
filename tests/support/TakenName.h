#pragma once

// A name in a shared folder (the short runtime folder's in /tmp) that someone else made first,
// in each form they could have made it.

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace cw::test {

enum class Taken { made, failed, superuserOnly };

// Makes `path` in the form `form`: "link" (to a private folder of ours beside it, "target",
// which is no better), "0755" (a folder others may enter), "file", "another user" (a folder of
// user 65534, which only the superuser can make).
inline Taken takeNameFirst(const QString& path, const QString& form)
{
    const QByteArray native = QFile::encodeName(path);
    if (form == QLatin1String("link")) {
        const QString target = QFileInfo(path).absolutePath() + QStringLiteral("/target");
        return ::mkdir(QFile::encodeName(target).constData(), 0700) == 0 && ::symlink("target", native.constData()) == 0
                   ? Taken::made
                   : Taken::failed;
    }
    if (form == QLatin1String("file")) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) ? Taken::made : Taken::failed;
    }
    if (::mkdir(native.constData(), 0700) != 0)
        return Taken::failed;
    if (form == QLatin1String("0755"))
        return ::chmod(native.constData(), 0755) == 0 ? Taken::made : Taken::failed;
    return ::chown(native.constData(), 65534, 65534) == 0 ? Taken::made : Taken::superuserOnly;
}

} // namespace cw::test
