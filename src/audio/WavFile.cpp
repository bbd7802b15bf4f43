/*
 * Parses a RIFF/WAVE byte image by walking its chunks from offset 12. It reads the format chunk
 * into a Layout and, at the first data chunk, converts every whole frame into a WavFile.
 * readFormat checks the format body and resolves the extensible wrapper to its plain format code.
 * sampleAt turns one sample of any accepted layout other than 16-bit PCM into a float. A format
 * chunk must come before the data chunk, and the first data chunk ends the walk whatever follows
 * it.
 */
#include "audio/WavFile.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace cw {

namespace {

constexpr quint16 formatPCM = 1;
constexpr quint16 formatFloat = 3;
constexpr quint16 formatExtensible = 0xFFFE;

struct Layout {
    quint16 encoding = 0; // formatPCM or formatFloat
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
};

quint16 u16(const char* at) { return qFromLittleEndian<quint16>(at); }
quint32 u32(const char* at) { return qFromLittleEndian<quint32>(at); }

// Fields are read at fixed offsets in the 16-byte base body. The four bytes at offset 8 are
// skipped and never checked.
std::optional<Layout> readFormat(const char* data, quint32 size)
{
    if (size < 16)
        return std::nullopt;
    Layout layout;
    layout.encoding = u16(data);
    layout.channels = u16(data + 2);
    layout.sampleRate = u32(data + 4);
    layout.blockAlign = u16(data + 12);
    layout.bitsPerSample = u16(data + 14);
    if (layout.encoding == formatExtensible) {
        // The sub-format GUID begins with the plain format code.
        if (size < 40)
            return std::nullopt;
        layout.encoding = u16(data + 24);
    }
    const bool known = (layout.encoding == formatPCM
                        && (layout.bitsPerSample == 8 || layout.bitsPerSample == 16 || layout.bitsPerSample == 24
                            || layout.bitsPerSample == 32))
                       || (layout.encoding == formatFloat && (layout.bitsPerSample == 32 || layout.bitsPerSample == 64));
    // blockAlign must equal exactly one packed frame, for example 2 channels × 24/8 = 6. Layouts
    // that pad samples into wider containers are therefore refused.
    if (!known || layout.channels == 0 || layout.sampleRate == 0
        || layout.blockAlign != layout.channels * (layout.bitsPerSample / 8))
        return std::nullopt;
    return layout;
}

float sampleAt(const Layout& layout, const char* at)
{
    if (layout.encoding == formatFloat) {
        if (layout.bitsPerSample == 32) {
            const quint32 bits = u32(at);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        const quint64 bits = qFromLittleEndian<quint64>(at);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return float(value);
    }
    switch (layout.bitsPerSample) {
    // 8-bit PCM is unsigned with 128 as silence: 0 maps to -1.0 and 255 maps to 127/128 ≈ 0.992.
    case 8: return (float(quint8(at[0])) - 128.0f) / 128.0f;
    case 24: {
        // The three bytes are placed in the top of a 32-bit word and shifted right by 8 to
        // sign-extend. For example, bytes 00 00 80 become -8388608, which divides to -1.0.
        const qint32 value = qint32(quint32(quint8(at[0])) << 8 | quint32(quint8(at[1])) << 16
                                    | quint32(quint8(at[2])) << 24)
                             >> 8;
        return float(value) / 8388608.0f;
    }
    // Only 32-bit integer PCM reaches this case, because decode converts 16-bit PCM itself and
    // never calls sampleAt for it.
    default: return float(double(qFromLittleEndian<qint32>(at)) / 2147483648.0);
    }
}

} // namespace

std::optional<WavFile> WavFile::decode(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return std::nullopt;

    std::optional<Layout> layout;
    qsizetype at = 12;
    // Each chunk's 8-byte header must fit inside the buffer. A header that would cross the end
    // stops the walk.
    while (at + 8 <= size) {
        const char* id = data + at;
        const quint32 declared = u32(data + at + 4);
        const qsizetype body = at + 8;
        const qsizetype available = size - body;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // A format chunk that claims more bytes than remain fails the whole decode. A data
            // chunk in the same position is cut short instead.
            if (qsizetype(declared) > available)
                return std::nullopt;
            layout = readFormat(data + body, declared);
            if (!layout)
                return std::nullopt;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!layout)
                return std::nullopt;
            // Example: a declared size of 1000 with 801 bytes left and a blockAlign of 4 gives 200
            // frames, and the last byte is dropped.
            const qsizetype length = std::min<qsizetype>(declared, available);
            const qsizetype frameCount = length / layout->blockAlign;
            // The frame count must fit the quint32 field that PCMBuffer is built from.
            if (frameCount > qsizetype(std::numeric_limits<quint32>::max()))
                return std::nullopt;

            WavFile file;
            file.frames = quint32(frameCount);
            const qsizetype count = frameCount * layout->channels;
            const char* in = data + body;
            // 16-bit PCM keeps its integer samples and is only brought into native byte order.
            // Every other layout is widened to float.
            if (layout->encoding == formatPCM && layout->bitsPerSample == 16) {
                file.format = {SampleFormat::int16, double(layout->sampleRate), layout->channels};
                file.samples.resize(count * qsizetype(sizeof(qint16)));
                auto* out = reinterpret_cast<qint16*>(file.samples.data());
                for (qsizetype i = 0; i < count; ++i)
                    out[i] = qFromLittleEndian<qint16>(in + 2 * i);
            } else {
                file.format = {SampleFormat::float32, double(layout->sampleRate), layout->channels};
                file.samples.resize(count * qsizetype(sizeof(float)));
                auto* out = reinterpret_cast<float*>(file.samples.data());
                // Samples are packed, so sample i sits at i × width. This holds only because
                // readFormat required blockAlign to equal channels × width.
                const int width = layout->bitsPerSample / 8;
                for (qsizetype i = 0; i < count; ++i)
                    out[i] = sampleAt(*layout, in + i * width);
            }
            return file;
        }
        // Chunks are padded to an even length.
        at = body + qsizetype(declared) + (declared & 1);
    }
    // The bytes ran out before any data chunk was found.
    return std::nullopt;
}

} // namespace cw
