/*
 * Decodes little-endian 16-bit samples one at a time into a fixed window and judges each full
 * window as voiced or quiet against a threshold taken from a running background level. consume()
 * drives the loop and analyse() does the judging. The window, speaking flag, frame count and run
 * counters persist between calls, so a window split across two buffers is finished by the later
 * one.
 */
#include "audio/PCMEndpoint.h"

#include <algorithm>
#include <cmath>

namespace cw {

PCMEndpoint::PCMEndpoint() { m_window.reserve(windowSize); }

std::vector<PCMEndpoint::Event> PCMEndpoint::consume(const QByteArray& pcm)
{
    std::vector<Event> events;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.constData());
    const qsizetype samples = pcm.size() / 2;
    for (qsizetype n = 0; n < samples; ++n) {
        const auto sample = qint16(quint16(bytes[2 * n]) | quint16(bytes[2 * n + 1]) << 8);
        m_window.push_back(sample);
        ++m_frames;
        if (m_window.size() == windowSize)
            analyse(events);
    }
    return events;
}

void PCMEndpoint::analyse(std::vector<Event>& events)
{
    double sum = 0;
    for (const qint16 sample : m_window)
        sum += double(sample) * double(sample);
    const double rms = std::sqrt(sum / double(windowSize));
    // With the starting background of 80 the threshold is 3.5 × 80 = 280; however the background
    // drifts, the threshold stays between 180 and 900.
    const double threshold = std::clamp(thresholdFactor * m_noiseRMS, minimumThreshold, maximumThreshold);
    const bool voiced = rms > threshold;
    // The background estimate follows quiet stretches outside speech only, so the
    // threshold stays where it was from the start of an utterance to its end.
    if (!m_speaking && !voiced)
        m_noiseRMS = m_noiseRMS * 0.95 + rms * 0.05;
    m_window.clear();

    if (voiced) {
        m_voicedFrames += windowSize;
        m_quietFrames = 0;
        // startFrames is 960, which is three consecutive voiced windows of 320.
        if (m_voicedFrames >= startFrames && !m_speaking) {
            m_speaking = true;
            events.emplace_back(Started{});
        }
        return;
    }
    // Any quiet window resets the voiced run, so the voiced windows that start speech must be
    // consecutive.
    m_voicedFrames = 0;
    if (!m_speaking)
        return;
    m_quietFrames += windowSize;
    // The limit of 12000 samples needs 38 quiet windows (12160), because 37 windows give only
    // 11840.
    if (m_quietFrames >= m_quietLimit) {
        m_speaking = false;
        m_quietFrames = 0;
        events.emplace_back(Ended{m_frames});
    }
}

} // namespace cw
