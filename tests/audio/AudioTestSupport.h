#pragma once

#include "core/CaptureDiagnostics.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

namespace cw::test {

// Collects what the capture code records in the journal, for the test's life.
class JournalRecorder {
public:
    struct Event {
        CaptureDiagnostics::Stage stage;
        std::optional<qint64> code;
        std::optional<CaptureDiagnostics::Details> details;
    };

    JournalRecorder()
    {
        CaptureDiagnostics::setRecorder([this](CaptureDiagnostics::Stage stage, std::optional<qint64> code,
                                               std::optional<CaptureDiagnostics::Details> details) {
            std::lock_guard lock(m_mutex);
            m_events.push_back({stage, code, std::move(details)});
        });
    }
    ~JournalRecorder() { CaptureDiagnostics::setRecorder({}); }

    std::vector<Event> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    QStringList stages() const
    {
        QStringList names;
        for (const Event& event : events())
            names << rawValue(event.stage);
        return names;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Gathers the PCM a capture delivers on its own thread.
class PCMSink {
public:
    void append(const QByteArray& pcm)
    {
        std::lock_guard lock(m_mutex);
        m_bytes += pcm;
        ++m_chunks;
    }
    std::vector<qint16> samples() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<qint16> out(std::size_t(m_bytes.size() / 2));
        for (std::size_t n = 0; n < out.size(); ++n)
            out[n] = qint16(quint16(quint8(m_bytes[qsizetype(2 * n)])) | quint16(quint8(m_bytes[qsizetype(2 * n + 1)])) << 8);
        return out;
    }
    QByteArray bytes() const
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    qsizetype sampleCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_bytes.size() / 2;
    }
    int chunks() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_bytes.clear();
        m_chunks = 0;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_bytes;
    int m_chunks = 0;
};

template <typename Sample>
double rms(const std::vector<Sample>& samples, std::size_t from = 0, std::size_t to = std::size_t(-1))
{
    to = std::min(to, samples.size());
    if (to <= from)
        return 0;
    double sum = 0;
    for (std::size_t n = from; n < to; ++n)
        sum += double(samples[n]) * double(samples[n]);
    return std::sqrt(sum / double(to - from));
}

// Level of one frequency in a stretch of samples (Goertzel), as the amplitude of a sine.
template <typename Sample>
double toneAmplitude(const std::vector<Sample>& samples, double frequency, double rate, std::size_t from = 0,
                     std::size_t to = std::size_t(-1))
{
    to = std::min(to, samples.size());
    if (to <= from)
        return 0;
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0, im = 0;
    for (std::size_t n = from; n < to; ++n) {
        re += double(samples[n]) * std::cos(w * double(n - from));
        im -= double(samples[n]) * std::sin(w * double(n - from));
    }
    return 2 * std::sqrt(re * re + im * im) / double(to - from);
}

// Where a tone rises through zero, interpolated between samples.
template <typename Sample>
std::vector<double> risingZeroCrossings(const std::vector<Sample>& samples, std::size_t from, std::size_t to)
{
    std::vector<double> crossings;
    for (std::size_t n = from + 1; n < std::min(to, samples.size()); ++n) {
        if (samples[n - 1] < 0 && samples[n] >= 0) {
            const double a = double(samples[n - 1]), b = double(samples[n]);
            crossings.push_back(double(n - 1) + (-a) / (b - a));
        }
    }
    return crossings;
}

// The frequency of a steady tone from its rising zero crossings.
template <typename Sample>
double zeroCrossingFrequency(const std::vector<Sample>& samples, double rate, std::size_t from, std::size_t to)
{
    const std::vector<double> crossings = risingZeroCrossings(samples, from, to);
    if (crossings.size() < 2)
        return 0;
    return double(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

// What a server under load plays now and then carries a glitch: a quantum (10-20 ms) of
// silence inserted, or one skipped, each leaving a jump of phase. The measures of a captured
// tone below take the median over its periods or short stretches, which passes over the few
// a glitch spoils; over the whole tone those would add up out of phase (a level 20-50 % low)
// or count a gap as periods missing (a pitch 1-2 % off).
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The frequency of a captured tone from the median of its periods (rising zero crossings).
template <typename Sample>
double steadyFrequency(const std::vector<Sample>& samples, double rate, std::size_t from, std::size_t to)
{
    const std::vector<double> crossings = risingZeroCrossings(samples, from, to);
    std::vector<double> periods;
    for (std::size_t n = 1; n < crossings.size(); ++n)
        periods.push_back(crossings[n] - crossings[n - 1]);
    const double period = median(std::move(periods));
    return period > 0 ? rate / period : 0;
}

// The level of one frequency in a captured tone, as the median of its level over stretches
// of ten periods.
template <typename Sample>
double steadyToneAmplitude(const std::vector<Sample>& samples, double frequency, double rate, std::size_t from,
                           std::size_t to)
{
    const std::size_t stretch = std::max<std::size_t>(1, std::size_t(std::lround(10 * rate / frequency)));
    std::vector<double> levels;
    for (std::size_t at = from; at + stretch <= std::min(to, samples.size()); at += stretch)
        levels.push_back(toneAmplitude(samples, frequency, rate, at, at + stretch));
    return median(std::move(levels));
}

// First and one-past-last index of samples louder than `threshold`.
template <typename Sample>
std::pair<std::size_t, std::size_t> loudRange(const std::vector<Sample>& samples, double threshold)
{
    std::size_t first = samples.size(), last = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        if (std::abs(double(samples[n])) > threshold) {
            first = std::min(first, n);
            last = n + 1;
        }
    }
    return {first, first < last ? last : first};
}

// Starts a capture manager (system audio or microphone) into `sink` and waits until audio
// flows at `rate`.
template <typename Manager>
bool startAndListen(Manager& manager, PCMSink& sink, double rate)
{
    manager.setOnPCM16([&sink](const QByteArray& pcm) { sink.append(pcm); });
    manager.configure(rate);
    QCoro::waitFor(manager.start());
    if (!manager.isCapturing())
        return false;
    return QTest::qWaitFor([&] { return sink.sampleCount() > qsizetype(rate * 0.2); }, 10000);
}

// Keeps capturing until `seconds` more audio has arrived.
inline bool listenFor(const PCMSink& sink, double rate, double seconds)
{
    // Audio queued for the GUI thread while it was busy (playing a sound, say) counts as
    // arrived already.
    QCoreApplication::sendPostedEvents();
    const qsizetype target = sink.sampleCount() + qsizetype(rate * seconds);
    return QTest::qWaitFor([&] { return sink.sampleCount() >= target; }, 20000);
}

// For the message of a check that audio kept coming: a capture that stopped says why (a
// server that went away), which tells it apart from a stream that went quiet.
template <typename Manager>
QByteArray captureState(const Manager& manager)
{
    return manager.isCapturing() ? QByteArray("still capturing") : "stopped: " + manager.lastErrorText().toUtf8();
}

} // namespace cw::test
