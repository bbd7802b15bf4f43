// Installs the crash recorder as the named process and crashes in the way asked for:
//   crash_child <folder> <process name> segv|abort|removed|late-library <library>
// `removed` removes what is at the folder's place (and the folder above it when that is then
// empty) before crashing as segv does.
// `late-library` opens the library after the recorder was installed, lets the application's
// image watch look (as it does at start and every few seconds) and crashes inside it.
#include "diagnostics/CrashImageWatch.h"
#include "support/CrashRecorder.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace {

__attribute__((noinline)) void touch(volatile int* where)
{
    *where = 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const cw::crash::Installation status = cw::crash::install(argv[1], {argv[2], "1.4.2", "302"});
    if (!status.installed)
        return 3;
    if (!status.folderProblem.empty())
        std::fprintf(stderr, "folder problem: %s\n", status.folderProblem.c_str());
    // What is at the folder's place goes away while the process runs, and the folder above
    // it too when that is empty then.
    if (std::strcmp(argv[3], "removed") == 0) {
        const std::string folder = argv[1];
        if (std::remove(folder.c_str()) != 0)
            return 6;
        ::rmdir(folder.substr(0, folder.rfind('/')).c_str());
    }
    if (std::strcmp(argv[3], "abort") == 0)
        std::abort();
    if (std::strcmp(argv[3], "late-library") == 0 && argc == 5) {
        void* library = ::dlopen(argv[4], RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return 4;
        auto crash = reinterpret_cast<void (*)()>(::dlsym(library, "cw_test_crash_here"));
        if (!crash)
            return 5;
        QCoreApplication application(argc, argv);
        cw::CrashImageWatch watch;
        crash();
        return 0;
    }
    volatile int* nowhere = nullptr;
    touch(nowhere);
    return 0;
}
