#include "CoordinatorFixture.h"

#include "core/SetAsideNotice.h"
#include "knowledge/KnowledgeFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace cw;
using namespace cw::test;

namespace {

const QString credentialMessage =
    QStringLiteral("Credential not available yet. Use Check key in Settings, or save an API key there.");

std::optional<KnowledgeDocument> named(const AppCoordinator& c, const QString& name)
{
    for (const KnowledgeDocument& document : c.knowledgeDocuments())
        if (document.name == name)
            return document;
    return std::nullopt;
}

// Real documents, made for the test in a folder of their own.
struct Files {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    Files()
    {
        QVERIFY(writeBytes(path("notes.txt"), "Quarterly budget notes.\n\nHiring is planned for the second half.\n"));
        QVERIFY(writeDocx(path("locked.docx"), paragraph("Encrypted content"), true));
        QVERIFY(writeDocx(path("plan.docx"), paragraph("The launch plan has three phases.")));
        QVERIFY(writePdf(path("slides.pdf"), {"Revenue grew in every region.", "Margins held steady."}));
        QVERIFY(QDir().mkpath(path("folder")));
    }
};

// A mock-mode coordinator (mock embeddings) over a real knowledge database.
struct Knowledge {
    CoordinatorHarness h;
    QTemporaryDir database;
    std::unique_ptr<AppCoordinator> c;

    explicit Knowledge(bool mock = true) : mock(mock) { restart(); }
    // A new run over the same folders.
    void restart()
    {
        c.reset();
        auto o = h.options(mock);
        o.mockKnowledgeDirectory = database.path();
        c = h.make(std::move(o));
        QVERIFY(c->knowledge());
    }
    bool mock;
    void finish() const { QTRY_VERIFY_WITH_TIMEOUT(!c->isIndexing(), 30000); }
};

} // namespace

