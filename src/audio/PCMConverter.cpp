#include "audio/PCMConverter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

namespace cw {

namespace {

// Windowed-sinc low-pass: zero crossings on each side of the centre, Kaiser shape and
// pass-band edge as a share of the lower Nyquist frequency. About 80 dB of stop-band
// attenuation, far below what speech recognition can hear.
constexpr double zeroCrossings = 16;
constexpr double kaiserBeta = 8.0;
constexpr double passBand = 0.92;
// Rate pairs with more phases than this (odd rates only) use the nearest tabulated phase.
constexpr qint64 maxPhases = 1024;

double kaiser(double x)
{
    if (x <= -1.0 || x >= 1.0)
        return 0.0;
    return std::cyl_bessel_i(0.0, kaiserBeta * std::sqrt(1.0 - x * x)) / std::cyl_bessel_i(0.0, kaiserBeta);
}

double sinc(double x)
{
    if (std::abs(x) < 1e-12)
        return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

qint16 toSample(float value)
{
    const float scaled = std::nearbyint(value * 32768.0f);
    return qint16(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

// The streaming state for one input format: the down-mix into mono and a polyphase
// resampler from the input rate to the output rate (a plain copy when they are equal).
class PCMConverter::Resampler {
public:
    Resampler(const AudioFormat& input, qint64 inRate, qint64 outRate) : m_format(input)
    {
        const qint64 divisor = std::gcd(inRate, outRate);
        m_up = outRate / divisor;
        m_down = inRate / divisor;
        if (m_up == m_down)
            return;
        // Cut-off in cycles per input sample, below the lower of the two Nyquist limits.
        const double cutoff = 0.5 * std::min(1.0, double(outRate) / double(inRate)) * passBand;
        const double halfWidth = zeroCrossings / (2.0 * cutoff);
        m_half = qint64(std::ceil(halfWidth));
        m_taps = int(2 * m_half);
        m_phases = std::min(m_up, maxPhases);
        // Row r holds the kernel for an output that lies r/phases of the way from input
        // sample i to i + 1; row `phases` (exactly at i + 1) serves rounding up.
        m_table.assign(std::size_t(m_phases + 1) * std::size_t(m_taps), 0.0f);
        for (qint64 r = 0; r <= m_phases; ++r) {
            const double fraction = double(r) / double(m_phases);
            float* row = &m_table[std::size_t(r) * std::size_t(m_taps)];
            double sum = 0;
            for (int k = 0; k < m_taps; ++k) {
                // Tap k weighs input sample i - half + 1 + k.
                const double distance = fraction + double(m_half - 1 - k);
                const double value = 2.0 * cutoff * sinc(2.0 * cutoff * distance) * kaiser(distance / halfWidth);
                row[k] = float(value);
                sum += value;
            }
            // Unity gain at DC in every phase, so a steady level comes out unchanged.
            for (int k = 0; k < m_taps; ++k)
                row[k] = float(row[k] / sum);
        }
        // The first outputs look back before the start: that past is silence.
        m_input.assign(std::size_t(m_half - 1), 0.0f);
        m_inputStart = -(m_half - 1);
    }

    const AudioFormat& format() const { return m_format; }

    // Appends the buffer's frames and writes up to `capacity` output samples.
    qint64 process(const PCMBuffer& buffer, qint64 capacity, qint16* out)
    {
        const std::size_t offset = m_input.size();
        m_input.resize(offset + buffer.frameLength);
        mixDown(buffer, m_input.data() + offset);
        if (m_up == m_down) {
            const qint64 count = std::min<qint64>(qint64(m_input.size()), capacity);
            for (qint64 n = 0; n < count; ++n)
                out[n] = toSample(m_input[std::size_t(n)]);
            m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(count));
            return count;
        }

        const qint64 end = m_inputStart + qint64(m_input.size());
        qint64 produced = 0;
        while (produced < capacity && m_position + m_half < end) {
            const qint64 row = m_phases == m_up ? m_phase : (m_phase * m_phases + m_up / 2) / m_up;
            const float* taps = &m_table[std::size_t(row) * std::size_t(m_taps)];
            const float* samples = &m_input[std::size_t(m_position - m_half + 1 - m_inputStart)];
            // Four running sums let the compiler keep several multiply-adds in flight.
            float a = 0, b = 0, c = 0, d = 0;
            int k = 0;
            for (; k + 4 <= m_taps; k += 4) {
                a += samples[k] * taps[k];
                b += samples[k + 1] * taps[k + 1];
                c += samples[k + 2] * taps[k + 2];
                d += samples[k + 3] * taps[k + 3];
            }
            for (; k < m_taps; ++k)
                a += samples[k] * taps[k];
            out[produced++] = toSample((a + b) + (c + d));
            m_phase += m_down;
            m_position += m_phase / m_up;
            m_phase %= m_up;
        }
        // Keep only the input the next output still reaches back to.
        const qint64 keepFrom = std::min(m_position - m_half + 1, end);
        if (keepFrom > m_inputStart) {
            m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(keepFrom - m_inputStart));
            m_inputStart = keepFrom;
        }
        return produced;
    }

private:
    void mixDown(const PCMBuffer& buffer, float* out) const
    {
        const quint32 channels = m_format.channels;
        const float scale = 1.0f / float(channels);
        if (m_format.sampleFormat == SampleFormat::float32) {
            const auto* in = static_cast<const float*>(buffer.data);
            if (channels == 1) {
                std::memcpy(out, in, std::size_t(buffer.frameLength) * sizeof(float));
                return;
            }
            for (quint32 f = 0; f < buffer.frameLength; ++f) {
                float sum = 0;
                for (quint32 ch = 0; ch < channels; ++ch)
                    sum += in[std::size_t(f) * channels + ch];
                out[f] = sum * scale;
            }
        } else {
            const auto* in = static_cast<const qint16*>(buffer.data);
            const float unit = scale / 32768.0f;
            for (quint32 f = 0; f < buffer.frameLength; ++f) {
                qint32 sum = 0;
                for (quint32 ch = 0; ch < channels; ++ch)
                    sum += in[std::size_t(f) * channels + ch];
                out[f] = float(sum) * unit;
            }
        }
    }

    AudioFormat m_format;
    qint64 m_up = 1;   // output samples ...
    qint64 m_down = 1; // ... per this many input samples
    qint64 m_half = 0;
    int m_taps = 0;
    qint64 m_phases = 1;
    std::vector<float> m_table;
    std::vector<float> m_input; // mono input not yet used up; m_input[0] is sample m_inputStart
    qint64 m_inputStart = 0;
    qint64 m_position = 0; // input sample at or before the next output
    qint64 m_phase = 0;    // and how far past it, in 1/m_up steps
};

PCMConverter::PCMConverter() = default;
PCMConverter::~PCMConverter() = default;

void PCMConverter::configure(double sampleRate)
{
    std::lock_guard lock(m_lock);
    if (!std::isfinite(sampleRate) || std::llround(sampleRate) <= 0 || sampleRate > 1e7)
        return;
    m_targetRate = sampleRate;
    m_converter.reset();
}

double PCMConverter::targetSampleRate() const
{
    std::lock_guard lock(m_lock);
    return m_targetRate;
}

void PCMConverter::reset()
{
    std::lock_guard lock(m_lock);
    m_converter.reset();
}

std::optional<QByteArray> PCMConverter::convert(const PCMBuffer& buffer)
{
    std::lock_guard lock(m_lock);
    const AudioFormat& format = buffer.format;
    if (!(format.sampleRate > 0) || buffer.frameLength == 0)
        return std::nullopt;
    // Rates are whole numbers of hertz in practice; a fractional one is taken to the
    // nearest, which shifts pitch by far less than anyone can hear.
    const qint64 inRate = std::isfinite(format.sampleRate) && format.sampleRate < 1e7 ? std::llround(format.sampleRate) : 0;
    const qint64 outRate = std::llround(m_targetRate);
    if (inRate <= 0 || format.channels == 0 || !buffer.data)
        return std::nullopt;

    if (!m_converter || !(m_converter->format() == format))
        m_converter = std::make_unique<Resampler>(format, inRate, outRate);

    const double capacity = std::floor(double(buffer.frameLength) * double(outRate) / double(inRate) + 1024.0);
    if (capacity > double(std::numeric_limits<quint32>::max()))
        return std::nullopt;

    QByteArray bytes(qsizetype(capacity) * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(bytes.data());
    const qint64 produced = m_converter->process(buffer, qint64(capacity), out);
    if (produced <= 0)
        return std::nullopt;
    bytes.truncate(qsizetype(produced) * 2);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qint64 n = 0; n < produced; ++n)
            out[n] = qToLittleEndian(out[n]);
    }
    return bytes;
}

} // namespace cw
