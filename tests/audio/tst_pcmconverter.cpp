/*
 * Exercises PCMConverter, which turns interleaved float32 or int16 buffers of any rate and channel
 * count into mono 16-bit little-endian bytes at its target rate, which is 24000 until configured.
 * Signal builds the inputs, either tones or seeded noise, and hands out PCMBuffer views that point
 * into its own vectors, so a Signal must outlive every buffer sliced from it. convertInChunks
 * feeds a converter slice by slice and joins the results, and samplesOf decodes those bytes back
 * into samples for measuring. The converter carries audio between calls, so several tests compare
 * a converter that was interrupted or fed in chunks against a fresh one.
 */
#include "AudioTestSupport.h"

#include "audio/PCMConverter.h"

#include <QTest>

#include <atomic>
#include <random>
#include <thread>

using namespace cw;
using cw::test::toneAmplitude;
using cw::test::zeroCrossingFrequency;

namespace {

// Interleaved samples with their format, kept alive for the buffers made from them.
struct Signal {
    // format.sampleFormat decides which of the two vectors holds the samples; the other one stays
    // empty.
    AudioFormat format;
    std::vector<float> floats;
    std::vector<qint16> ints;

    quint32 frames() const
    {
        // Counts the samples in whichever vector is live and divides by the channel count, so 9600
        // floats in stereo give 4800 frames.
        const std::size_t count = format.sampleFormat == SampleFormat::float32 ? floats.size() : ints.size();
        return quint32(count / format.channels);
    }
    PCMBuffer slice(quint32 from, quint32 count) const
    {
        // The offset is counted in samples, not frames: frame 4000 of a stereo signal starts 8000
        // samples in.
        const std::size_t offset = std::size_t(from) * format.channels;
        const void* data = format.sampleFormat == SampleFormat::float32 ? static_cast<const void*>(floats.data() + offset)
                                                                         : static_cast<const void*>(ints.data() + offset);
        return PCMBuffer{format, data, count};
    }
    PCMBuffer all() const { return slice(0, frames()); }
};

Signal tone(SampleFormat sampleFormat, double rate, quint32 channels, double frequency, double amplitude,
            double seconds)
{
    Signal signal;
    signal.format = AudioFormat{sampleFormat, rate, channels};
    // The frame count truncates rate times seconds, so 47999 Hz for one second gives exactly 47999
    // frames.
    const auto frames = std::size_t(rate * seconds);
    for (std::size_t n = 0; n < frames; ++n) {
        // Every channel gets the same value, so averaging the channels leaves the tone's level
        // unchanged.
        const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / rate);
        for (quint32 ch = 0; ch < channels; ++ch) {
            if (sampleFormat == SampleFormat::float32)
                signal.floats.push_back(float(value));
            else
                signal.ints.push_back(qint16(std::lround(value * 32767)));
        }
    }
    return signal;
}

Signal noise(double rate, quint32 channels, double seconds, unsigned seed = 7)
{
    Signal signal;
    signal.format = AudioFormat{SampleFormat::float32, rate, channels};
    // A fixed seed makes the noise reproducible, so two converters fed the same Signal can be
    // compared byte for byte; different seeds give different signals.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-0.5f, 0.5f);
    signal.floats.resize(std::size_t(rate * seconds) * channels);
    for (float& value : signal.floats)
        value = distribution(generator);
    return signal;
}

std::vector<qint16> samplesOf(const QByteArray& bytes)
{
    std::vector<qint16> out(std::size_t(bytes.size() / 2));
    for (std::size_t n = 0; n < out.size(); ++n)
        out[n] = qint16(quint16(quint8(bytes[qsizetype(2 * n)])) | quint16(quint8(bytes[qsizetype(2 * n + 1)])) << 8);
    return out;
}

