/*
 * Makes the whole process ignore SIGPIPE, at most once.
 */
#include "support/BrokenPipes.h"

#include <csignal>
#include <mutex>

namespace cw {

void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

} // namespace cw
