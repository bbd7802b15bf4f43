#pragma once

// Keeps a file or folder from being changed for as long as a test needs: the immutable flag,
// which stops even the superuser (as the harness may run), or for anyone else a folder's mode.

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cw::test {

// Sets or clears the immutable flag of a file or folder; false where the user or the file
// system cannot.
inline bool setImmutable(const QString& path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool done = false;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    return done;
}

// Nothing can be made in, replaced, moved or removed at `path` while it lives: immutable (the
// superuser), or a folder made read-only (anyone else, whom its mode stops). `pinned` says
// whether either worked; `immutable` which (a writer then fails with EPERM, not EACCES).
struct Unchangeable {
    QString path;
    bool pinned = false;
    bool immutable = false;
    explicit Unchangeable(const QString& target) : path(target)
    {
        immutable = setImmutable(path, true);
        pinned = immutable
                 || (::geteuid() != 0 && QFileInfo(path).isDir()
                     && ::chmod(QFile::encodeName(path).constData(), 0500) == 0);
    }
    ~Unchangeable() { release(); }
    Unchangeable(const Unchangeable&) = delete;
    Unchangeable& operator=(const Unchangeable&) = delete;
    void release()
    {
        if (immutable)
            setImmutable(path, false);
        else if (pinned)
            ::chmod(QFile::encodeName(path).constData(), 0700);
        pinned = immutable = false;
    }
};

} // namespace cw::test