// Converts in chunks of the given sizes (cycled), checking every result's shape.
QByteArray convertInChunks(PCMConverter& converter, const Signal& signal, const std::vector<quint32>& sizes)
{
    QByteArray out;
    quint32 at = 0;
    std::size_t next = 0;
    // Output frames per input frame, for example 16000 / 48000 = 1/3; it bounds how large each
    // chunk may be.
    const double ratio = converter.targetSampleRate() / signal.format.sampleRate;
    while (at < signal.frames()) {
        // Sizes are cycled, and the last slice is cut to what remains: 4800 frames in chunks of
        // {1024} go as four 1024s and then 704.
        const quint32 count = std::min(sizes[next++ % sizes.size()], signal.frames() - at);
        const std::optional<QByteArray> pcm = converter.convert(signal.slice(at, count));
        // A call without a value is skipped rather than failing, because the converter may hold
        // back frames it cannot finish yet. Any malformed chunk makes the function return the text
        // "bad chunk", which callers compare against.
        if (pcm) {
            // Never empty, whole samples, and within the capacity a buffer allows.
            if (pcm->isEmpty() || pcm->size() % 2 != 0 || double(pcm->size() / 2) > double(count) * ratio + 1024)
                return QByteArray("bad chunk");
            out += *pcm;
        }
        at += count;
    }
    return out;
}

} // namespace

class PCMConverterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row breaks one requirement of a buffer: frames, a positive finite rate, channels, or a
    // data pointer.
    void rejectsUnusableBuffers_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<quint32>("channels");
        QTest::addColumn<quint32>("frames");
        QTest::addColumn<bool>("withData");
        QTest::newRow("no frames") << 48000.0 << 2u << 0u << true;
        QTest::newRow("zero rate") << 0.0 << 2u << 512u << true;
        QTest::newRow("negative rate") << -48000.0 << 2u << 512u << true;
        QTest::newRow("rate not a number") << std::nan("") << 2u << 512u << true;
        QTest::newRow("no channels") << 48000.0 << 0u << 512u << true;
        QTest::newRow("no samples") << 48000.0 << 2u << 512u << false;
    }

    void rejectsUnusableBuffers()
    {
        QFETCH(double, rate);
        QFETCH(quint32, channels);
        QFETCH(quint32, frames);
        QFETCH(bool, withData);
        // 4096 samples cover the largest request, 512 stereo frames, which is 1024 samples.
        const std::vector<float> samples(4096, 0.25f);
        PCMConverter converter;
        QVERIFY(!converter.convert(PCMBuffer{AudioFormat{SampleFormat::float32, rate, channels},
                                             withData ? samples.data() : nullptr, frames}));

        // An unusable buffer between two good ones leaves the carried audio in place.
        const Signal signal = tone(SampleFormat::float32, 48000, 2, 440, 0.5, 0.2);
        // The reference converts both slices back to back, while the interrupted converter gets a
        // zero-frame buffer between them; equal bytes show the rejection left its state alone.
        PCMConverter reference;
        QByteArray expected = *reference.convert(signal.slice(0, 4000));
        expected += *reference.convert(signal.slice(4000, 4000));
        PCMConverter interrupted;
        QByteArray actual = *interrupted.convert(signal.slice(0, 4000));
        QVERIFY(!interrupted.convert(PCMBuffer{AudioFormat{SampleFormat::float32, 48000, 2}, samples.data(), 0}));
        actual += *interrupted.convert(signal.slice(4000, 4000));
        QCOMPARE(actual, expected);
    }

    void sameRateMonoIsCopiedExactly()
    {
        // These are scaled by 32768 and clamped: 0.5 becomes 16384, 1.0 and 1.5 clamp to 32767,
        // -1.5 clamps to -32768, and 1/32768 becomes 1. The rate is 24000, the default target, so
        // nothing is resampled.
        const std::vector<float> floats{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, 1.0f / 32768};
        PCMConverter converter;
        const std::optional<QByteArray> pcm =
            converter.convert(PCMBuffer{AudioFormat{SampleFormat::float32, 24000, 1}, floats.data(), quint32(floats.size())});
        QVERIFY(pcm);
        QCOMPARE(pcm->size(), qsizetype(floats.size() * 2));
        const std::vector<qint16> expected{0, 16384, -16384, 32767, -32768, 32767, -32768, 1};
        QCOMPARE(samplesOf(*pcm), expected);
        // Little-endian on the wire whatever the host.
        QCOMPARE(quint8(pcm->at(2)), quint8(0x00));
        // Sample 1 is 16384, which is 0x4000: the low byte 0x00 sits at offset 2 and the high byte
        // 0x40 at offset 3.
        QCOMPARE(quint8(pcm->at(3)), quint8(0x40));

        const std::vector<qint16> ints{0, 1, -1, 32767, -32768, 1234, -4321};
        PCMConverter sixteen;
        // The target matches the input rate, so int16 samples must pass through unchanged,
        // including both extremes.
        sixteen.configure(16000);
        const std::optional<QByteArray> same =
            sixteen.convert(PCMBuffer{AudioFormat{SampleFormat::int16, 16000, 1}, ints.data(), quint32(ints.size())});
        QVERIFY(same);
        QCOMPARE(samplesOf(*same), ints);
    }

    void downMixAveragesTheChannels_data()
    {
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<QList<float>>("frame");
        QTest::addColumn<int>("expected");
        QTest::newRow("opposite channels cancel") << int(SampleFormat::float32) << QList<float>{0.5f, -0.5f} << 0;
        // Worked averages: (0.5 + 0) / 2 = 0.25, which is 8192; four channels give (0.5 + 0.5 +
        // 0.25 - 0.25) / 4 = 0.25; 16-bit (16384 + 0) / 2 = 8192.
        QTest::newRow("one silent channel halves") << int(SampleFormat::float32) << QList<float>{0.5f, 0.0f} << 8192;
        QTest::newRow("voice only on the right") << int(SampleFormat::float32) << QList<float>{0.0f, 0.5f} << 8192;
        QTest::newRow("four channels") << int(SampleFormat::float32) << QList<float>{0.5f, 0.5f, 0.25f, -0.25f} << 8192;
        QTest::newRow("16-bit stereo") << int(SampleFormat::int16) << QList<float>{16384, 0} << 8192;
        QTest::newRow("16-bit full scale") << int(SampleFormat::int16) << QList<float>{-32768, -32768} << -32768;
    }

    void downMixAveragesTheChannels()
    {
        QFETCH(int, sampleFormat);
        QFETCH(QList<float>, frame);
        QFETCH(int, expected);
        const auto channels = quint32(frame.size());
        std::vector<float> floats;
        std::vector<qint16> ints;
        // 64 identical frames at the default 24000 rate, so exactly 64 output samples are
        // expected.
        for (int repeat = 0; repeat < 64; ++repeat) {
            for (float value : frame) {
                floats.push_back(value);
                // The cast truncates, but it is only used by the int16 rows, whose values are
                // whole numbers.
                ints.push_back(qint16(value));
            }
        }
        const bool isFloat = SampleFormat(sampleFormat) == SampleFormat::float32;
        PCMConverter converter;
        const std::optional<QByteArray> pcm = converter.convert(
            PCMBuffer{AudioFormat{SampleFormat(sampleFormat), 24000, channels},
                      isFloat ? static_cast<const void*>(floats.data()) : static_cast<const void*>(ints.data()), 64});
        QVERIFY(pcm);
        const std::vector<qint16> out = samplesOf(*pcm);
        QCOMPARE(out.size(), std::size_t(64));
        for (qint16 sample : out)
            QCOMPARE(int(sample), expected);
    }

    void resamplesATone_data()
    {
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<double>("inRate");
        QTest::addColumn<quint32>("channels");
        QTest::addColumn<double>("outRate");
        QTest::addColumn<double>("frequency");
        QTest::newRow("48k stereo to 16k") << int(SampleFormat::float32) << 48000.0 << 2u << 16000.0 << 1000.0;
        QTest::newRow("48k stereo to 24k") << int(SampleFormat::float32) << 48000.0 << 2u << 24000.0 << 3000.0;
        QTest::newRow("44.1k stereo to 16k") << int(SampleFormat::float32) << 44100.0 << 2u << 16000.0 << 440.0;
        QTest::newRow("44.1k 16-bit to 24k") << int(SampleFormat::int16) << 44100.0 << 2u << 24000.0 << 5000.0;
        QTest::newRow("24k mono to 16k") << int(SampleFormat::float32) << 24000.0 << 1u << 16000.0 << 1200.0;
        QTest::newRow("16k mono up to 24k") << int(SampleFormat::int16) << 16000.0 << 1u << 24000.0 << 2000.0;
        QTest::newRow("8k up to 24k") << int(SampleFormat::float32) << 8000.0 << 1u << 24000.0 << 700.0;
        QTest::newRow("odd rate 47999 to 16k") << int(SampleFormat::float32) << 47999.0 << 1u << 16000.0 << 1000.0;
    }

    void resamplesATone()
    {
        QFETCH(int, sampleFormat);
        QFETCH(double, inRate);
        QFETCH(quint32, channels);
        QFETCH(double, outRate);
        QFETCH(double, frequency);
        const double seconds = 1.0;
        const Signal signal = tone(SampleFormat(sampleFormat), inRate, channels, frequency, 0.5, seconds);
        PCMConverter converter;
        converter.configure(outRate);
        // Uneven sizes such as 333 and 480 put chunk boundaries at arbitrary points in the
        // filter's history.
        const QByteArray pcm = convertInChunks(converter, signal, {1024, 480, 2048, 333});
        QVERIFY(pcm != "bad chunk");
        const std::vector<qint16> out = samplesOf(pcm);

        // Length: all but the short look-ahead the filter holds back.
        const double expectedFrames = seconds * outRate;
        // For 16000 Hz this accepts 15937 to 16001 samples, allowing up to 63 frames still held
        // back for look-ahead.
        QVERIFY2(double(out.size()) <= expectedFrames + 1 && double(out.size()) > expectedFrames - 64,
                 qPrintable(QString::number(out.size())));
        // Pitch and level survive: measured away from the edges.
        const std::size_t from = std::size_t(outRate * 0.1), to = std::size_t(outRate * 0.9);
        const double measured = zeroCrossingFrequency(out, outRate, from, to);
        // The tolerance is 0.2%: a 1000 Hz tone must measure within 2 Hz.
        QVERIFY2(std::abs(measured - frequency) < frequency * 0.002, qPrintable(QString::number(measured)));
        const double amplitude = toneAmplitude(out, frequency, outRate, from, to) / 32768.0;
        // The level must stay within 2% of half scale, between 0.49 and 0.51.
        QVERIFY2(std::abs(amplitude - 0.5) < 0.5 * 0.02, qPrintable(QString::number(amplitude)));
    }

    void removesWhatTheLowerRateCannotCarry_data()
    {
        QTest::addColumn<double>("inRate");
        QTest::addColumn<double>("outRate");
        QTest::addColumn<double>("frequency");
        // Each tone lies above half the output rate: 10 and 15 kHz above 8 kHz, and 14 kHz above
        // 12 kHz.
        QTest::newRow("10 kHz into 16k") << 48000.0 << 16000.0 << 10000.0;
        QTest::newRow("15 kHz into 16k") << 48000.0 << 16000.0 << 15000.0;
        QTest::newRow("14 kHz into 24k") << 44100.0 << 24000.0 << 14000.0;
    }

    void removesWhatTheLowerRateCannotCarry()
    {
        QFETCH(double, inRate);
        QFETCH(double, outRate);
        QFETCH(double, frequency);
        const Signal signal = tone(SampleFormat::float32, inRate, 2, frequency, 0.5, 0.5);
        PCMConverter converter;
        converter.configure(outRate);
        const std::vector<qint16> out = samplesOf(convertInChunks(converter, signal, {1024}));
        // A tone above the new Nyquist limit would fold back as a false tone: at least
        // 50 dB down instead.
        const double level = test::rms(out, 200, out.size()) / 32768.0;
        // A half-scale sine has an RMS of about 0.354; times 0.003 this gives a bound of about
        // 0.00106, roughly 50 dB down.
        QVERIFY2(level < 0.5 / std::sqrt(2.0) * 0.003, qPrintable(QString::number(level)));
    }

    void chunkingDoesNotChangeTheResult_data()
    {
        QTest::addColumn<double>("inRate");
        QTest::addColumn<quint32>("channels");
        QTest::addColumn<double>("outRate");
        QTest::newRow("48k stereo to 16k") << 48000.0 << 2u << 16000.0;
        QTest::newRow("44.1k stereo to 24k") << 44100.0 << 2u << 24000.0;
        QTest::newRow("16k mono to 24k") << 16000.0 << 1u << 24000.0;
        QTest::newRow("24k mono to 24k") << 24000.0 << 1u << 24000.0;
    }

    void chunkingDoesNotChangeTheResult()
    {
        QFETCH(double, inRate);
        QFETCH(quint32, channels);
        QFETCH(double, outRate);
        const Signal signal = noise(inRate, channels, 0.5);
        PCMConverter whole;
        whole.configure(outRate);
        // The whole converter gets a single slice holding every frame, which serves as the
        // baseline.
        const QByteArray expected = convertInChunks(whole, signal, {signal.frames()});
        PCMConverter pieces;
        pieces.configure(outRate);
        // Sizes as small as one frame test that carried state lines up across every kind of
        // boundary.
        QCOMPARE(convertInChunks(pieces, signal, {1, 7, 333, 2048, 2, 4096, 59}), expected);
    }

    void firstOutputMayNeedMoreThanOneBuffer()
    {
        // Resampling looks a little ahead: a few frames produce nothing yet, and that is
        // none rather than an empty buffer; the audio comes out with the next call.
        const Signal signal = tone(SampleFormat::float32, 48000, 2, 440, 0.5, 0.1);
        PCMConverter converter;
        converter.configure(16000);
        // Eight frames are not enough for any output. The next call must produce exactly what one
        // call with all 2048 frames gives, so none of the held frames are lost or doubled.
        QVERIFY(!converter.convert(signal.slice(0, 8)));
        const std::optional<QByteArray> next = converter.convert(signal.slice(8, 2040));
        QVERIFY(next);
        PCMConverter reference;
        reference.configure(16000);
        QCOMPARE(*next, *reference.convert(signal.slice(0, 2048)));
    }

    void discardsCarriedAudio_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("discards");
        QTest::newRow("nothing in between") << QString() << false;
        QTest::newRow("reset") << QStringLiteral("reset") << true;
        QTest::newRow("configure with the same rate") << QStringLiteral("configure") << true;
        QTest::newRow("a buffer of another format") << QStringLiteral("format") << true;
    }

    void discardsCarriedAudio()
    {
        QFETCH(QString, action);
        QFETCH(bool, discards);
        const Signal first = noise(48000, 2, 0.1, 1);
        const Signal second = noise(48000, 2, 0.1, 2);
        // A different rate and channel count from the others, so converting it counts as a change
        // of format.
        const Signal other = noise(44100, 1, 0.1, 3);
        PCMConverter converter;
        converter.configure(16000);
        QVERIFY(converter.convert(first.all()));
        if (action == QLatin1String("reset"))
            converter.reset();
        else if (action == QLatin1String("configure"))
            converter.configure(16000);
        else if (action == QLatin1String("format"))
            QVERIFY(converter.convert(other.all()));
        const std::optional<QByteArray> next = converter.convert(second.all());
        QVERIFY(next);

        PCMConverter fresh;
        fresh.configure(16000);
        const QByteArray alone = *fresh.convert(second.all());
        // In the "nothing in between" row the output must differ from a fresh conversion, which
        // shows audio carried over from the first signal; every other row must match it.
        QCOMPARE(*next == alone, discards);
        // Neither reset nor a change of format alters the configured target.
        QCOMPARE(converter.targetSampleRate(), 16000.0);
    }

    void configureIgnoresRatesThatCannotBe()
    {
        PCMConverter converter;
        QCOMPARE(converter.targetSampleRate(), 24000.0);
        // Each of these values, infinity included, is ignored and leaves the previous target in
        // place.
        for (double rate : {0.0, -16000.0, std::nan(""), std::numeric_limits<double>::infinity()})
            converter.configure(rate);
        QCOMPARE(converter.targetSampleRate(), 24000.0);
        converter.configure(16000);
        QCOMPARE(converter.targetSampleRate(), 16000.0);
    }

    void configureAndResetFromAnotherThreadWhileConverting()
    {
        // Capture converts on its own thread while the GUI thread configures and resets.
        PCMConverter converter;
        const Signal signal = noise(48000, 2, 0.05);
        std::atomic<bool> running{true};
        std::atomic<int> bad{0};
        // The rate flips underneath this thread, so only the shape of each result is checked, not
        // its length.
        std::thread capture([&] {
            while (running) {
                const std::optional<QByteArray> pcm = converter.convert(signal.all());
                if (pcm && (pcm->isEmpty() || pcm->size() % 2 != 0))
                    ++bad;
            }
        });
        for (int round = 0; round < 2000; ++round) {
            // Alternates the target on every round so that each configure changes the rate while
            // conversions run.
            converter.configure(round % 2 ? 16000 : 24000);
            converter.reset();
        }
        running = false;
        capture.join();
        // Only malformed results count; calls that return no value are accepted.
        QCOMPARE(bad.load(), 0);
    }
};

QTEST_GUILESS_MAIN(PCMConverterTest)
#include "tst_pcmconverter.moc"
