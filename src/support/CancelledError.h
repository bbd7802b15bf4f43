#pragma once

#include "support/Cancellation.h"

#include <exception>

namespace cw {

// What an operation throws when its caller cancelled it. Callers tell it apart from real
// failures: a cancelled job reports that it was cancelled, never that something broke.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

inline void throwIfCancelled(const CancelToken& token)
{
    if (token.isCancelled())
        throw CancelledError();
}

} // namespace cw
