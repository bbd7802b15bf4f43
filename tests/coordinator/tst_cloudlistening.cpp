/*
 * Drives the real cloud listening engines of an AppCoordinator against a FakeLiveService over
 * loopback TLS. The Cloud fixture builds a coordinator with no live provider factory, points the
 * live endpoint at the fake service and selects the OpenAI listening service. listen() then waits
 * until each of the two sources holds its own started session. Tests inject service errors, closes
 * and dropped connections through the fake, then check the coordinator's status message, speech
 * runtime state and running flag. A last test checks that the Apple service gets AppleLiveProvider
 * engines and never opens a connection to the fake.
 */
#include "CoordinatorFixture.h"

#include "core/ServiceHTTPFailure.h"
#include "providers/AppleLiveProvider.h"
#include "support/FakeLiveService.h"
#include "support/ScriptedOnDeviceSpeech.h"
#include "support/TestCertificates.h"

#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// Status text expected after the service closes a session on its own.
const QString ended = QStringLiteral("The live service ended the session. Stop and start listening to resume.");

} // namespace

// The real cloud engine against the scripted sessions service, on fake captures: what the
// user sees when a source's engine stops for good, and which engine a service gets.
class CloudListeningTest : public QObject {
    Q_OBJECT

    struct Cloud {
        CoordinatorHarness h;
        FakeLiveService service{QStringLiteral("sk-test-key")};
        std::unique_ptr<AppCoordinator> c;

        Cloud()
        {
            auto o = h.options();
            o.liveProviderFactory = nullptr; // the real engines
            // The fake's URL plus the shared test certificates' client TLS configuration, so the
            // real provider connects to the loopback service.
            o.liveEndpoint = OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration()};
            c = h.make(std::move(o));
            // With the cloud service selected both sources use it, which is why listen() expects
            // exactly two connections.
            c->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::openAI; });
        }

        // Both sources listening, each on its own session of the service.
        bool listen()
        {
            // Waits up to 5000 ms, in 10 ms steps, for the live key to be cached before starting.
            for (int waited = 0; waited < 5000 && !c->cachedKey(); waited += 10)
                QTest::qWait(10);
            cw::test::waitFor(c->start());
            // Fails at once rather than waiting out the poll below when start left the coordinator
            // stopped.
            if (!c->isRunning())
                return false;
            // Polls for up to 10 s for connections 1 and 2, a status ending in " ready" and a
            // session.start event on each connection; running out of time only ends the loop, and
            // the return value decides.
            for (int waited = 0; waited < 10000; waited += 10) {
                if (service.connectionCount() == 2 && c->statusMessage().endsWith(QStringLiteral(" ready"))
                    && !service.events(1, QStringLiteral("session.start")).isEmpty()
                    && !service.events(2, QStringLiteral("session.start")).isEmpty())
                    break;
                QTest::qWait(10);
            }
            QTest::qWait(100); // both ready events taken
            // True only if the runtime is ready and no reconnect added a third connection while
            // waiting.
            return c->speechRuntime() == CapabilityRuntimeState::ready && service.connectionCount() == 2;
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        // Every test needs the loopback TLS material, so a bad set stops the run with its error
        // text.
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    void engineThatGaveUpStaysVisible()
    {
        Cloud cloud;
        QVERIFY(cloud.listen());
        const QString billing = ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::billing);
        // A service error is final for that source's engine.
        cloud.service.send(1, FakeLiveService::error(QStringLiteral("insufficient_quota")));
        QTRY_COMPARE(cloud.c->statusMessage(), billing);
        QTRY_COMPARE(cloud.c->speechRuntime(), CapabilityRuntimeState::failed);
        // One source's failed engine does not stop the coordinator.
        QVERIFY(cloud.c->isRunning());

        // The other source drops and reconnects: its "connecting" and "ready" do not
        // cover the failure with a listening status.
        cloud.service.server().drop(2);
        // The drop briefly replaces the billing message.
        QTRY_VERIFY(cloud.c->statusMessage() != billing);
        // Moves the harness clock past the reconnect delay; the reconnect shows up as connection
        // 3.
        cloud.h.clock->advance(1000);
        QTRY_COMPARE(cloud.service.connectionCount(), 3);
        QTRY_VERIFY(!cloud.service.events(3, QStringLiteral("session.start")).isEmpty());
        // Gives the new session's ready event time to be handled before checking that the billing
        // message is back.
        QTest::qWait(200);
        QCOMPARE(cloud.c->statusMessage(), billing);
        QCOMPARE(cloud.c->speechRuntime(), CapabilityRuntimeState::failed);
        cw::test::waitFor(cloud.c->stop(false));
    }

    void sessionEndedByTheServiceIsShown()
    {
        Cloud cloud;
        QVERIFY(cloud.listen());
        // Ends the second source's session from the service side.
        cloud.service.send(2, FakeLiveService::closed());
        QTRY_COMPARE(cloud.c->statusMessage(), ended);
        QCOMPARE(cloud.c->speechRuntime(), CapabilityRuntimeState::failed);
        QVERIFY(cloud.c->isRunning());

        // A stop's own closes are not mistaken for it.
        cw::test::waitFor(cloud.c->stop(false));
        // After the stop the status is the stopped message, not `ended`.
        QCOMPARE(cloud.c->statusMessage(), QStringLiteral("Listening stopped — manual questions remain available"));
    }

    void onDeviceServiceNeverReachesTheCloud()
    {
        CoordinatorHarness h;
        FakeLiveService service(QStringLiteral("sk-test-key"));
        auto speech = std::make_shared<ScriptedOnDeviceSpeech>();
        // The scripted on-device speech reports zh_CN as installed.
        speech->installedLocales = {QStringLiteral("zh_CN")};
        auto o = h.options();
        o.liveProviderFactory = nullptr;
        o.onDeviceSpeech = speech;
        o.liveEndpoint = OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration()};
        auto c = h.make(std::move(o));
        c->updateSettings([](AppSettings& s) { s.listeningService = ListeningService::apple; });
        cw::test::waitFor(c->start());
        QVERIFY(c->isRunning());
        QVERIFY(dynamic_cast<AppleLiveProvider*>(c->systemLive()));
        QVERIFY(dynamic_cast<AppleLiveProvider*>(c->micLive()));
        QTest::qWait(100);
        // The 100 ms wait gives a stray connection time to open; the count is checked again after
        // stop(true).
        QCOMPARE(service.connectionCount(), 0);
        cw::test::waitFor(c->stop(true));
        QCOMPARE(service.connectionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(CloudListeningTest)
#include "tst_cloudlistening.moc"
