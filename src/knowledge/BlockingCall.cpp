#include "knowledge/BlockingCall.h"

namespace cw {

QThreadPool* abandonablePool()
{
    // Left-over work is waited for when the program ends, never cut off inside a library.
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(64);
        return true;
    }();
    (void)configured;
    return &pool;
}

} // namespace cw
