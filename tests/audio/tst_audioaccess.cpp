/*
 * Checks AudioAccessProbe's verdict on what a server offers, first against the scripted
 * FakeAudioServer in five situations, then against private PulseAudio servers that the test starts
 * and kills.
 */
#include "FakeAudioServer.h"
#include "audio/AudioAccessProbe.h"
#include "support/PrivatePulseServer.h"
#include "support/Services.h"

#include <QCoroTask>
#include <QTest>

using namespace cw;
using test::PrivatePulseServer;

// Lets AudioAccess serve as a data column and in QFETCH and QCOMPARE.
Q_DECLARE_METATYPE(cw::AudioAccess)

namespace {

const AudioServerError refused{QStringLiteral("pulse"), 6, QStringLiteral("Connection refused.")};

} // namespace

class TestAudioAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fakeServers_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<AudioAccess>("expected");
        // The rows show the first flag following whether the server is reached, the second the
        // input device and the third the output monitor.
        QTest::newRow("both devices") << "both" << AudioAccess{true, true, true};
        QTest::newRow("no server") << "unreachable" << AudioAccess{false, false, false};
        QTest::newRow("only a monitor as input") << "noInput" << AudioAccess{true, false, true};
        QTest::newRow("no output device") << "noOutput" << AudioAccess{true, true, false};
        // Device queries that fail still count as a reached server, with neither device.
        QTest::newRow("device query fails") << "queryFails" << AudioAccess{true, false, false};
    }

    void fakeServers()
    {
        QFETCH(QString, situation);
        QFETCH(AudioAccess, expected);
        auto server = std::make_shared<test::FakeAudioServer>();
        if (situation == "unreachable")
            server->connectError = refused;
        if (situation == "noInput")
            server->input = std::optional<AudioDevice>();
        if (situation == "noOutput")
            server->monitor = std::optional<AudioDevice>();
        if (situation == "queryFails") {
            server->input = refused;
            server->monitor = refused;
        }
        QCOMPARE(QCoro::waitFor(AudioAccessProbe::probe(server->connector())), expected);
        // The input is asked for whenever the connection succeeded, also when the monitor query
        // fails; an unreachable server is never asked.
        QCOMPARE(server->reached("input"), situation != "unreachable");
    }

    void harnessServer()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        // A server with its usual devices grants all three.
        QCOMPARE(QCoro::waitFor(AudioAccessProbe::probe(audioServerConnector(server.address()))),
                 (AudioAccess{true, true, true}));

        // Without an input device the server offers an output's monitor, which is no microphone.
        PrivatePulseServer speakersOnly;
        QVERIFY2(speakersOnly.start({QStringLiteral("load-module module-null-sink sink_name=only_speakers"),
                                     QStringLiteral("set-default-sink only_speakers")}),
                 qPrintable(speakersOnly.error()));
        QCOMPARE(QCoro::waitFor(AudioAccessProbe::probe(audioServerConnector(speakersOnly.address()))),
                 (AudioAccess{true, false, true}));

        // Once the server is gone, probing its address gives the empty result.
        server.kill();
        QCOMPARE(QCoro::waitFor(AudioAccessProbe::probe(audioServerConnector(server.address()))), AudioAccess{});
    }
};

QTEST_GUILESS_MAIN(TestAudioAccess)
#include "tst_audioaccess.moc"
