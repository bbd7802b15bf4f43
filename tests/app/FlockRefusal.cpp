// Preloaded (LD_PRELOAD) into the program a test starts: flock() fails as it does on a file
// system without locks (an NFS home without a lock manager) for the files below the folder
// CW_TEST_FLOCK_REFUSED_UNDER ("/": every file), with the error CW_TEST_FLOCK_REFUSED_ERRNO
// names ("ENOLCK", the default, or "EOPNOTSUPP"). Nothing else changes, and nothing of it is
// in the program.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(int fd)
{
    const char* under = std::getenv("CW_TEST_FLOCK_REFUSED_UNDER");
    if (!under || !*under)
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    const std::size_t prefix = std::strlen(under);
    return std::strncmp(path, under, prefix) == 0
           && (under[prefix - 1] == '/' || path[prefix] == '/' || path[prefix] == '\0');
}

} // namespace

extern "C" int flock(int fd, int operation)
{
    if (refused(fd)) {
        const char* name = std::getenv("CW_TEST_FLOCK_REFUSED_ERRNO");
        errno = name && std::strcmp(name, "EOPNOTSUPP") == 0 ? EOPNOTSUPP : ENOLCK;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const auto next = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    return next(fd, operation);
}
