#include "CoordinatorFixture.h"

#include "InferenceChild.h"
#include "stores/LocalModelManager.h"
#include "support/DebugLogText.h"
#include "support/TinyModels.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// A coordinator on the local embedder: the real cuewright-inference with the tiny model.
std::unique_ptr<AppCoordinator> localCoordinator(CoordinatorHarness& h, KnowledgeMode mode = KnowledgeMode::hybrid)
{
    auto o = h.options();
    o.inferenceProgram = InferenceChild::programPath();
    auto c = h.make(std::move(o));
    c->updateSettings([&](AppSettings& s) {
        s.embeddingService = EmbeddingService::local;
        s.knowledgeMode = mode;
    });
    return c;
}

void shutDown(std::unique_ptr<AppCoordinator>& c)
{
    cw::test::waitFor(c->shutdown());
    c.reset();
}

} // namespace

// Warming the local embedding model in the background when the knowledge base can use it,
// and what the index says about the embedder it was built with.
class RetrievalPreparationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void warmsTheModelTheIndexWasBuiltWith()
    {
        const auto models = makeTinyModels();
        QVERIFY(models);
        CoordinatorHarness h;
        models->installDirectly(LocalModelKind::embedding, AppPaths::modelsDirectory(false));
        QTemporaryDir files;
        const QString notes = files.path() + QStringLiteral("/notes.txt");
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("The budget review is on Thursday.\n\nHiring resumes in spring.\n");
        file.close();

        // Index one document with the local model; then a fresh start finds it and warms up.
        auto c = localCoordinator(h);
        c->importDocuments({QUrl::fromLocalFile(notes)});
        QTRY_VERIFY_WITH_TIMEOUT(!c->isIndexing(), 60000);
        QVERIFY2(c->indexingSucceeded(), qPrintable(c->knowledgeMessage()));
        QCOMPARE(c->knowledgeDocuments().front().embeddingModel, embeddingIdentity());
        QVERIFY(!c->knowledgeNeedsReindex());
        shutDown(c);

        c = localCoordinator(h);
        QTRY_VERIFY(c->isPreparingRetrieval() || c->currentKnowledgeRuntime() == CapabilityRuntimeState::ready);
        QTRY_COMPARE_WITH_TIMEOUT(c->currentKnowledgeRuntime(), CapabilityRuntimeState::ready, 60000);
        QVERIFY(!c->isPreparingRetrieval());
        QVERIFY(!c->retrievalLoadFailed());
        QVERIFY(debugLogText().contains(QStringLiteral("retrieval.prepare ready elapsed_ms=")));

        // Switching to the cloud embedder: the stored passages are of another model.
        c->updateSettings([](AppSettings& s) { s.embeddingService = EmbeddingService::openAI; });
        QVERIFY(c->knowledgeNeedsReindex());
        c->updateSettings([](AppSettings& s) {
            s.embeddingService = EmbeddingService::local;
            s.knowledgeMode = KnowledgeMode::general;
        });
        shutDown(c);

        // Without the knowledge base in answers there is nothing to warm.
        c = localCoordinator(h, KnowledgeMode::general);
        QTest::qWait(300);
        QVERIFY(!c->isPreparingRetrieval());
        QCOMPARE(c->currentKnowledgeRuntime(), CapabilityRuntimeState::idle);

        // Removing the model while it warms cancels the warm-up: no failure is shown.
        c->updateSettings([](AppSettings& s) { s.knowledgeMode = KnowledgeMode::hybrid; });
        QVERIFY(c->isPreparingRetrieval());
        c->removeLocalModel(LocalModelKind::embedding);
        QTRY_VERIFY_WITH_TIMEOUT(!c->isPreparingRetrieval(), 10000);
        QVERIFY(!c->retrievalLoadFailed());
        QVERIFY(debugLogText().contains(QStringLiteral("retrieval.prepare cancelled")));
        QTRY_VERIFY(!isInstalled(LocalModelKind::embedding, AppPaths::modelsDirectory(false)));
        shutDown(c);
    }
};

QTEST_GUILESS_MAIN(RetrievalPreparationTest)
#include "tst_retrievalpreparation.moc"
