// Reading WAV files for the live start-up check: the layouts sox and espeak-ng write, and
// files that must be refused rather than misread.

#include "audio/WavFile.h"
#include "support/PrivatePulseServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

using namespace cw;
using namespace cw::test;

namespace {

// Writes v as two bytes, low byte first, which is the byte order of every RIFF field. For example,
// 24000 is 0x5DC0 and comes out as C0 then 5D.
QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Does the same for four-byte fields. Chunk sizes, sample rates and byte rates all go through
// here.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Builds one RIFF chunk: the four-byte id, a size, the body, and a zero pad byte when the body
// length is odd, so the next chunk starts on an even offset. The size field is the body length
// unless `declared` overrides it, which lets a row lie about a chunk's length. Example:
// chunk("LIST", "abc") is 4+4+3+1 = 12 bytes with size field 3.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = std::nullopt)
{
    QByteArray c = QByteArray(id, 4) + le32(declared.value_or(quint32(body.size()))) + body;
    if (body.size() % 2 != 0)
        c += '\0';
    return c;
}

// Builds the 16-byte body of a "fmt " chunk. Block align defaults to channels × bits / 8, and byte
// rate is rate × align, so fmt(1, 2, 24000, 16) gives align 4 and byte rate 96000. Passing
// blockAlign lets a row declare an align that disagrees with the other fields.
QByteArray fmt(quint16 encoding, quint16 channels, quint32 rate, quint16 bits, std::optional<quint16> blockAlign = {})
{
    const quint16 align = blockAlign.value_or(quint16(channels * bits / 8));
    return le16(encoding) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// The RIFF size field counts the "WAVE" tag and all chunks, but not the eight bytes of "RIFF" and
// the size field itself.
QByteArray wave(const QList<QByteArray>& chunks)
{
    QByteArray body = "WAVE";
    for (const QByteArray& c : chunks)
        body += c;
    return "RIFF" + le32(quint32(body.size())) + body;
}

// Packs each sample as two little-endian bytes, the data layout of mono 16-bit PCM.
QByteArray int16Samples(std::initializer_list<qint16> values)
{
    QByteArray bytes;
    for (qint16 v : values)
        bytes += le16(quint16(v));
    return bytes;
}

} // namespace

class TestWavFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A missing or unreadable file yields an empty array, which decode refuses just like the
    // "empty" row. A failed generation therefore shows up as a failed check.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Generates each input once. espeak-ng writes speech.wav, then sox converts that same speech
    // into every other layout, so all files hold the same frames and can be compared sample by
    // sample. A tool that fails to run stops the test here with its error text.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(runTool(QStringLiteral("espeak-ng"), {"-w", path("speech.wav"), "How large is the sample?"}, &error),
                 qPrintable(error));
        // The same speech in the other layouts sox writes (24 and 32-bit and float come out as
        // WAVE_FORMAT_EXTENSIBLE with a "fact" chunk).
        const QList<QStringList> variants{
            {"-D", "-e", "unsigned-integer", "-b", "8", path("u8.wav")}, // no dither: plain rounding
            {"-b", "24", path("s24.wav")},
            {"-e", "signed-integer", "-b", "32", path("s32.wav")},
            {"-e", "floating-point", "-b", "32", path("f32.wav")},
            {"-e", "floating-point", "-b", "64", path("f64.wav")},
            {"-c", "2", path("stereo.wav")},
        };
        // Each variant list goes after the input path, so it reads as output options followed by
        // the output file.
        for (const QStringList& variant : variants)
            QVERIFY2(runTool(QStringLiteral("sox"), QStringList{path("speech.wav")} + variant, &error),
                     qPrintable(error));
        // IMA ADPCM is a compressed encoding; this file is generated only to be refused by
        // soxCompressedWavIsRefused.
        QVERIFY2(runTool(QStringLiteral("sox"), {path("speech.wav"), "-e", "ima-adpcm", path("adpcm.wav")}, &error),
                 qPrintable(error));
    }

    void readsEspeakSpeech()
    {
        const auto wav = WavFile::decode(read("speech.wav"));
        QVERIFY(wav);
        QCOMPARE(wav->format.sampleFormat, SampleFormat::int16);
        QCOMPARE(wav->format.sampleRate, 22050.0);
        QCOMPARE(wav->format.channels, 1u);
        QVERIFY(wav->frames > 22050); // over a second of speech
        // Mono 16-bit is two bytes per frame, so the sample bytes are exactly frames × 2.
        QCOMPARE(wav->samples.size(), qsizetype(wav->frames) * 2);
        // The buffer's data pointer equals the samples' own storage. The PCMBuffer is a view into
        // wav->samples and is only valid while wav lives.
        const PCMBuffer buffer = wav->buffer();
        QCOMPARE(buffer.frameLength, wav->frames);
        QCOMPARE(buffer.data, static_cast<const void*>(wav->samples.constData()));
    }

    // Each row names a converted file and how far, in 16-bit units, its decoded samples may stray
    // from the espeak original.
    void otherLayoutsDecodeToTheSameSamples_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("tolerance"); // in units of the 16-bit original
        // One 8-bit step spans 256 units of the 16-bit scale, so rounding alone errs by up to 128;
        // the allowance is one above that.
        QTest::newRow("unsigned 8-bit") << "u8.wav" << 129.0;
        QTest::newRow("24-bit extensible") << "s24.wav" << 1.0;
        QTest::newRow("32-bit integer") << "s32.wav" << 1.0;
        QTest::newRow("32-bit float") << "f32.wav" << 1.0;
        QTest::newRow("64-bit float") << "f64.wav" << 1.0;
    }

    // Each layout here decodes to float32. The loop scales every float by 32768 back onto the
    // 16-bit scale and keeps the largest difference from the original, so a decoded 0.5f compares
    // with 16384. With one channel, index i is frame i.
    void otherLayoutsDecodeToTheSameSamples()
    {
        QFETCH(QString, file);
        QFETCH(double, tolerance);
        const auto original = WavFile::decode(read("speech.wav"));
        const auto wav = WavFile::decode(read(file));
        QVERIFY(original && wav);
        QCOMPARE(wav->format.sampleFormat, SampleFormat::float32);
        QCOMPARE(wav->format.sampleRate, 22050.0);
        QCOMPARE(wav->format.channels, 1u);
        QCOMPARE(wav->frames, original->frames);
        const auto* reference = reinterpret_cast<const qint16*>(original->samples.constData());
        const auto* decoded = reinterpret_cast<const float*>(wav->samples.constData());
        double worst = 0;
        for (quint32 i = 0; i < wav->frames; ++i)
            worst = std::max(worst, std::abs(double(decoded[i]) * 32768.0 - double(reference[i])));
        QVERIFY2(worst <= tolerance, qPrintable(QString::number(worst)));
    }

    void stereoKeepsItsChannels()
    {
        const auto original = WavFile::decode(read("speech.wav"));
        // The stereo copy keeps the frame count; four bytes per frame are two channels of two
        // bytes each.
        const auto wav = WavFile::decode(read("stereo.wav"));
        QVERIFY(original && wav);
        QCOMPARE(wav->format.channels, 2u);
        QCOMPARE(wav->frames, original->frames);
        QCOMPARE(wav->samples.size(), qsizetype(wav->frames) * 4);
    }

    // Each row gives hand-built bytes and the frame count decode must report, or -1 when decode
    // must return nothing.
    void handMadeFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("frames"); // -1: refused
        const QByteArray pcm = int16Samples({1, -1, 300, -300, 32767, -32768});
        // pcm holds six 16-bit samples in 12 bytes, so mono gives 6 frames.
        QTest::newRow("plain") << wave({chunk("fmt ", fmt(1, 1, 24000, 16)), chunk("data", pcm)}) << 6;
        QTest::newRow("odd chunk before data is padded")
            << wave({chunk("fmt ", fmt(1, 1, 24000, 16)), chunk("LIST", "abc"), chunk("data", pcm)}) << 6;
        // The declared size of 0xFFFFFFFF overruns the file; decode still takes the 12 bytes
        // actually present, giving 6 frames.
        QTest::newRow("data size running past the end (piped output)")
            << wave({chunk("fmt ", fmt(1, 1, 24000, 16)), chunk("data", pcm, 0xFFFFFFFFu)}) << 6;
        // Stereo 16-bit frames are 4 bytes each. 12 + 2 = 14 bytes give 3 whole frames, and the
        // trailing 2 bytes are discarded.
        QTest::newRow("partial last frame dropped")
            << wave({chunk("fmt ", fmt(1, 2, 24000, 16)), chunk("data", pcm + QByteArray(2, '\x01'))}) << 3;
        QTest::newRow("no frames") << wave({chunk("fmt ", fmt(1, 1, 24000, 16)), chunk("data", {})}) << 0;
        QTest::newRow("not RIFF") << QByteArray("ID3\x03 this is an mp3 header") << -1;
        QTest::newRow("text") << QByteArray("just some text, not audio at all") << -1;
        // A data chunk seen before any "fmt " chunk makes the file refused.
        QTest::newRow("data before fmt") << wave({chunk("data", pcm), chunk("fmt ", fmt(1, 1, 24000, 16))}) << -1;
        QTest::newRow("no data") << wave({chunk("fmt ", fmt(1, 1, 24000, 16))}) << -1;
        // Encoding tag 2 is a compressed format and is refused.
        QTest::newRow("compressed") << wave({chunk("fmt ", fmt(2, 1, 24000, 4)), chunk("data", pcm)}) << -1;
        // 12 bits in a 2-byte align is refused even though the sizes are consistent.
        QTest::newRow("12-bit") << wave({chunk("fmt ", fmt(1, 1, 24000, 12, 2)), chunk("data", pcm)}) << -1;
        QTest::newRow("no channels") << wave({chunk("fmt ", fmt(1, 0, 24000, 16, 2)), chunk("data", pcm)}) << -1;
        QTest::newRow("zero rate") << wave({chunk("fmt ", fmt(1, 1, 0, 16)), chunk("data", pcm)}) << -1;
        // Two 16-bit channels need an align of 4; the declared 2 contradicts that.
        QTest::newRow("block size disagrees")
            << wave({chunk("fmt ", fmt(1, 2, 24000, 16, 2)), chunk("data", pcm)}) << -1;
        // Only the first 12 of the 16 fmt bytes remain, which cuts off block align and bits per
        // sample.
        QTest::newRow("short fmt") << wave({chunk("fmt ", fmt(1, 1, 24000, 16).left(12)), chunk("data", pcm)}) << -1;
        // The fmt chunk claims 4000 bytes but the file ends after 16, and no data chunk follows.
        QTest::newRow("fmt past the end") << wave({chunk("fmt ", fmt(1, 1, 24000, 16), 4000)}) << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }

    void handMadeFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        const auto wav = WavFile::decode(bytes);
        if (frames < 0) {
            QVERIFY(!wav);
            return;
        }
        QVERIFY(wav);
        QCOMPARE(int(wav->frames), frames);
        // An accepted file must hold exactly frames × bytesPerFrame bytes, so a dropped partial
        // frame leaves no stray bytes behind.
        QCOMPARE(wav->samples.size(), qsizetype(frames) * wav->format.bytesPerFrame());
    }

    // 16-bit PCM keeps its integer type, so even the extremes come back bit for bit.
    void integerSamplesKeepTheirValues()
    {
        const auto wav = WavFile::decode(
            wave({chunk("fmt ", fmt(1, 1, 24000, 16)), chunk("data", int16Samples({1, -1, 32767, -32768}))}));
        QVERIFY(wav);
        const auto* samples = reinterpret_cast<const qint16*>(wav->samples.constData());
        QCOMPARE(samples[0], qint16(1));
        QCOMPARE(samples[1], qint16(-1));
        QCOMPARE(samples[2], qint16(32767));
        QCOMPARE(samples[3], qint16(-32768));

        // 24-bit: sign extension of the top byte.
        const QByteArray s24("\x00\x00\x80" "\xff\xff\x7f" "\x01\x00\x00", 9);
        // 24-bit data decodes to float32 by dividing by 8388608 (2^23). The three samples map to
        // -1, to the largest value just under 1, and to the smallest step above 0.
        const auto wide = WavFile::decode(wave({chunk("fmt ", fmt(1, 1, 24000, 24)), chunk("data", s24)}));
        QVERIFY(wide);
        const auto* values = reinterpret_cast<const float*>(wide->samples.constData());
        QCOMPARE(values[0], -1.0f);
        QCOMPARE(values[1], float(8388607.0 / 8388608.0));
        QCOMPARE(values[2], float(1.0 / 8388608.0));
    }

    void soxCompressedWavIsRefused()
    {
        QVERIFY(!WavFile::decode(read("adpcm.wav")));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestWavFile)
#include "tst_wavfile.moc"
