#include "support/Services.h"

#include <QProcess>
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
        QVERIFY(pactl.waitForFinished(10000));
        const QString info = QString::fromUtf8(pactl.readAllStandardOutput());
        QVERIFY2(info.contains(QStringLiteral("Default Sink: cuewright_speakers")), qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("Default Source: cuewright_microphone")), qPrintable(info));
    }

    void secretServiceIsUnlocked()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "The secret service");
        QProcess store;
        store.start(QStringLiteral("secret-tool"),
                    {QStringLiteral("store"), QStringLiteral("--label=harness"), QStringLiteral("service"),
                     QStringLiteral("cuewright-harness"), QStringLiteral("account"), QStringLiteral("probe")});
        QVERIFY(store.waitForStarted());
        store.write("value");
        store.closeWriteChannel();
        QVERIFY(store.waitForFinished(10000));
        QCOMPARE(store.exitCode(), 0);
        QProcess lookup;
        lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                     QStringLiteral("cuewright-harness"), QStringLiteral("account"),
                                                     QStringLiteral("probe")});
        QVERIFY(lookup.waitForFinished(10000));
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
        if (qEnvironmentVariable("CUEWRIGHT_TEST_SESSION") == QLatin1String("1"))
            QVERIFY2(home.startsWith(QStringLiteral("/tmp/")), qPrintable(home));
        QVERIFY(qEnvironmentVariable("OPENAI_API_KEY").isEmpty());
    }
};

QTEST_GUILESS_MAIN(HarnessTest)
#include "tst_harness.moc"
