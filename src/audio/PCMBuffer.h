#pragma once

#include "platform/AudioFormat.h"

namespace cw {

// A stretch of captured audio as it arrives: `frameLength` interleaved frames of `format`
// at `data`. It does not own the samples; they are valid for the call it is passed to.
struct PCMBuffer {
    AudioFormat format;
    const void* data = nullptr;
    quint32 frameLength = 0;
};

} // namespace cw
