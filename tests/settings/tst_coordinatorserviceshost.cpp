// The Services pages' adapter over a real coordinator: key state and operations reach the
// coordinator and come back through the page's own interface, and a refused drop's message
// stays until the coordinator reports again.
#include "coordinator/CoordinatorFixture.h"

#include "support/ThrownMessage.h"
#include "settings/CoordinatorServicesHost.h"

#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

QString describe(const std::exception_ptr& error)
{
    return failure([&] { std::rethrow_exception(error); }).value_or(QString());
}

} // namespace

class CoordinatorServicesHostTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keysThroughTheAdapter()
    {
        CoordinatorHarness harness;
        auto coordinator = harness.make();
        CoordinatorServicesHost host(*coordinator);
        QCOMPARE(host.settings(), coordinator->settings());
        QCOMPARE(&host.localModels(), &coordinator->localModels());
        QVERIFY(!host.onDeviceSpeechAvailable());

        QSignalSpy changed(&host, &ServicesHost::changed);
        host.updateSettings([](AppSettings& settings) { settings.listeningService = ListeningService::openAI; });
        QCOMPARE(coordinator->settings().listeningService, ListeningService::openAI);
        QVERIFY(changed.count() > 0);
        QTRY_VERIFY(host.hasKey(false));
        QCOMPARE(host.keyStatus(false), coordinator->keyStatus());

        // A blank key is refused by the coordinator, and the refusal comes back.
        std::optional<QString> outcome;
        host.saveCredential(QStringLiteral("  \n"), false, [&](std::exception_ptr error) {
            outcome = error ? describe(error) : QString();
        });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(!outcome->isEmpty());

        std::optional<QString> saved;
        host.saveCredential(QStringLiteral("sk-new-key"), false, [&](std::exception_ptr error) {
            saved = error ? describe(error) : QString();
        });
        QTRY_VERIFY(saved.has_value());
        QCOMPARE(*saved, QString());
        QVERIFY(host.hasKey(false));

        // A test that is cancelled at once may still answer; nothing breaks either way.
        bool answered = false;
        auto cancel = host.testConnection(CredentialHost::ConnectionTest::live, [&](std::exception_ptr) { answered = true; });
        QVERIFY(cancel);
        cancel();
        QTest::qWait(50);
        Q_UNUSED(answered);
    }

    void pageMessageUntilTheCoordinatorSpeaks()
    {
        CoordinatorHarness harness;
        auto coordinator = harness.make();
        CoordinatorServicesHost host(*coordinator);
        const QString before = host.knowledgeMessage();
        host.setKnowledgeMessage(QStringLiteral("Choose local PDF, Markdown, TXT or DOCX files."));
        QCOMPARE(host.knowledgeMessage(), QStringLiteral("Choose local PDF, Markdown, TXT or DOCX files."));
        Q_EMIT coordinator->knowledgeMessageChanged(before);
        QCOMPARE(host.knowledgeMessage(), coordinator->knowledgeMessage());
    }
};

QTEST_MAIN(CoordinatorServicesHostTest)
#include "tst_coordinatorserviceshost.moc"
