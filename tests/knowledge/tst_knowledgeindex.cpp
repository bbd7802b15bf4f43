/*
 * Tests KnowledgeIndex from import through search, re-index and deletion, and how it fails, is
 * cancelled and stays inside its folder. init() opens a fresh index in a new temporary folder for
 * each test, and cleanup() drops it. The temporary home lasts for the whole case. ScriptedProvider
 * stands in for the embedder. It records each batch size and can answer short, throw on a chosen
 * call, or hold every call until a Gate opens, so a test can act while an import is mid-embedding.
 * outcome() turns a SidekinError into its message, so failures are compared as text.
 */
#include "KnowledgeFixtures.h"

#include "core/MockEmbeddingProvider.h"
#include "core/SidekinError.h"
#include "knowledge/DocumentParser.h"
#include "knowledge/KnowledgeIndex.h"
#include "support/CoTest.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QSemaphore>

#include <atomic>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace cw;

namespace {

// Gives the permission bits, masked with 07777 so only the mode bits and not the file type remain,
// or -1 when stat fails; a folder made 0700 yields 448, which compares equal to the octal literal
// 0700.
int mode(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Opened by the test to let a waiting embedding call go on.
class Gate : public QObject {
    Q_OBJECT
public:
    // ScriptedProvider sets this around its wait, and the tests poll it with QTRY_VERIFY to know
    // an embedding call is parked.
    bool waiting = false;
    // Resumes every embed call that is currently awaiting the signal; a call that starts later
    // waits for the next open().
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// The mock embedder's vectors, with faults on request.
class ScriptedProvider : public EmbeddingProvider {
public:
    // Returned by model(); one test renames it to show that a failed re-index keeps the earlier
    // model name on the record.
    QString name = QStringLiteral("scripted-v1");
    int shortCall = -1;    // this call (from 0) answers one vector too few
    int failingCall = -1;  // this call throws
    Gate* gate = nullptr;  // every call waits for it
    // One entry per embed call, appended before any wait or fault, so a call that later throws or
    // is cancelled is still counted.
    QList<int> batchSizes;
    // Held by shared_ptr so the cancel callback captures its own copy of the flag rather than a
    // pointer into the provider.
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);

    using EmbeddingProvider::embed;
    QString model() const override { return name; }
    QCoro::Task<QList<Vector>> embed(QStringList texts, CancelToken token) override
    {
        // The index is taken before appending, so the first call is 0, matching shortCall and
        // failingCall.
        const int call = int(batchSizes.size());
        batchSizes.append(int(texts.size()));
        // Sets the shared flag when the token is cancelled; the returned value is held in noticing
        // until the coroutine ends.
        const auto noticing = token.onCancel([seen = sawCancel] { *seen = true; });
        if (gate) {
            gate->waiting = true;
            // Suspends this coroutine until Gate::opened is emitted, leaving the event loop free
            // for the test's own calls.
            co_await qCoro(gate, &Gate::opened);
            gate->waiting = false;
        }
        // The throw comes after the gate, so a failing call can still be parked first.
        if (call == failingCall)
            throw SidekinError(QStringLiteral("Embedding service unavailable."));
        QList<Vector> vectors;
        for (const QString& text : texts)
            vectors.append(MockEmbeddingProvider::vector(text));
        // Drops one vector so the answer has one entry fewer than the texts sent.
        if (call == shortCall)
            vectors.removeLast();
        co_return vectors;
    }
};

// Letters without boundary characters: every window is cut hard, so a section of
// 1600 + 1420 × (k − 1) characters gives exactly k passages.
QByteArray passagesOfText(int k)
{
    QByteArray text;
    // Each window after the first adds 1420 new characters, the 1600-character window less the 180
    // overlap; for k = 25 this is 1600 + 1420 × 24 = 35,680 characters.
    const int size = 1600 + 1420 * (k - 1);
    text.reserve(size);
    for (int i = 0; i < size; ++i)
        text.append(char('a' + (i % 26)));
    return text;
}

// The result, or the message of the SidekinError the call ended with.
template <typename T>
std::variant<T, QString> outcome(QCoro::Task<T>&& task)
{
    try {
        // Only SidekinError is turned into text; any other exception still ends the test.
        return test::waitFor(std::move(task));
    } catch (const SidekinError& error) {
        return error.message();
    }
}

} // namespace

class KnowledgeIndexTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home;
    // Replaced in every init(), so each test's inputs and index folder start empty.
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<KnowledgeIndex> m_index;

