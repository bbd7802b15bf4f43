#pragma once

#include <QtGlobal>

namespace cw {

enum class SampleFormat { float32, int16 };

// The layout of linear PCM as the audio server delivers it: native-endian samples, frames
// interleaved (one sample per channel, channel after channel).
struct AudioFormat {
    SampleFormat sampleFormat = SampleFormat::float32;
    double sampleRate = 0;
    quint32 channels = 0;

    int bytesPerSample() const { return sampleFormat == SampleFormat::float32 ? 4 : 2; }
    int bytesPerFrame() const { return bytesPerSample() * int(channels); }

    bool operator==(const AudioFormat&) const = default;
};

} // namespace cw
