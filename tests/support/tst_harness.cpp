/*
 * Checks that the test environment provides what the other tests need: PulseAudio with the
 * expected default devices, a secret service that stores and returns a value, an answering X
 * server, and a temporary HOME with no OpenAI API key. Each service check begins with
 * CW_REQUIRE_SERVICE, given an environment variable name and a description. External tools run
 * through QProcess with a ten-second limit. The PipeWire case puts a shim ahead of the real
 * session manager on PATH, so a private server has to wait for the manager to arrive late before
 * the defaults it was given take effect.
 */
#include "support/PrivatePulseServer.h"
#include "support/Services.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The harness itself: the services the other tests depend on are really there.
class HarnessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pulseAudioHasTheTestDevices()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        // `pactl info` prints one "Default Sink:" line and one "Default Source:" line, and the
        // checks look for the expected device names there.
        QVERIFY(pactl.waitForFinished(10000));
        const QString info = QString::fromUtf8(pactl.readAllStandardOutput());
        QVERIFY2(info.contains(QStringLiteral("Default Sink: cuewright_speakers")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Default Source: cuewright_microphone")), qPrintable(info));
    }

    // PipeWire's server answers before its session manager is up, and refuses a new default
    // until then: a private server's start waits until the defaults it was given hold.
    void privateServerTakesItsDefaultsFromALateSessionManager()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_PULSE", "PulseAudio");
        if (!cw::test::PrivatePulseServer::isPipeWire())
            QSKIP("PulseAudio applies its configuration before it answers");
        // The session manager starts late: a wireplumber ahead of the real one on the PATH
        // holds it back until the server has made the devices of its configuration, so the
        // defaults are asked for before it is up.
        const QString wireplumber = QStandardPaths::findExecutable(QStringLiteral("wireplumber"));
        QVERIFY(!wireplumber.isEmpty());
        QTemporaryDir shims;
        QFile shim(shims.filePath(QStringLiteral("wireplumber")));
        QVERIFY(shim.open(QIODevice::WriteOnly));
        // The shim polls the private server's socket every 0.05 s until private_microphone is
        // listed, waits one more second, and then runs the real wireplumber with the same
        // arguments.
        shim.write("#!/bin/sh\n"
                   "until pactl -s \"unix:$XDG_RUNTIME_DIR/pulse/native\" list short sources 2>/dev/null"
                   " | grep -q private_microphone; do sleep 0.05; done\n"
                   "sleep 1\n"
                   "exec '" + wireplumber.toUtf8() + "' \"$@\"\n");
        shim.close();
        // The shim must be executable for a PATH lookup to run it.
        QVERIFY(shim.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        // Prepending puts the shim ahead of the real wireplumber. The guard restores PATH on every
        // exit, including an early return from a failed QVERIFY.
        qputenv("PATH", shims.path().toUtf8() + ':' + path);
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

        cw::test::PrivatePulseServer server;
        QVERIFY2(server.start(), qPrintable(server.error()));
        QByteArray info;
        QCOMPARE(server.pactl({QStringLiteral("info")}, &info), 0);
        // The trailing newline makes the name end the line, so a longer device name that starts
        // the same way does not match.
        QVERIFY2(info.contains("Default Sink: private_speakers\n"), info.constData());
        QVERIFY2(info.contains("Default Source: private_microphone\n"), info.constData());
    }

    void secretServiceIsUnlocked()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "The secret service");
        QProcess store;
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=harness"), QStringLiteral("service"),
                     QStringLiteral("cuewright-harness"), QStringLiteral("account"), QStringLiteral("probe")});
        QVERIFY(store.waitForStarted());
        // `secret-tool store` reads the secret from standard input. Closing the write channel ends
        // that input, so the process can finish.
        store.write("value");
        store.closeWriteChannel();
        QVERIFY(store.waitForFinished(10000));
        QCOMPARE(store.exitCode(), 0);
        QProcess lookup;
        lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                     QStringLiteral("cuewright-harness"), QStringLiteral("account"),
                                                     QStringLiteral("probe")});
        QVERIFY(lookup.waitForFinished(10000));
        // This is an exact comparison: the lookup must print "value" with nothing added.
        QCOMPARE(lookup.readAllStandardOutput(), QByteArray("value"));
    }

    void xServerAnswers()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
        QVERIFY(xdotool.waitForFinished(10000));
        QCOMPARE(xdotool.exitCode(), 0);
    }

    void homeIsTemporary()
    {
        const QString home = qEnvironmentVariable("HOME");
        // HOME is checked only when CUEWRIGHT_TEST_SESSION is "1". The API key check below always
        // runs.
        if (qEnvironmentVariable("CUEWRIGHT_TEST_SESSION") == QLatin1String("1"))
            QVERIFY2(home.startsWith(QStringLiteral("/tmp/")), qPrintable(home));
        QVERIFY(qEnvironmentVariable("OPENAI_API_KEY").isEmpty());
    }
};

QTEST_GUILESS_MAIN(HarnessTest)
#include "tst_harness.moc"