// The knowledge page's import, re-index and delete commands on a real database with real
// PDF, DOCX and text files.
class KnowledgeCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The second of three files fails: the first stays indexed, the third is not imported,
    // the failure is the message and no batch is left running.
    void importStopsAtTheFailingFile()
    {
        Files files;
        Knowledge k;
        k.c->importDocuments({files.url("notes.txt"), files.url("locked.docx"), files.url("slides.pdf")});
        QVERIFY(k.c->isIndexing());
        QCOMPARE(k.c->indexingDocumentCount(), 3);
        k.finish();

        const auto notes = named(*k.c, "notes.txt");
        const auto locked = named(*k.c, "locked.docx");
        QVERIFY(notes && notes->status == KnowledgeDocument::ready && notes->chunkCount > 0);
        // A file that cannot be read leaves nothing behind: no record and no stored copy;
        // its error is the message.
        QVERIFY(!locked);
        QCOMPARE(k.c->knowledgeDocuments().size(), 1);
        const QString message = k.c->knowledgeMessage();
        QVERIFY(!message.isEmpty() && !message.startsWith(QStringLiteral("Indexing ")));
        QVERIFY(!named(*k.c, "slides.pdf"));
        QVERIFY(!k.c->indexingSucceeded());
        QVERIFY(!k.c->indexingDocumentID());
        QCOMPARE(k.c->indexingCompletedDocumentCount(), 1);
    }

    void importReportsProgressOverTheWholeBatch()
    {
        Files files;
        Knowledge k;
        QList<std::pair<double, int>> seen;
        QObject::connect(k.c.get(), &AppCoordinator::indexingProgressChanged, k.c.get(),
                         [&](double progress) { seen.append({progress, k.c->indexingCompletedDocumentCount()}); });
        QStringList messages;
        QObject::connect(k.c.get(), &AppCoordinator::knowledgeMessageChanged, k.c.get(),
                         [&](const QString& message) { messages << message; });
        k.c->importDocuments({files.url("plan.docx"), files.url("slides.pdf")});
        k.finish();

        QVERIFY(k.c->indexingSucceeded());
        QCOMPARE(k.c->knowledgeMessage(), QStringLiteral("Indexing complete. Retrieval is local."));
        QVERIFY(messages.contains(QStringLiteral("Indexing plan.docx…")));
        QVERIFY(messages.contains(QStringLiteral("Indexing slides.pdf…")));
        QCOMPARE(k.c->indexingCompletedDocumentCount(), 2);
        QCOMPARE(k.c->indexingProgress(), 1.0);
        double last = 0;
        bool secondHalf = false;
        for (const auto& [progress, completed] : seen) {
            QVERIFY(progress >= last && progress <= 1.0);
            QVERIFY(completed == (progress >= 1.0 ? 2 : progress >= 0.5 ? 1 : 0));
            secondHalf |= progress >= 0.5 && progress < 1.0;
            last = progress;
        }
        QVERIFY(secondHalf);
        QVERIFY(named(*k.c, "plan.docx") && named(*k.c, "slides.pdf"));
    }

    void unfitChoicesStartNothing()
    {
        Files files;
        Knowledge k;
        k.c->importDocuments({files.url("folder"), files.url("slides.pdf")});
        QVERIFY(!k.c->isIndexing());
        QVERIFY(!k.c->knowledgeMessage().isEmpty());
        QTest::qWait(50);
        QVERIFY(k.c->knowledgeDocuments().isEmpty());
    }

    // Without a usable embedder the batch ends at once with the reason.
    void embedderPreconditions_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("message");
        QTest::newRow("OpenAI without a key") << false << credentialMessage;
        QTest::newRow("local model not installed")
            << true << QStringLiteral("Download the local embedding model in Services first.");
    }
    void embedderPreconditions()
    {
        QFETCH(bool, local);
        QFETCH(QString, message);
        Files files;
        CoordinatorHarness h;
        h.keyring->key.clear();
        auto c = h.make();
        c->updateSettings([&](AppSettings& s) {
            s.embeddingService = local ? EmbeddingService::local : EmbeddingService::openAI;
        });
        QTRY_VERIFY(!c->isCheckingKey());
        QTRY_VERIFY(c->knowledge());
        c->importDocuments({files.url("notes.txt")});
        QTRY_VERIFY(!c->isIndexing());
        QCOMPARE(c->knowledgeMessage(), message);
        QVERIFY(!c->indexingSucceeded());
        QVERIFY(c->knowledgeDocuments().isEmpty());
    }

    void reindexAndDelete()
    {
        Files files;
        Knowledge k;
        k.c->importDocuments({files.url("notes.txt"), files.url("plan.docx"), files.url("slides.pdf")});
        k.finish();
        QCOMPARE(k.c->knowledgeDocuments().size(), 3);
        // Mock runs embed with the mock model whichever service the settings name, so what
        // they index is never "embedded by another model".
        for (const EmbeddingService service : {EmbeddingService::openAI, EmbeddingService::local}) {
            k.c->updateSettings([service](AppSettings& s) { s.embeddingService = service; });
            QVERIFY(!k.c->knowledgeNeedsReindex());
        }

        k.c->reindex(*named(*k.c, "plan.docx"));
        QVERIFY(k.c->isIndexing());
        // Deleting while a batch runs is refused; so is a second batch.
        k.c->deleteDocument(*named(*k.c, "notes.txt"));
        k.c->reindexAll();
        QCOMPARE(k.c->indexingDocumentCount(), 1);
        k.finish();
        QCOMPARE(k.c->knowledgeMessage(), QStringLiteral("Re-indexing complete."));
        QVERIFY(k.c->indexingSucceeded());
        QTest::qWait(50);
        QCOMPARE(k.c->knowledgeDocuments().size(), 3);
        QVERIFY(!k.c->knowledgeNeedsReindex());

        // A delete still on its way when re-index-all takes the list: the batch skips the
        // deleted document and completes.
        k.c->deleteDocument(*named(*k.c, "notes.txt"));
        k.c->reindexAll();
        QCOMPARE(k.c->indexingDocumentCount(), 3);
        k.finish();
        QCOMPARE(k.c->knowledgeMessage(), QStringLiteral("Re-indexing complete."));
        QVERIFY(k.c->indexingSucceeded());
        QTRY_COMPARE(k.c->knowledgeDocuments().size(), 2);
        QVERIFY(!named(*k.c, "notes.txt"));

        k.c->deleteDocument(*named(*k.c, "plan.docx"));
        QTRY_COMPARE(k.c->knowledgeMessage(), QStringLiteral("Deleted local document and index."));
        QTRY_COMPARE(k.c->knowledgeDocuments().size(), 1);
        QVERIFY(!k.c->isIndexing());
    }

    // Between runs the knowledge database lost documents it listed: emptied or removed, an
    // older copy of it put back, rows deleted, or its log lost after the last imports. The
    // next run keeps every stored copy of those documents, set aside, and the Knowledge page
    // says where: in that run and every later one until the page has shown it, whatever other
    // message the page had meanwhile.
    void copiesNoRecordListsAreKeptAndTheUserTold_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<int>("setAside");
        QTest::newRow("emptied") << "emptied" << 3;
        QTest::newRow("removed") << "removed" << 3;
        QTest::newRow("older file put back") << "older file" << 2;
        QTest::newRow("two rows missing") << "two rows" << 2;
        QTest::newRow("log lost") << "log" << 2;
    }

    void copiesNoRecordListsAreKeptAndTheUserTold()
    {
        QFETCH(QString, loss);
        QFETCH(int, setAside);
        Files files;
        Knowledge k;
        const QString file = k.database.path() + QStringLiteral("/knowledge.sqlite");
        const QString earlier = files.path("earlier.sqlite");
        k.c->importDocuments({files.url("notes.txt")});
        k.finish();
        // A clean end of the run writes everything into the file itself.
        k.restart();
        if (loss == "older file")
            QVERIFY(QFile::copy(file, earlier));
        k.c->importDocuments({files.url("plan.docx"), files.url("slides.pdf")});
        k.finish();
        QCOMPARE(k.c->knowledgeDocuments().size(), 3);
        if (loss == "log") // the file as a kill leaves it, without its log
            QVERIFY(QFile::copy(file, earlier));
        QHash<QString, QByteArray> copies; // of the documents that go missing, by id
        for (const KnowledgeDocument& document : k.c->knowledgeDocuments()) {
            if (setAside < 3 && document.name == QStringLiteral("notes.txt"))
                continue;
            QFile copy(document.localPath);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            copies.insert(document.id, copy.readAll());
        }
        QCOMPARE(copies.size(), setAside);

        k.c.reset();
        if (loss == "emptied") {
            QVERIFY(QFile(file).resize(0));
        } else if (loss == "removed") {
            QVERIFY(QFile::remove(file));
        } else if (loss == "older file" || loss == "log") {
            QVERIFY(QFile::remove(file));
            QVERIFY(QFile::copy(earlier, file));
        } else {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
            for (const QString& id : copies.keys())
                QCOMPARE(sqlite3_exec(db, ("DELETE FROM documents WHERE id='" + id.toUtf8() + "'").constData(), nullptr,
                                      nullptr, nullptr),
                         SQLITE_OK);
            sqlite3_close(db);
        }
        QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
        k.restart();

        QCOMPARE(k.c->knowledgeDocuments().size(), 3 - setAside);
        const QString originals = k.database.path() + QStringLiteral("/originals");
        const QStringList aside = QDir(originals).entryList({QStringLiteral("Set aside *")}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        const QString kept = originals + QLatin1Char('/') + aside.first();
        for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
            const QStringList names = QDir(kept + QLatin1Char('/') + it.key()).entryList(QDir::Files);
            QCOMPARE(names.size(), 1);
            QFile copy(kept + QLatin1Char('/') + it.key() + QLatin1Char('/') + names.first());
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), it.value());
        }
        const QStringList notices{SetAsideNotice::text(kept)};
        QCOMPARE(k.c->knowledgeNotices(), notices);

        // Another message does not take its place, nor does a new run.
        k.c->importDocuments({files.url("folder")});
        QVERIFY(!k.c->knowledgeMessage().isEmpty());
        QCOMPARE(k.c->knowledgeNotices(), notices);
        k.restart();
        QCOMPARE(k.c->knowledgeNotices(), notices);

        // Shown, it stays for this run and the runs after say nothing; the copies stay put.
        cw::test::waitFor(k.c->knowledgeNoticesShown());
        QCOMPARE(k.c->knowledgeNotices(), notices);
        k.restart();
        QVERIFY(k.c->knowledgeNotices().isEmpty());
        QCOMPARE(QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), setAside);
    }
};

QTEST_MAIN(KnowledgeCommandsTest)
#include "tst_knowledgecommands.moc"
