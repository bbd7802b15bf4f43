// Installs the crash recorder as the named process and crashes in the way asked for:
//   crash_child <folder> <process name> segv|abort
#include "support/CrashRecorder.h"

#include <cstdlib>
#include <cstring>

namespace {

__attribute__((noinline)) void touch(volatile int* where)
{
    *where = 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    if (!cw::crash::install(argv[1], {argv[2], "1.4.2", "302"}))
        return 3;
    if (std::strcmp(argv[3], "abort") == 0)
        std::abort();
    volatile int* nowhere = nullptr;
    touch(nowhere);
    return 0;
}
