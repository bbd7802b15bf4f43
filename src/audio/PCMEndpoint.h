#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <variant>
#include <vector>

namespace cw {

// Finds where speech starts and ends in mono signed 16-bit PCM by energy alone. It knows
// no sample rate: every count is a count of samples of the stream it is fed (at 16 kHz a
// window is 20 ms, a start needs 60 ms of voice and an end 0.76 s of quiet). A plain
// value: reset it by assigning a fresh one.
class PCMEndpoint {
public:
    struct Started {
        bool operator==(const Started&) const = default;
    };
    struct Ended {
        qint64 frame = 0; // samples consumed when the end was decided
        bool operator==(const Ended&) const = default;
    };
    using Event = std::variant<Started, Ended>;

    static constexpr int windowSize = 320;
    static constexpr double thresholdFactor = 3.5;
    static constexpr double minimumThreshold = 180;
    static constexpr double maximumThreshold = 900;
    static constexpr int startFrames = 960;

    PCMEndpoint();

    // Feeds little-endian 16-bit samples (a trailing odd byte is ignored, not kept) and
    // returns the events decided on the way, at most one per completed window.
    std::vector<Event> consume(const QByteArray& pcm);

    bool speaking() const { return m_speaking; }
    qint64 frames() const { return m_frames; }

private:
    void analyse(std::vector<Event>& events);

    bool m_speaking = false;
    qint64 m_frames = 0;
    std::vector<qint16> m_window;
    qint64 m_voicedFrames = 0;
    qint64 m_quietFrames = 0;
    double m_noiseRMS = 80.0;
    qint64 m_quietLimit = 12000;
};

} // namespace cw
