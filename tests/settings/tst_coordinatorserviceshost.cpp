// The Services pages' adapter over a real coordinator: key state and operations reach the
// coordinator and come back through the page's own interface, and a refused drop's message
// stays until the coordinator reports again.
#include "coordinator/CoordinatorFixture.h"

#include "support/ThrownMessage.h"
#include "settings/CoordinatorServicesHost.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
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

    // The document chooser's folder outlives the program: it is kept in the settings suite,
    // and the mock run keeps its own.
    void documentFolderIsKeptAcrossLaunches()
    {
        CoordinatorHarness harness;
        {
            auto coordinator = harness.make();
            CoordinatorServicesHost host(*coordinator);
            QCOMPARE(host.documentFolder(), QString());
            host.setDocumentFolder(QStringLiteral("/home/alex/Documents/Interviews"));
        }
        auto coordinator = harness.make();
        QCOMPARE(CoordinatorServicesHost(*coordinator).documentFolder(), QStringLiteral("/home/alex/Documents/Interviews"));
        auto mock = harness.make(true);
        QCOMPARE(CoordinatorServicesHost(*mock).documentFolder(), QString());
    }

    // "Show local copy" that cannot show the copy says why on the page: the copy is gone, or
    // no file manager showed it. One that did show it says nothing.
    void aLocalCopyThatCannotBeShownIsSaid()
    {
        CoordinatorHarness harness;
        auto coordinator = harness.make();
        CoordinatorServicesHost host(*coordinator);
        QStringList asked;
        bool shown = false;
        host.setReveal([&](const QString& path, QObject* context, std::function<void(bool)> done) {
            asked << path;
            QMetaObject::invokeMethod(context, [done, shown] { done(shown); }, Qt::QueuedConnection);
        });
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/notes.md");
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        host.revealFile(dir.path() + QStringLiteral("/gone.pdf"));
        QVERIFY(asked.isEmpty());
        QCOMPARE(host.knowledgeMessage(), CoordinatorServicesHost::missingCopyMessage);

        host.setKnowledgeMessage(QString());
        shown = true;
        host.revealFile(copy);
        QTRY_COMPARE(asked, QStringList{copy});
        QTest::qWait(20);
        QCOMPARE(host.knowledgeMessage(), QString());

        shown = false;
        host.revealFile(copy);
        QTRY_COMPARE(host.knowledgeMessage(), CoordinatorServicesHost::notShownMessage);
        QCOMPARE(asked.size(), 2);
    }
};

QTEST_MAIN(CoordinatorServicesHostTest)
#include "tst_coordinatorserviceshost.moc"
