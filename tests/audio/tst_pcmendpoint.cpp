#include "audio/PCMEndpoint.h"

#include <QTest>

using namespace cw;
using Events = std::vector<PCMEndpoint::Event>;

namespace {

// `count` samples of a square wave at `level` (its RMS is the level itself).
QByteArray level(double value, int count)
{
    QByteArray bytes;
    bytes.reserve(count * 2);
    for (int n = 0; n < count; ++n) {
        const auto sample = qint16(std::lround(n % 2 ? value : -value));
        bytes.append(char(quint16(sample) & 0xff));
        bytes.append(char(quint16(sample) >> 8));
    }
    return bytes;
}

QByteArray windows(double value, int count) { return level(value, count * PCMEndpoint::windowSize); }

// Feeds one window at a time and notes after which window (1-based) each event came.
std::vector<std::pair<int, PCMEndpoint::Event>> feedWindows(PCMEndpoint& endpoint, const QByteArray& pcm)
{
    std::vector<std::pair<int, PCMEndpoint::Event>> seen;
    const int size = PCMEndpoint::windowSize * 2;
    for (int at = 0, window = 1; at < pcm.size(); at += size, ++window)
        for (const PCMEndpoint::Event& event : endpoint.consume(pcm.mid(at, size)))
            seen.emplace_back(window, event);
    return seen;
}

} // namespace

class PCMEndpointTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowsFillAcrossCalls()
    {
        // 639 + 1 samples make two windows, the second decided in the second call: three
        // voiced windows start speech, so with one voiced window in hand the next two
        // decide it exactly when the 960th sample arrives.
        PCMEndpoint endpoint;
        QVERIFY(endpoint.consume(level(300, 639)).empty());
        QCOMPARE(endpoint.frames(), qint64(639));
        QVERIFY(endpoint.consume(level(300, 320)).empty());
        QCOMPARE(endpoint.consume(level(300, 1)), Events{PCMEndpoint::Started{}});
        QCOMPARE(endpoint.frames(), qint64(960));
        QVERIFY(endpoint.speaking());
    }

    void oddBytesAndEmptyBuffers()
    {
        PCMEndpoint endpoint;
        QVERIFY(endpoint.consume(QByteArray()).empty());
        QVERIFY(endpoint.consume(QByteArray(1, '\x7f')).empty());
        QCOMPARE(endpoint.frames(), qint64(0));
        // The odd byte is dropped, not carried into the next call.
        QVERIFY(endpoint.consume(level(300, 100) + QByteArray(1, '\x7f')).empty());
        QCOMPARE(endpoint.frames(), qint64(100));
        QVERIFY(endpoint.consume(level(300, 220)).empty());
        QCOMPARE(endpoint.frames(), qint64(320));
    }

    void silenceNeverStarts()
    {
        PCMEndpoint endpoint;
        QVERIFY(endpoint.consume(windows(0, 2000)).empty());
        QVERIFY(!endpoint.speaking());
        // The noise estimate has decayed to nothing, yet the floor of 180 holds: a window
        // at the floor is quiet, one just above it voiced.
        QVERIFY(endpoint.consume(windows(180, 1)).empty());
        QCOMPARE(endpoint.consume(windows(181, 3)), Events{PCMEndpoint::Started{}});
    }

    void steadyVoiceStartsOnceAndQuietEndsIt()
    {
        PCMEndpoint endpoint;
        const auto started = feedWindows(endpoint, windows(300, 100));
        QCOMPARE(started.size(), std::size_t(1));
        QCOMPARE(started[0].first, 3);
        QVERIFY(std::holds_alternative<PCMEndpoint::Started>(started[0].second));

        // 37 quiet windows say nothing; the 38th ends the utterance where it stands.
        QVERIFY(endpoint.consume(windows(0, 37)).empty());
        QVERIFY(endpoint.speaking());
        const qint64 before = endpoint.frames();
        const Events ended = endpoint.consume(windows(0, 1));
        QCOMPARE(ended, Events{PCMEndpoint::Ended{before + 320}});
        QCOMPARE(std::get<PCMEndpoint::Ended>(ended[0]).frame, endpoint.frames());
        QVERIFY(!endpoint.speaking());
    }

    void aVoicedWindowRestartsTheQuietRun()
    {
        PCMEndpoint endpoint;
        endpoint.consume(windows(300, 3));
        QVERIFY(endpoint.speaking());
        QVERIFY(endpoint.consume(windows(0, 30)).empty());
        QVERIFY(endpoint.consume(windows(300, 1)).empty());
        const auto seen = feedWindows(endpoint, windows(0, 40));
        QCOMPARE(seen.size(), std::size_t(1));
        QCOMPARE(seen[0].first, 38);
    }

    void aQuietWindowBreaksTheVoicedRun()
    {
        PCMEndpoint endpoint;
        QVERIFY(endpoint.consume(windows(300, 2) + windows(0, 1) + windows(300, 2)).empty());
        QVERIFY(!endpoint.speaking());
        QCOMPARE(endpoint.consume(windows(300, 1)), Events{PCMEndpoint::Started{}});
    }

    void thresholdFollowsTheBackgroundWithinItsBounds_data()
    {
        QTest::addColumn<double>("background");
        QTest::addColumn<double>("quietLevel");
        QTest::addColumn<double>("voicedLevel");
        // A steady hum of 150 lifts the threshold towards 525, so 520 no longer counts.
        QTest::newRow("follows a hum") << 150.0 << 520.0 << 700.0;
        // However loud the background, anything above 900 is voice.
        QTest::newRow("capped at 900") << 850.0 << 900.0 << 901.0;
    }

    void thresholdFollowsTheBackgroundWithinItsBounds()
    {
        QFETCH(double, background);
        QFETCH(double, quietLevel);
        QFETCH(double, voicedLevel);
        PCMEndpoint endpoint;
        // Climbing slowly keeps every window quiet while the estimate catches up.
        for (double value = 0; value < background; value += 10)
            QVERIFY(endpoint.consume(windows(value, 40)).empty());
        QVERIFY(endpoint.consume(windows(background, 400)).empty());
        // Counted as voice, the quiet-level window would complete a run of three.
        QVERIFY(endpoint.consume(windows(voicedLevel, 2) + windows(quietLevel, 1)).empty());
        QVERIFY(!endpoint.speaking());
        QCOMPARE(endpoint.consume(windows(voicedLevel, 3)), Events{PCMEndpoint::Started{}});
    }

    void thresholdIsFrozenDuringSpeech()
    {
        // Speech at 300 then quiet at 250: the threshold of 280 set before the start still
        // applies, so 250 counts as quiet and ends the utterance.
        PCMEndpoint endpoint;
        endpoint.consume(windows(300, 200));
        const Events events = endpoint.consume(windows(250, 38));
        QCOMPARE(events.size(), std::size_t(1));
        QVERIFY(std::holds_alternative<PCMEndpoint::Ended>(events[0]));
    }
};

QTEST_GUILESS_MAIN(PCMEndpointTest)
#include "tst_pcmendpoint.moc"
