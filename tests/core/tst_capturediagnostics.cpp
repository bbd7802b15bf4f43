#include "core/CaptureDiagnostics.h"

#include <QTest>

using namespace cw;
using Stage = CaptureDiagnostics::Stage;

// What recorders rely on before the journal itself exists: events reach whatever is
// installed, nothing happens without it, and error domains are reduced to known ones.
class CaptureDiagnosticsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordsReachTheInstalledRecorder()
    {
        CaptureDiagnostics::record(Stage::systemStart); // nothing installed: no effect, no failure
        std::vector<std::tuple<Stage, std::optional<qint64>, std::optional<CaptureDiagnostics::Details>>> seen;
        CaptureDiagnostics::setRecorder([&seen](Stage stage, std::optional<qint64> code,
                                                std::optional<CaptureDiagnostics::Details> details) {
            seen.emplace_back(stage, code, details);
        });
        CaptureDiagnostics::Details details;
        details.sampleRate = 24000;
        details.channels = 1;
        CaptureDiagnostics::record(Stage::systemReady, std::nullopt, details);
        CaptureDiagnostics::record(Stage::micFailed, -3, CaptureDiagnostics::errorDetails(QStringLiteral("PulseAudio")));
        CaptureDiagnostics::setRecorder({});
        CaptureDiagnostics::record(Stage::micStopped);

        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(std::get<0>(seen[0]), Stage::systemReady);
        QVERIFY(!std::get<1>(seen[0]));
        QCOMPARE(std::get<2>(seen[0]), std::optional<CaptureDiagnostics::Details>(details));
        QCOMPARE(std::get<1>(seen[1]), std::optional<qint64>(-3));
        QCOMPARE(std::get<2>(seen[1])->errorDomain, std::optional<QString>(QStringLiteral("PulseAudio")));
    }

    void errorDomainsAreReduced_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("audio server") << "PulseAudio" << "PulseAudio";
        QTest::newRow("POSIX") << "NSPOSIXErrorDomain" << "NSPOSIXErrorDomain";
        QTest::newRow("own error type") << "AudioCaptureManager.CaptureError" << "other";
        QTest::newRow("empty") << "" << "other";
        QTest::newRow("case differs") << "pulseaudio" << "other";
    }

    void errorDomainsAreReduced()
    {
        QFETCH(QString, domain);
        QFETCH(QString, recorded);
        const CaptureDiagnostics::Details details = CaptureDiagnostics::errorDetails(domain);
        QCOMPARE(details.errorDomain, std::optional<QString>(recorded));
        CaptureDiagnostics::Details only;
        only.errorDomain = recorded;
        QVERIFY(details == only);
    }

    void stagesAreStoredUnderTheirCaseNames()
    {
        QCOMPARE(allCases<Stage>().size(), std::size_t(22));
        QCOMPARE(rawValue(Stage::micDeviceChanged), QStringLiteral("micDeviceChanged"));
        for (const Stage stage : allCases<Stage>())
            QCOMPARE(fromRawValue<Stage>(QStringView(rawValue(stage))), std::optional<Stage>(stage));
    }
};

QTEST_GUILESS_MAIN(CaptureDiagnosticsTest)
#include "tst_capturediagnostics.moc"