    // Writes a fixture file into this test's temporary folder and stops the whole run if the write
    // fails.
    QString input(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_files->filePath(name);
        if (!test::writeBytes(path, bytes))
            qFatal("cannot write fixture");
        return path;
    }

    // Imported files are copied here, one subfolder per document id, as the round-trip test
    // checks.
    QString originals() const { return m_index->directory() + "/originals"; }

    // A SidekinError from the import is not caught here, so it ends the test.
    KnowledgeDocument importOrFail(const QString& path, std::shared_ptr<EmbeddingProvider> provider)
    {
        return QCoro::waitFor(m_index->importDocument(path, std::move(provider)));
    }

private Q_SLOTS:
    // Created once per case; defaultFolderIsInTheDataFolder compares against its dataHome.
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }

    void init()
    {
        m_files = std::make_unique<QTemporaryDir>();
        const QString folder = m_files->filePath("data/knowledge");
        // The folder is under a fresh temporary directory, so the index starts with no documents.
        m_index = QCoro::waitFor(KnowledgeIndex::open(folder));
        QVERIFY(m_index);
    }

    // Dropping the index here means it never outlives m_files, which the next init() replaces.
    void cleanup() { m_index.reset(); }

    void defaultFolderIsInTheDataFolder()
    {
        QCOMPARE(KnowledgeIndex::defaultDirectory(false), m_home->dataHome() + "/Cuewright/knowledge");
        // Passing true puts a Mock segment between the app folder and knowledge.
        QCOMPARE(KnowledgeIndex::defaultDirectory(true), m_home->dataHome() + "/Cuewright/Mock/knowledge");
    }

    void importSearchReindexAndDelete_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << "notes.txt" << "When does the ferry leave?" << "The ferry leaves at nine.";
        QTest::newRow("markdown, Chinese") << "笔记.md" << "渡轮几点出发？" << "渡轮九点出发。";
        QTest::newRow("pdf") << "Handbook.pdf" << "Where is the ferry terminal?" << "The ferry terminal is north.";
        QTest::newRow("pdf, Chinese") << "手册.pdf" << "渡轮码头在哪里？" << "渡轮码头在北边。";
        QTest::newRow("docx") << "Memo.docx" << "Who runs the ferry?" << "The city runs the ferry.";
    }

    void importSearchReindexAndDelete()
    {
        QFETCH(QString, name);
        QFETCH(QString, question);
        QFETCH(QString, expected);
        const QString path = m_files->filePath(name);
        // The Chinese rows (.md, or a name containing 手) get Chinese filler, so the expected
        // sentence competes with a passage in the same script.
        const QString filler = name.endsWith(".md") || name.contains(QChar(u'手')) ? "天气晴朗，适合散步。" : "Lunch is served at noon.";
        // Each format has its own fixture writer; the PDF gets two pages, filler then expected.
        if (name.endsWith(".pdf"))
            QVERIFY(test::writePdf(path, {filler, expected}));
        else if (name.endsWith(".docx"))
            QVERIFY(test::writeDocx(path, test::paragraph(filler.toUtf8()) + test::paragraph(expected.toUtf8())));
        else
            QVERIFY(test::writeBytes(path, (filler + "\n\n" + expected).toUtf8()));

        auto provider = std::make_shared<MockEmbeddingProvider>();
        const KnowledgeDocument stored = importOrFail(path, provider);
        QCOMPARE(stored.status, QStringLiteral("Ready"));
        QCOMPARE(stored.name, name);
        QCOMPARE(stored.embeddingModel, QStringLiteral("mock-embedding-v1"));
        // Each PDF page is its own section and gives one passage; the short text and DOCX inputs
        // fit in one.
        QCOMPARE(stored.chunkCount, name.endsWith(".pdf") ? 2 : 1);
        QVERIFY(!stored.error);
        QCOMPARE(stored.localPath, originals() + "/" + stored.id + "/" + name);
        // The copy's folder must be 0700 and the copy itself 0600.
        QCOMPARE(mode(originals() + "/" + stored.id), 0700);
        QCOMPARE(mode(stored.localPath), 0600);
        QCOMPARE(QCoro::waitFor(m_index->documents()), QList<KnowledgeDocument>{stored});

        const QList<float> vector = MockEmbeddingProvider::vector(question);
        QList<RetrievedSource> found =
            QCoro::waitFor(m_index->retrieve({question, question, question}, vector, provider->model(), 5));
        QVERIFY(!found.isEmpty());
        QVERIFY(found[0].chunk.text.simplified().contains(expected));
        QCOMPARE(found[0].chunk.documentID, stored.id);

        // Re-indexing with the same provider must give the same passage count and leave the best
        // hit unchanged.
        const KnowledgeDocument again = QCoro::waitFor(m_index->reindex(stored, provider));
        QCOMPARE(again.chunkCount, stored.chunkCount);
        QCOMPARE(again.status, QStringLiteral("Ready"));
        found = QCoro::waitFor(m_index->retrieve({question, question, question}, vector, provider->model(), 5));
        QVERIFY(found[0].chunk.text.simplified().contains(expected));

        // Deletion must remove the record, every passage, the originals subfolder and any
        // retrieval hit.
        QCoro::waitFor(m_index->deleteDocument(stored.id));
        QVERIFY(QCoro::waitFor(m_index->documents()).isEmpty());
        QVERIFY(QCoro::waitFor(m_index->allChunks()).isEmpty());
        QVERIFY(!QFileInfo::exists(originals() + "/" + stored.id));
        QVERIFY(QCoro::waitFor(m_index->retrieve({question, question, question}, vector, provider->model(), 5)).isEmpty());
    }

    // 25 passages go out in batches of 24 and 1. Embedding fills progress from 0 to 0.95 in
    // proportion to passages done, so after the first batch the report is 24 × 0.95 / 25 = 0.912.
    // The four reports are start, each batch, and 1.0 at the end.
    void progressOfTwentyFiveChunks()
    {
        auto provider = std::make_shared<ScriptedProvider>();
        QList<std::pair<QString, double>> reports;
        // The callback is a coroutine and appends to reports by reference, so reports must outlive
        // the import.
        KnowledgeIndex::Progress progress = [&reports](QString id, double fraction) -> QCoro::Task<> {
            reports.append({id, fraction});
            co_return;
        };
        const KnowledgeDocument stored =
            QCoro::waitFor(m_index->importDocument(input("long.txt", passagesOfText(25)), provider, progress));
        QCOMPARE(stored.chunkCount, 25);
        QCOMPARE(provider->batchSizes, (QList<int>{24, 1}));
        QCOMPARE(reports.size(), 4);
        for (const auto& report : reports)
            QCOMPARE(report.first, stored.id);
        QCOMPARE(reports[0].second, 0.0);
        QCOMPARE(reports[1].second, 24 * 0.95 / 25);
        QCOMPARE(reports[2].second, 0.95);
        QCOMPARE(reports[3].second, 1.0);
    }

    // 4000 passages is the largest accepted count; 4001 must be refused.
    void chunkLimit_data()
    {
        QTest::addColumn<int>("passages");
        QTest::addColumn<bool>("indexed");
        QTest::newRow("4000") << 4000 << true;
        QTest::newRow("4001") << 4001 << false;
    }

    void chunkLimit()
    {
        QFETCH(int, passages);
        QFETCH(bool, indexed);
        auto provider = std::make_shared<ScriptedProvider>();
        // For 4001 passages the text is 1600 + 1420 × 4000 = 5,681,600 characters. The import is
        // refused before any embedding call, and the Failed record keeps both the message and its
        // original copy.
        const auto result = outcome(m_index->importDocument(input("big.txt", passagesOfText(passages)), provider));
        const QList<KnowledgeDocument> documents = QCoro::waitFor(m_index->documents());
        QCOMPARE(documents.size(), 1);
        if (indexed) {
            QCOMPARE(std::get<KnowledgeDocument>(result).chunkCount, 4000);
            QCOMPARE(QCoro::waitFor(m_index->allChunks()).size(), 4000);
            return;
        }
        const QString limit = "Document exceeds the V1 limit of 4,000 chunks; split it into smaller documents.";
        QCOMPARE(std::get<QString>(result), limit);
        QVERIFY(provider->batchSizes.isEmpty());
        QCOMPARE(documents[0].status, QStringLiteral("Failed"));
        QCOMPARE(documents[0].error, std::optional(limit));
        QVERIFY(QFileInfo::exists(documents[0].localPath));
    }

    void incompleteBatchFailsTheImport()
    {
        auto provider = std::make_shared<ScriptedProvider>();
        // The first batch of 24 passages comes back with 23 vectors. The import must fail with no
        // passages stored and a count of zero.
        provider->shortCall = 0;
        const auto result = outcome(m_index->importDocument(input("doc.txt", passagesOfText(30)), provider));
        QCOMPARE(std::get<QString>(result), QStringLiteral("Embedding API returned an incomplete batch."));
        const QList<KnowledgeDocument> documents = QCoro::waitFor(m_index->documents());
        QCOMPARE(documents.size(), 1);
        QCOMPARE(documents[0].status, QStringLiteral("Failed"));
        QCOMPARE(documents[0].chunkCount, 0);
        QVERIFY(QCoro::waitFor(m_index->allChunks()).isEmpty());
    }

    void failedReindexKeepsTheEarlierPassagesAndTheirRecord()
    {
        auto first = std::make_shared<ScriptedProvider>();
        const KnowledgeDocument stored = importOrFail(input("ten.txt", passagesOfText(10)), first);
        QCOMPARE(stored.chunkCount, 10);
        const QList<SourceChunk> before = QCoro::waitFor(m_index->allChunks());

        // Re-indexed from a copy that has since grown, with another model that fails late.
        QVERIFY(test::writeBytes(stored.localPath, passagesOfText(40)));
        auto second = std::make_shared<ScriptedProvider>();
        second->name = "another-model";
        // Call 1 is the second batch, so 24 of the 40 passages are embedded before the failure.
        second->failingCall = 1;
        const auto result = outcome(m_index->reindex(stored, second));
        QCOMPARE(std::get<QString>(result), QStringLiteral("Embedding service unavailable."));

        const KnowledgeDocument after = QCoro::waitFor(m_index->documents()).first();
        QCOMPARE(after.status, QStringLiteral("Ready (re-index failed)"));
        QCOMPARE(after.error, std::optional<QString>("Embedding service unavailable."));
        QCOMPARE(after.chunkCount, 10);
        QCOMPARE(after.embeddingModel, QStringLiteral("scripted-v1"));
        // The earlier passages are unchanged, and each one's text finds exactly itself by keyword.
        // None of the 24 passages embedded before the failure leaked into either search.
        QCOMPARE(QCoro::waitFor(m_index->allChunks()), before);
        for (const SourceChunk& chunk : before)
            QCOMPARE(QCoro::waitFor(m_index->lexical(chunk.text)), QList<SourceChunk>{chunk});

        // The next successful re-index clears the message.
        const KnowledgeDocument repaired = QCoro::waitFor(m_index->reindex(after, std::make_shared<ScriptedProvider>()));
        QCOMPARE(repaired.chunkCount, 40);
        QVERIFY(!repaired.error);
        QCOMPARE(QCoro::waitFor(m_index->documents()).first(), repaired);
    }

    // While the import is parked, keyword search and listing still answer and the record reads
    // Indexing. Deleting it then makes the import end as cancelled and leaves nothing behind.
    void deletingDuringEmbeddingCancelsTheImport()
    {
        Gate gate;
        auto provider = std::make_shared<ScriptedProvider>();
        provider->gate = &gate;
        QCoro::Task<KnowledgeDocument> importing = m_index->importDocument(input("doc.txt", "Some words."), provider);
        QTRY_VERIFY(gate.waiting);
        // Searches and deletions run while the import waits.
        QVERIFY(QCoro::waitFor(m_index->lexical("words")).isEmpty());
        const QList<KnowledgeDocument> waiting = QCoro::waitFor(m_index->documents());
        QCOMPARE(waiting.size(), 1);
        QCOMPARE(waiting[0].status, QStringLiteral("Indexing"));
        QCoro::waitFor(m_index->deleteDocument(waiting[0].id));
        gate.open();
        QCOMPARE(std::get<QString>(outcome(std::move(importing))), QStringLiteral("Indexing was cancelled."));
        QVERIFY(QCoro::waitFor(m_index->documents()).isEmpty());
        QVERIFY(QCoro::waitFor(m_index->allChunks()).isEmpty());
    }

    void deletingDuringEmbeddingStopsTheEmbedderAtOnce()
    {
        // A local embedder holds the processor for every batch: deleting the document must
        // reach the call under way, not wait for the caller to give up.
        Gate gate;
        auto provider = std::make_shared<ScriptedProvider>();
        provider->gate = &gate;
        // 30 passages make a first batch of 24; the test asserts a single embed call, so the
        // second batch of 6 is never sent.
        QCoro::Task<KnowledgeDocument> importing = m_index->importDocument(input("doc.txt", passagesOfText(30)), provider);
        QTRY_VERIFY(gate.waiting);
        const QString id = QCoro::waitFor(m_index->documents()).first().id;
        QCoro::waitFor(m_index->deleteDocument(id));
        // The deletion must reach the parked call's token before the gate opens, not after the
        // call returns.
        QTRY_VERIFY(*provider->sawCancel);
        gate.open();
        QCOMPARE(std::get<QString>(outcome(std::move(importing))), QStringLiteral("Indexing was cancelled."));
        QCOMPARE(provider->batchSizes.size(), 1);
        QVERIFY(QCoro::waitFor(m_index->documents()).isEmpty());
        QVERIFY(QCoro::waitFor(m_index->allChunks()).isEmpty());
    }

    void cancellingDuringAParseThatCannotBeInterrupted()
    {
        // A hostile PDF can keep the parser busy for many seconds, and it cannot be stopped:
        // the cancelled import answers at once, the next import goes ahead, and the parse
        // that finishes later leaves nothing behind.
        auto release = std::make_shared<QSemaphore>();
        auto parsing = std::make_shared<std::atomic<bool>>(false);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        // The index is reopened on the same folder with a parser that blocks on slow.txt until
        // released.
        m_index.reset();
        m_index = QCoro::waitFor(KnowledgeIndex::open(m_files->filePath("data/knowledge"), [=](const QString& path) {
            if (path.endsWith("slow.txt")) {
                *parsing = true;
                // Blocks until the test releases it. The test keeps running meanwhile, polling and
                // importing, so the parse cannot be on the test's thread, or this would never
                // return.
                release->acquire();
                *finished = true;
            }
            return DocumentParser::extract(path);
        }));
        auto provider = std::make_shared<ScriptedProvider>();
        CancelToken token;
        QCoro::Task<KnowledgeDocument> importing = m_index->importDocument(input("slow.txt", "Slow words."), provider, {}, token);
        QTRY_VERIFY(*parsing);
        token.cancel();
        QCOMPARE(std::get<QString>(outcome(std::move(importing))), QStringLiteral("Indexing was cancelled."));
        // The cancelled import has already answered while the parse is still blocked.
        QVERIFY(!*finished);

        // A second import succeeds while the first parse is still stuck.
        const KnowledgeDocument next = importOrFail(input("next.txt", "Next words."), provider);
        QCOMPARE(next.status, QStringLiteral("Ready"));
        release->release();
        QTRY_VERIFY(*finished);
        // Gives the late parse time to finish whatever it does after returning before the folder
        // is checked.
        QTest::qWait(50);
        QCOMPARE(QCoro::waitFor(m_index->documents()), QList<KnowledgeDocument>{next});
        QCOMPARE(QDir(originals()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{next.id});
    }

    // Unlike deletion, cancelling the token keeps the record, marked Failed with the cancel
    // message. The batch already parked completes but no second one starts.
    void cancelledTokenStopsBeforeTheNextBatch()
    {
        Gate gate;
        auto provider = std::make_shared<ScriptedProvider>();
        provider->gate = &gate;
        CancelToken token;
        QCoro::Task<KnowledgeDocument> importing =
            m_index->importDocument(input("doc.txt", passagesOfText(30)), provider, {}, token);
        QTRY_VERIFY(gate.waiting);
        token.cancel();
        gate.open();
        QCOMPARE(std::get<QString>(outcome(std::move(importing))), QStringLiteral("Indexing was cancelled."));
        QCOMPARE(provider->batchSizes.size(), 1);
        const KnowledgeDocument failed = QCoro::waitFor(m_index->documents()).first();
        QCOMPARE(failed.status, QStringLiteral("Failed"));
        QCOMPARE(failed.error, std::optional<QString>("Indexing was cancelled."));
    }

    void failedImportsLeaveNoOrphanedCopy()
    {
        auto provider = std::make_shared<ScriptedProvider>();
        // Parsing fails: nothing is written.
        QCOMPARE(std::get<QString>(outcome(m_index->importDocument(input("letter.rtf", "{\\rtf1}"), provider))),
                 QStringLiteral("Supported documents: PDF, Markdown, TXT and DOCX."));
        QVERIFY(!QFileInfo::exists(originals()) || QDir(originals()).isEmpty());

        // Saving the record fails: the copy goes too.
        {
            sqlite3* raw = nullptr;
            // Opens the index's own SQLite file directly, beside the open index.
            sqlite3_open(QFile::encodeName(m_index->directory() + "/knowledge.sqlite").constData(), &raw);
            // The trigger aborts every insert into documents, so saving the record fails after the
            // copy is written.
            QCOMPARE(sqlite3_exec(raw, "CREATE TRIGGER refuse BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT,'no'); END;",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(raw);
        }
        QCOMPARE(std::get<QString>(outcome(m_index->importDocument(input("a.md", "text"), provider))),
                 QStringLiteral("Local knowledge database operation failed. Check disk space and access permissions."));
        // The check includes hidden and system entries, so no trace of the copy may remain.
        QVERIFY(QDir(originals()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        QVERIFY(provider->batchSizes.isEmpty());
    }

    void originalsFolderThatCannotBeMadeLeavesNoRecord()
    {
        // A plain file at the originals path stops the folder from being made.
        QVERIFY(test::writeBytes(originals(), "a file where the folder belongs"));
        const auto result = outcome(m_index->importDocument(input("a.md", "text"), std::make_shared<ScriptedProvider>()));
        QVERIFY(std::get<QString>(result).contains("could not be created"));
        QVERIFY(QCoro::waitFor(m_index->documents()).isEmpty());
    }

    // Re-index must read only the document's own copy. A path outside the folder, a ../ escape, a
    // symlink placed over the copy and an id of "../.." all get the same missing-copy message.
    void reindexReadsOnlyTheDocumentsOwnCopy()
    {
        auto provider = std::make_shared<ScriptedProvider>();
        const KnowledgeDocument stored = importOrFail(input("a.md", "harbour notes"), provider);
        const QString missing = "The stored copy of this document is missing; import it again.";
        const QString outside = input("private.txt", "not for the index");

        KnowledgeDocument pointedAway = stored;
        pointedAway.localPath = outside;
        QCOMPARE(std::get<QString>(outcome(m_index->reindex(pointedAway, provider))), missing);
        pointedAway.localPath = stored.localPath + "/../../../../private.txt";
        QCOMPARE(std::get<QString>(outcome(m_index->reindex(pointedAway, provider))), missing);

        // A link inside the folder that leads out of it is not followed.
        QVERIFY(QFile::remove(stored.localPath));
        QVERIFY(QFile::link(outside, stored.localPath));
        QCOMPARE(std::get<QString>(outcome(m_index->reindex(stored, provider))), missing);

        KnowledgeDocument crafted = stored;
        crafted.id = "../..";
        QCOMPARE(std::get<QString>(outcome(m_index->reindex(crafted, provider))), missing);

        // None of the refused re-indexes changed the stored record.
        QCOMPARE(QCoro::waitFor(m_index->documents()), QList<KnowledgeDocument>{stored});
        // The one call is the import's; no refused re-index reached the embedder.
        QCOMPARE(provider->batchSizes.size(), 1);
    }

    // The index is destroyed while an import is parked. The import must still finish Ready, and
    // reopening the folder shows its record.
    void callsInFlightOutliveTheIndex()
    {
        Gate gate;
        auto provider = std::make_shared<ScriptedProvider>();
        provider->gate = &gate;
        const QString folder = m_index->directory();
        QCoro::Task<KnowledgeDocument> importing = m_index->importDocument(input("late.md", "late words"), provider);
        QTRY_VERIFY(gate.waiting);
        m_index.reset();
        gate.open();
        QCOMPARE(QCoro::waitFor(std::move(importing)).status, QStringLiteral("Ready"));
        m_index = QCoro::waitFor(KnowledgeIndex::open(folder));
        QCOMPARE(QCoro::waitFor(m_index->documents()).size(), 1);
    }

    void openingFailureIsReported()
    {
        // A file named blocked stands where a folder is needed, so creating blocked/knowledge
        // fails.
        const QString blocked = input("blocked", "x");
        const auto result = outcome(KnowledgeIndex::open(blocked + "/knowledge"));
        QVERIFY(std::get<QString>(result).contains("could not be created"));
    }
};

QTEST_MAIN(KnowledgeIndexTest)
#include "tst_knowledgeindex.moc"
