#pragma once

#include "audio/PCMBuffer.h"
#include "platform/AudioFormat.h"

#include <QByteArray>

#include <optional>

namespace cw {

// The audio of a RIFF/WAVE file, decoded to native-endian interleaved samples that
// PCMConverter takes: 16-bit integer PCM as it is, every other layout (8, 24 and 32-bit
// integer, 32 and 64-bit float, WAVE_FORMAT_EXTENSIBLE of those) as 32-bit float.
struct WavFile {
    AudioFormat format;
    QByteArray samples;
    quint32 frames = 0;

    PCMBuffer buffer() const { return {format, samples.constData(), frames}; }

    // nullopt for anything that is not a WAVE file of linear PCM or float samples, and for
    // files of more frames than one buffer can describe. A data chunk whose declared size
    // runs past the end of the file (as written by tools streaming to a pipe) is read to the
    // end; a trailing partial frame is dropped.
    static std::optional<WavFile> decode(const QByteArray& bytes);
};

} // namespace cw
