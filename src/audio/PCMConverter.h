#pragma once

#include "audio/PCMBuffer.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <optional>

namespace cw {

// Turns captured audio of any rate and channel count into mono signed 16-bit
// little-endian samples at the configured rate (24000 Hz until configured). Audio flows
// continuously across calls: what one buffer does not yet yield comes out with a later
// one, until configure(), reset() or a buffer of another format discards it.
// Conversion runs on a capture thread while configure() and reset() come from the GUI
// thread, so every call holds the converter's lock from start to end.
class PCMConverter {
public:
    PCMConverter();
    ~PCMConverter();
    PCMConverter(const PCMConverter&) = delete;
    PCMConverter& operator=(const PCMConverter&) = delete;

    // Sets the output rate and discards carried audio, also when the rate is unchanged.
    // A rate that is not a positive finite number is ignored.
    void configure(double sampleRate);

    // The buffer's audio at the output rate, two bytes per frame; nullopt when the buffer
    // is empty or unusable, or when it completes no output frame yet.
    std::optional<QByteArray> convert(const PCMBuffer& buffer);

    // Discards carried audio; the output rate stays.
    void reset();

    double targetSampleRate() const;

private:
    class Resampler;

    mutable std::mutex m_lock;
    std::unique_ptr<Resampler> m_converter;
    double m_targetRate = 24000;
};

} // namespace cw
