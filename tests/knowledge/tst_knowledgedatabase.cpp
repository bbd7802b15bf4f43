/*
 * Tests KnowledgeDatabase, which stores document records, passages and their full-text rows in an
 * SQLite file under a given folder, and keeps each document's stored copy under an originals
 * folder beside it. The tests cover file modes, reopening, checks that refuse bad writes whole,
 * deletion confined to the originals folder, copies that no record lists (removed, set aside with
 * a notice, or kept in place with the reason), and retrieval that merges keyword and vector hits
 * with model-dependent thresholds. Each test gets a fresh temporary folder from init().
 * RawConnection edits the file behind the database's back, and Unchangeable or Undeletable make a
 * write fail; a test skips itself when that cannot be arranged here.
 */
#include "core/L10n.h"
#include "core/LocalModelKind.h"
#include "core/SetAsideNotice.h"
#include "core/SidekinError.h"
#include "knowledge/KnowledgeDatabase.h"
#include "knowledge/VectorMath.h"
#include "support/JsonText.h"
#include "support/TempHome.h"
#include "support/Unchangeable.h"
#include "support/Uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "support/ThrownMessage.h"

using namespace cw;

namespace {

using test::failure;
using test::Unchangeable;

// Returns the permission bits of a path, or -1 when stat fails, so a missing file fails the
// comparison against a mode instead of reading garbage.
int mode(const QString& path)
{
    // Raw stat is used because Qt's permission flags do not give the numeric mode that the tests
    // compare against 0700 and 0600.
    struct stat info;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a folder compares as 0700 and not as a larger number.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Builds a record with a fresh UUID, so two calls never share an id, a path under a folder that
// does not exist, no passages, model "m" and no error. importedAt defaults to 1000, which puts it
// ahead of the smaller dates used elsewhere in the listing order.
KnowledgeDocument document(const QString& name, double importedAt = 1000, const QString& status = "Ready")
{
    // The path is never read by the tests; only the id and name decide where a stored copy goes.
    return KnowledgeDocument{newUuidText(), name, importedAt, "/nowhere/" + name, status, 0, "m", std::nullopt};
}

// Builds a passage owned by the given record, copying its id and name. The model defaults to "m"
// so that it matches the records and the queries unless a test passes another.
SourceChunk chunk(const KnowledgeDocument& owner, qint64 ordinal, const QString& text, QList<float> vector,
                  const QString& model = "m")
{
    // Each passage gets its own UUID. The test that breaks the primary key does so by inserting
    // the same chunk twice, not by relying on this.
    return SourceChunk{newUuidText(), owner.id, owner.name, ordinal, std::nullopt, text, std::move(vector), model};
}

// A unit vector at the given cosine to (1, 0).
QList<float> atCosine(double cosine) { return {float(cosine), float(std::sqrt(1 - cosine * cosine))}; }

// The document's stored copy, holding its name.
bool storeCopy(const QString& originals, const KnowledgeDocument& doc)
{
    // The copy sits at originals/<id>/<name> and holds the name's UTF-8 bytes. Tests read it back
    // later to prove a move kept the file whole.
    QFile copy(originals + "/" + doc.id + "/" + doc.name);
    // mkpath creates the per-document folder first, since QFile does not create missing folders.
    // The write check also catches a short write.
    return QDir().mkpath(originals + "/" + doc.id) && copy.open(QIODevice::WriteOnly)
           && copy.write(doc.name.toUtf8()) == doc.name.toUtf8().size();
}

// A second connection to the same file, as another process would have.
class RawConnection {
public:
    // The open result is not checked. A later exec, count or insert on a connection that failed to
    // open shows up as a false or -1 result.
    explicit RawConnection(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &m_db); }
    // Closing on destruction matters: the tests scope a RawConnection so its handle is gone before
    // the database is opened or checked again.
    ~RawConnection() { sqlite3_close(m_db); }
    // Returns true only when every statement in the text ran. The text is spliced in unbound, so
    // the ids joined into it must be plain UUIDs.
    bool exec(const QByteArray& sql) { return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // Runs a single-value query and returns its first column. It returns -1 when no row comes
    // back, so a comparison against a count fails visibly.
    qint64 count(const QByteArray& sql)
    {
        // Only the first row is read, so the query must put its answer in the first column of the
        // first row.
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr);
        // Returns -1 when the statement did not prepare, since stepping a null statement does not
        // yield a row.
        const qint64 n = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        // Finalizing releases the statement even when the step failed, so the connection can close
        // afterwards.
        sqlite3_finalize(statement);
        return n;
    }
    // Binds each value, in order, to the numbered parameters starting at one, and reports whether
    // the insert ran to completion.
    bool insert(const QByteArray& sql, const QList<QByteArray>& values)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(m_db, sql.constData(), -1, &statement, nullptr);
        // Every value is bound as a blob, including ids and JSON text. The database's reading code
        // has to cope with these type differences, which is part of what the unreadable-record
        // test exercises.
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_blob(statement, i + 1, values[i].constData(), int(values[i].size()), SQLITE_TRANSIENT);
        // Only SQLITE_DONE counts as success, so a constraint violation or a bad statement returns
        // false.
        const bool done = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
        return done;
    }

private:
    // Null until the constructor's open call assigns it.
    sqlite3* m_db = nullptr;
};

// Makes a file impossible to remove for as long as it lives: immutable (root), or its folder
// read-only (anyone else).
struct Undeletable : Unchangeable {
    // When the effective user is root the file itself is passed to Unchangeable; otherwise its
    // containing folder is passed. Either way, removing the file then fails.
    explicit Undeletable(const QString& file) : Unchangeable(::geteuid() == 0 ? file : QFileInfo(file).absolutePath()) {}
};

} // namespace

// Every test runs in its own temporary folder. The home folder is replaced once for the whole run,
// so nothing touches the user's real one.
class KnowledgeDatabaseTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempHome> m_home; // skipped records are logged
    // Replaced before each test, which deletes the previous test's folder and everything it made.
    std::unique_ptr<QTemporaryDir> m_dir;

    // The database's folder. The database creates it on first open, so it need not exist
    // beforehand.
    QString folder() const { return m_dir->filePath("knowledge"); }
    // Tests that tamper with the file, or open a raw connection, find it here, next to its -wal
    // and -shm companions.
    QString databasePath() const { return folder() + "/knowledge.sqlite"; }

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<test::TempHome>(); }
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // Opens a database three levels below a folder that does not exist yet. It then checks that
    // each created level and each SQLite file is private to the owner, and that a record survives
    // closing and reopening.
    void openingCreatesPrivateFilesAndTablesAndKeepsRows()
    {
        const QString nested = m_dir->filePath("data/Cuewright/knowledge");
        KnowledgeDocument kept = document("kept.md");
        {
            KnowledgeDatabase db(nested);
            // The intermediate data folder is checked as well, so every level that mkpath creates
            // must get 0700, not only the last one.
            QCOMPARE(mode(m_dir->filePath("data")), 0700);
            QCOMPARE(mode(nested), 0700);
            QCOMPARE(mode(nested + "/knowledge.sqlite"), 0600);
            QVERIFY(db.documents().isEmpty());
            // The WAL and shared-memory files appear only once something is written, which is why
            // their modes are checked after the save.
            db.saveDocument(kept);
            QCOMPARE(mode(nested + "/knowledge.sqlite-wal"), 0600);
            QCOMPARE(mode(nested + "/knowledge.sqlite-shm"), 0600);
            RawConnection raw(nested + "/knowledge.sqlite");
            // The three names are the record table, the passage table and the full-text table. A
            // count of 3 shows that opening created all of them.
            QCOMPARE(raw.count("SELECT count(*) FROM sqlite_master WHERE name IN ('documents','chunks','chunks_fts')"), 3);
        }
        // The inner scope has closed the first connection and the raw one, so this reopening reads
        // what was committed to disk.
        KnowledgeDatabase again(nested);
        QCOMPARE(again.documents(), QList<KnowledgeDocument>{kept});
    }

    // A record saved as "Indexing" and then closed is read back as "Failed" with a re-index
    // message. A record that was already "Ready" keeps its earlier error text untouched.
    void openingMarksInterruptedImportsFailed()
    {
        const KnowledgeDocument interrupted = document("half.pdf", 10, "Indexing");
        KnowledgeDocument ready = document("whole.pdf", 20, "Ready");
        ready.error = "an earlier message";
        {
            KnowledgeDatabase db(folder());
            db.saveDocument(interrupted);
            db.saveDocument(ready);
        }
        KnowledgeDatabase db(folder());
        const QList<KnowledgeDocument> documents = db.documents();
        QCOMPARE(documents.size(), 2);
        // ready was imported at 20 and interrupted at 10, so ready lists first under the
        // latest-first order.
        QCOMPARE(documents[0], ready);
        QCOMPARE(documents[1].status, QStringLiteral("Failed"));
        // The error is replaced as a whole optional, and the name is kept so the user can still
        // recognise the document.
        QCOMPARE(documents[1].error, std::optional<QString>("Indexing was interrupted. Re-index this document to retry."));
        QCOMPARE(documents[1].name, interrupted.name);
    }

    // A folder occupying the database file's path gives the fixed open-failure message. A parent
    // that is a regular file also fails, but the test only requires that some failure is reported.
    void unopenableDatabaseIsReported()
    {
        QVERIFY(QDir().mkpath(databasePath())); // a folder where the file should be
        // failure runs the lambda and returns the message it threw, or nothing if it did not
        // throw.
        QCOMPARE(failure([&] { KnowledgeDatabase db(folder()); }),
                 std::optional(QStringLiteral("Cannot open local knowledge database.")));
        const QString blocked = m_dir->filePath("file");
        QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
        // Here the parent path is a file, so the folder cannot even be created; the exact message
        // is not fixed.
        QVERIFY(failure([&] { KnowledgeDatabase db(blocked + "/knowledge"); }).has_value());
    }

    // a and c share date 100 and b has 300. The listing is b, then a, then c: newest first, and
    // records with equal dates keep the order in which they were saved.
    void documentsLatestFirstAndStableForEqualDates()
    {
        KnowledgeDatabase db(folder());
        const KnowledgeDocument a = document("a", 100), b = document("b", 300), c = document("c", 100);
        db.saveDocument(a);
        db.saveDocument(b);
        db.saveDocument(c);
        const QList<KnowledgeDocument> listed = db.documents();
        QCOMPARE(listed.size(), 3);
        QCOMPARE(listed[0].name, QStringLiteral("b"));
        QCOMPARE(listed[1].name, QStringLiteral("a"));
        QCOMPARE(listed[2].name, QStringLiteral("c"));
    }

    // Each row names one way a replacement batch can be bad. The test body applies it to an
    // otherwise valid batch of two 1024-length vectors.
    void replaceChunksRefusesBadPassages_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("empty list") << 0;
        QTest::newRow("not a number") << 1;
        QTest::newRow("infinity") << 2;
        QTest::newRow("another document's passage") << 3;
        QTest::newRow("1024 and 768 together") << 4;
        QTest::newRow("no vector") << 5;
    }

    // Every kind of bad batch must be refused with the same message. The previously stored
    // passages, the record with its old chunk count of 2, and the full-text rows must all stay
    // exactly as they were.
    void replaceChunksRefusesBadPassages()
    {
        QFETCH(int, kind);
        KnowledgeDatabase db(folder());
        KnowledgeDocument doc = document("doc.md");
        doc.chunkCount = 2;
        const QList<SourceChunk> stored{chunk(doc, 0, "first stored passage", {1, 0}),
                                        chunk(doc, 1, "second stored passage", {0, 1})};
        db.replaceChunks(stored, doc);

        KnowledgeDocument changed = doc;
        changed.chunkCount = 7;
        // The record sent with the batch claims 7 passages, so a write that got through even
        // partly would show up as a changed chunk count in documents().
        QList<SourceChunk> replacement{chunk(doc, 0, "new", QList<float>(1024, 0.5f)), chunk(doc, 1, "new", QList<float>(1024, 0.25f))};
        switch (kind) {
        case 0: replacement.clear(); break;
        case 1: replacement[1].vector[3] = std::numeric_limits<float>::quiet_NaN(); break;
        case 2: replacement[0].vector[0] = -std::numeric_limits<float>::infinity(); break;
        // The passage keeps its old owner name but points at a new, unrelated record id, which
        // makes it belong to another document.
        case 3: replacement[1].documentID = newUuidText(); break;
        // Both lengths are well-formed on their own. Only their mixture in one batch is refused.
        case 4: replacement[1].vector = QList<float>(768, 0.5f); break;
        case 5: replacement[0].vector.clear(); break;
        }
        QCOMPARE(failure([&] { db.replaceChunks(replacement, changed); }),
                 std::optional(QStringLiteral("Invalid embedding response; the previous index was preserved.")));
        QCOMPARE(db.allChunks(), stored);
        QCOMPARE(db.documents(), QList<KnowledgeDocument>{doc});
        // Both stored passages contain "stored", so two hits prove that the old full-text rows
        // were not touched.
        QCOMPARE(db.lexical("second stored").size(), 2);
    }

    // The second replacement must remove the zebra passage from both the passage table and the
    // full-text table. A CJK phrase is included to show that the full-text search finds text
    // without spaces between words.
    void replaceChunksSwapsPassagesAndFullTextRowsTogether()
    {
        KnowledgeDatabase db(folder());
        KnowledgeDocument doc = document("doc.md");
        // The first call stores one passage while the record still says 0 passages; the count is
        // raised only for the second batch.
        db.replaceChunks({chunk(doc, 0, "old wording about zebras", {1, 0})}, doc);
        doc.chunkCount = 2;
        const QList<SourceChunk> fresh{chunk(doc, 0, "new wording about giraffes", {1, 0}),
                                       chunk(doc, 1, "长颈鹿的新描述", {0, 1})};
        db.replaceChunks(fresh, doc);
        QCOMPARE(db.allChunks(), fresh);
        QCOMPARE(db.documents().first().chunkCount, 2);
        QVERIFY(db.lexical("zebras").isEmpty());
        QCOMPARE(db.lexical("giraffes"), QList<SourceChunk>{fresh[0]});
        QCOMPARE(db.lexical("长颈鹿"), QList<SourceChunk>{fresh[1]});
        RawConnection raw(databasePath());
        // Exactly two full-text rows remain, so the replaced passage's row was deleted rather than
        // left behind beside the new ones.
        QCOMPARE(raw.count("SELECT count(*) FROM chunks_fts"), 2);
    }

    // Inserting the same passage twice fails on the second insert, after the first has already
    // gone in. The test then checks that the passages, the record's count and the full-text index
    // all show the state from before the call.
    void failedWriteRollsBackEverything()
    {
        KnowledgeDatabase db(folder());
        KnowledgeDocument doc = document("doc.md");
        doc.chunkCount = 1;
        const QList<SourceChunk> stored{chunk(doc, 0, "kept passage", {1, 0})};
        db.replaceChunks(stored, doc);
        KnowledgeDocument changed = doc;
        changed.chunkCount = 2;
        SourceChunk twin = chunk(doc, 0, "twin", {0, 1});
        // The second insert of the same id breaks the primary key half-way through.
        QCOMPARE(failure([&] { db.replaceChunks({twin, twin}, changed); }),
                 std::optional(KnowledgeDatabase::operationFailure));
        // The first twin's insert did not survive, so the work is undone as one transaction.
        QCOMPARE(db.allChunks(), stored);
        QCOMPARE(db.documents(), QList<KnowledgeDocument>{doc});
        QCOMPARE(db.lexical("kept"), stored);
    }

    // Saving passages for a record that no longer exists fails with the cancellation message and
    // adds nothing. Recording a failure for such a record must not recreate it either.
    void storeIndexedDoesNotBringBackADeletedRecord()
    {
        KnowledgeDatabase db(folder());
        const KnowledgeDocument doc = document("gone.md");
        QCOMPARE(failure([&] { db.storeIndexed({chunk(doc, 0, "text", {1})}, doc); }),
                 std::optional(QStringLiteral("Indexing was cancelled.")));
        QVERIFY(db.documents().isEmpty());
        QVERIFY(db.allChunks().isEmpty());
        // This would otherwise be an easy way to bring back, as a Failed entry, a document the
        // user had just deleted.
        db.recordFailure(doc, "message");
        QVERIFY(db.documents().isEmpty());
    }

    // Deleting one document removes its record, its passages, its full-text rows and its originals
    // folder, and leaves the other document's rows alone. Deleting an unknown id, or the same id a
    // second time, must not throw.
    void deleteRemovesRowsAndOriginals()
    {
        KnowledgeDatabase db(folder());
        const KnowledgeDocument doc = document("doc.md"), other = document("other.md");
        db.replaceChunks({chunk(doc, 0, "alpha passage", {1, 0}), chunk(doc, 1, "beta passage", {0, 1})}, doc);
        db.replaceChunks({chunk(other, 0, "alpha elsewhere", {1, 0})}, other);
        const QString originals = folder() + "/originals/" + doc.id;
        QVERIFY(QDir().mkpath(originals));
        QVERIFY(QFile(originals + "/doc.md").open(QIODevice::WriteOnly));

        db.deleteDocument(doc.id);
        QCOMPARE(db.documents(), QList<KnowledgeDocument>{other});
        QCOMPARE(db.allChunks().size(), 1);
        // Both documents have an "alpha" passage, and only the other document's one is left.
        QCOMPARE(db.lexical("alpha").size(), 1);
        QVERIFY(!QFileInfo::exists(originals));
        RawConnection raw(databasePath());
        QCOMPARE(raw.count("SELECT count(*) FROM chunks_fts"), 1);
        // No failure() wrapper is used here, so a throw from either call would fail the test.
        db.deleteDocument(newUuidText()); // nothing to delete
        db.deleteDocument(doc.id);
    }

    // An id such as "../victim" would point outside the originals folder if it were joined into a
    // path. A symbolic link inside a document's folder must be deleted as a link, so the folder it
    // points to keeps its files.
    void deleteConfinesItselfToTheOriginalsFolder()
    {
        KnowledgeDatabase db(folder());
        // Records whose ids are not UUIDs lose their rows, never a folder of their choosing.
        const QString victim = folder() + "/victim";
        QVERIFY(QDir().mkpath(victim));
        KnowledgeDocument crafted = document("x.md");
        // The record can hold this id because saveDocument is given the id directly; only deletion
        // has to refuse to treat it as a folder name.
        crafted.id = "../victim";
        db.saveDocument(crafted);
        db.deleteDocument(crafted.id);
        QVERIFY(db.documents().isEmpty());
        QVERIFY(QFileInfo::exists(victim));

        // A link planted inside an originals folder is removed, not followed.
        const KnowledgeDocument doc = document("doc.md");
        db.saveDocument(doc);
        const QString originals = folder() + "/originals/" + doc.id;
        QVERIFY(QDir().mkpath(originals));
        // The link points at a folder outside originals that holds a file, so following the link
        // during deletion would remove that file.
        QVERIFY(QFile::link(victim, originals + "/link"));
        QVERIFY(QFile(victim + "/precious").open(QIODevice::WriteOnly));
        db.deleteDocument(doc.id);
        QVERIFY(!QFileInfo::exists(originals));
        QVERIFY(QFileInfo::exists(victim + "/precious"));
    }

    // A record whose status has the wrong type, and a row that is not JSON at all, are both listed
    // as Failed with a fixed message. A passage whose record lacks its fields is left out of
    // listing and search. Deleting the listed entries also removes their passages.
    void unreadableRecordsAreListedSoTheyCanBeDeleted()
    {
        // A record that does not read would otherwise hide a document whose passages still
        // answer questions, with no way for the user to remove them.
        KnowledgeDatabase db(folder());
        const KnowledgeDocument doc = document("doc.md");
        const SourceChunk good = chunk(doc, 0, "readable passage about rivers", {1, 0});
        db.replaceChunks({good}, doc);
        const KnowledgeDocument lost = document("lost.md", 5);
        // This passage is valid. Only its owner's record will be damaged, so it must still be
        // returned.
        const SourceChunk lostChunk = chunk(lost, 0, "lost passage about rivers", {1, 0});
        db.replaceChunks({lostChunk}, lost);
        const QString garbled = newUuidText();
        {
            RawConnection raw(databasePath());
            // One record with a field of the wrong type, one that is no JSON at all.
            QVERIFY(raw.exec("UPDATE documents SET record=json_set(CAST(record AS TEXT),'$.status',7) WHERE id='"
                             + lost.id.toUtf8() + "'"));
            QVERIFY(raw.exec("INSERT INTO documents(id,record) VALUES('" + garbled.toUtf8() + "','{not json')"));
            QVERIFY(raw.insert("INSERT INTO chunks(id,document_id,record) VALUES(?,?,?)",
                               {"BAD", doc.id.toUtf8(), R"({"id":"BAD","text":"rivers"})"}));
            // A matching full-text row, so the unreadable passage would be found by "rivers" if
            // reading did not drop it.
            QVERIFY(raw.insert("INSERT INTO chunks_fts(chunk_id,terms) VALUES(?,?)", {"BAD", "rivers"}));
        }
        // The damaged record is shown with its id, name and date still in place, an empty path and
        // model, a zero count, and the fixed unreadable message.
        const KnowledgeDocument shownLost{lost.id, "lost.md", 5, {}, "Failed", 0, {}, KnowledgeDatabase::unreadableRecord};
        // Nothing can be read from the non-JSON row, so its id stands in for the name and its date
        // is 0. That places it last in the latest-first order, after lost at 5.
        const KnowledgeDocument shownGarbled{garbled, garbled, 0, {}, "Failed", 0, {}, KnowledgeDatabase::unreadableRecord};
        QCOMPARE(db.documents(), (QList<KnowledgeDocument>{doc, shownLost, shownGarbled}));
        // Unreadable passages are left out; the lost document's own passage is still found.
        QCOMPARE(db.allChunks(), (QList<SourceChunk>{good, lostChunk}));
        // Two hits: the good passage and the lost document's passage. The third full-text row, for
        // the unreadable passage, adds nothing.
        QCOMPARE(db.lexical("rivers").size(), 2);

        // Deleting what the list shows takes its passages with it.
        db.deleteDocument(shownLost.id);
        db.deleteDocument(shownGarbled.id);
        QCOMPARE(db.documents(), QList<KnowledgeDocument>{doc});
        QCOMPARE(db.lexical("rivers"), QList<SourceChunk>{good});
        // A retrieval with a vector equal to both river passages' vectors now finds only the good
        // one, so the deleted owners' passages are also gone from the vector side.
        const QList<RetrievedSource> found = db.retrieve({"", "", "rivers"}, QList<float>{1, 0}, "m", 5);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].chunk, good);
    }

    // When a stored copy cannot be removed, the deletion still succeeds because the rows are gone.
    // The next opening then removes that orphaned folder, but not a listed document's folder or a
    // folder whose name is not a document id.
    void aCopyThatCannotBeRemovedDoesNotFailTheDeletion()
    {
        const KnowledgeDocument doc = document("doc.md"), kept = document("kept.md");
        const QString originals = folder() + "/originals/" + doc.id;
        {
            KnowledgeDatabase db(folder());
            db.saveDocument(doc);
            db.saveDocument(kept);
            QVERIFY(QDir().mkpath(originals));
            QVERIFY(QDir().mkpath(folder() + "/originals/" + kept.id));
            QVERIFY(QDir().mkpath(folder() + "/originals/notes")); // not named like a document: not ours
            QVERIFY(QFile(originals + "/doc.md").open(QIODevice::WriteOnly));
            // Undeletable lasts until the end of this scope, so the copy is pinned during the
            // deletion and released before the database reopens.
            Undeletable pinned(originals + "/doc.md");
            if (!pinned.pinned)
                QSKIP("no way to make a file undeletable here");
            // The rows go, so the deletion is reported done; the copy stays for now.
            db.deleteDocument(doc.id);
            // QVERIFY with == is used here in place of QCOMPARE.
            QVERIFY(db.documents() == QList<KnowledgeDocument>{kept});
            QVERIFY(QFileInfo::exists(originals + "/doc.md"));
        }
        // The next opening removes the orphaned copy, and nothing else.
        KnowledgeDatabase reopened(folder());
        QVERIFY(!QFileInfo::exists(originals));
        QVERIFY(QFileInfo::exists(folder() + "/originals/" + kept.id));
        QVERIFY(QFileInfo::exists(folder() + "/originals/notes"));
    }

    // Stored copies the database does not list are removed only when it has been in use: a
    // file that is new, emptied or lost lists nothing, and its copies are all that is left
    // of the user's documents. They are set aside whole, the user is told where, and a later
    // opening leaves them there. A file that is no database is an error and moves nothing.
    void copiesANewDatabaseDoesNotListAreSetAside_data()
    {
        // Each row names how the database file is damaged after three documents and their copies
        // were stored, whether opening should still succeed, and whether the copies should end up
        // set aside.
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("setAside");
        QTest::newRow("emptied") << "emptied" << true << true;
        QTest::newRow("missing") << "missing" << true << true;
        QTest::newRow("a database without tables") << "no tables" << true << true;
        QTest::newRow("not a database") << "garbage" << false << false;
        QTest::newRow("in use, one document listed") << "in use" << true << false;
    }

    // Three documents and their copies are stored, the database is closed, and then the file is
    // emptied, removed, replaced by a tableless database, overwritten with bytes, or left in use.
    // The test then checks what a fresh opening does with the copies. A set-aside folder is
    // private, keeps every copy byte for byte, leaves no folder in the old place, and produces a
    // notice that names it. On a later opening the notice repeats until the user has been told,
    // and the copies stay where they are.
    void copiesANewDatabaseDoesNotListAreSetAside()
    {
        QFETCH(QString, database);
        QFETCH(bool, opens);
        QFETCH(bool, setAside);
        const QList<KnowledgeDocument> documents{document("a.md"), document("b.pdf"), document("c.docx")};
        const QString originals = folder() + "/originals";
        {
            KnowledgeDatabase db(folder());
            for (const KnowledgeDocument& doc : documents) {
                db.saveDocument(doc);
                QVERIFY(storeCopy(originals, doc));
            }
            QVERIFY(QDir().mkpath(originals + "/notes")); // not named like a document: not ours
            // In the in-use case the database remembers two deletions. One of them gets its folder
            // back empty, standing for a copy whose removal failed, which the next opening must
            // remove.
            if (database == "in use") {
                db.deleteDocument(documents[1].id);
                db.deleteDocument(documents[2].id);
                QVERIFY(QDir().mkpath(originals + "/" + documents[2].id)); // a copy whose removal failed
            }
        }
        // No WAL file is left after closing, so the changes below act on the only copy of the data
        // and cannot be undone by a log.
        QVERIFY(!QFileInfo::exists(databasePath() + "-wal"));
        if (database == "emptied") {
            QVERIFY(QFile(databasePath()).resize(0));
        } else if (database == "missing") {
            QVERIFY(QFile::remove(databasePath()));
        } else if (database == "no tables") {
            QVERIFY(QFile::remove(databasePath()));
            // Setting user_version writes a valid, empty database file that has no tables.
            RawConnection(databasePath()).exec("PRAGMA user_version=7");
        } else if (database == "garbage") {
            QFile file(databasePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Writing 100 bytes of 'x' over the start of the file spoils its SQLite header, so
            // opening fails with an error.
            file.write(QByteArray(100, 'x'));
        }

        std::unique_ptr<KnowledgeDatabase> db;
        // For garbage the constructor throws and db stays null, so no notices or documents are
        // read.
        QCOMPARE(failure([&] { db = std::make_unique<KnowledgeDatabase>(folder()); }).has_value(), !opens);
        const QStringList notices = db ? db->notices() : QStringList();
        if (db)
            QCOMPARE(db->documents().size(), database == "in use" ? 1 : 0);
        // Closing first means the set-aside folder is counted after everything the opening did has
        // finished.
        db.reset();
        // A set-aside folder is found by its name prefix. The test expects one for the first three
        // cases and none for the other two.
        const QStringList aside = QDir(originals).entryList({"Set aside *"}, QDir::Dirs);
        QCOMPARE(aside.size(), setAside ? 1 : 0);
        // A folder whose name is not a document id is left alone in every case.
        QVERIFY(QFileInfo::exists(originals + "/notes"));
        if (database == "in use") {
            // The listed document's copy stays in place. The refilled folder of a deleted document
            // goes, and the user is told nothing.
            QVERIFY(QFileInfo::exists(originals + "/" + documents[0].id + "/a.md"));
            QVERIFY(!QFileInfo::exists(originals + "/" + documents[2].id));
            QVERIFY(notices.isEmpty());
            return;
        }
        if (!setAside) {
            // When opening failed, every copy must still be at its own path, untouched.
            for (const KnowledgeDocument& doc : documents)
                QVERIFY(QFileInfo::exists(originals + "/" + doc.id + "/" + doc.name));
            return;
        }
        const QString kept = originals + "/" + aside.first();
        QCOMPARE(mode(kept), 0700);
        for (const KnowledgeDocument& doc : documents) {
            QVERIFY(!QFileInfo::exists(originals + "/" + doc.id));
            QFile copy(kept + "/" + doc.id + "/" + doc.name);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), doc.name.toUtf8());
        }
        // The opening's notice is exactly the standard set-aside text for this folder.
        QCOMPARE(notices, QStringList{SetAsideNotice::text(kept)});
        // The Chinese rendering of the notice must still contain the path and must differ from the
        // English, so the notice is translated rather than passed through.
        QVERIFY(L10n::text(notices.first(), AppLanguage::simplifiedChinese).contains(kept));
        QVERIFY(L10n::text(notices.first(), AppLanguage::simplifiedChinese) != notices.first());

        // In use now, and the copies set aside are nobody's orphans. The user is told until
        // told, and then no more.
        db = std::make_unique<KnowledgeDatabase>(folder());
        QCOMPARE(db->notices(), notices);
        db->clearNotices();
        db.reset();
        // After clearNotices, a fresh opening has nothing to say and the copies stay where they
        // were put.
        db = std::make_unique<KnowledgeDatabase>(folder());
        QVERIFY(db->notices().isEmpty());
        for (const KnowledgeDocument& doc : documents)
            QVERIFY(QFileInfo::exists(kept + "/" + doc.id + "/" + doc.name));
    }

    // A database in use that lists fewer documents than there are stored copies. Only the
    // copies of documents this program deleted go (also when the deletion ended before its
    // copy did); whatever else took the rows (an older file put back, rows or the log lost, an
    // import cut short before its record) the copy may be the user's only one: it is set aside
    // and the user told where.
    void onlyCopiesOfDeletedDocumentsAreRemoved_data()
    {
        // Each row names a way the records were lost, which copies must end up set aside, and
        // which must be removed. The list of documents that remain is whatever neither column
        // names.
        QTest::addColumn<QString>("loss");
        QTest::addColumn<QStringList>("setAside");
        QTest::addColumn<QStringList>("removed");
        const QStringList none;
        QTest::newRow("older file put back") << "older file" << QStringList{"b.pdf", "c.docx"} << none;
        QTest::newRow("two rows missing") << "two rows" << QStringList{"b.pdf", "c.docx"} << none;
        QTest::newRow("every row missing") << "every row" << QStringList{"a.md", "b.pdf", "c.docx"} << none;
        QTest::newRow("log lost after an import") << "log" << QStringList{"c.docx"} << none;
        QTest::newRow("import cut short before its record") << "import" << QStringList{"c.docx"} << none;
        QTest::newRow("deletion cut short before its copy went") << "deletion" << none << QStringList{"c.docx"};
    }

    // Stores a.md, b.pdf and c.docx, each with its copy, and removes records in the way the row
    // describes. It checks how many records remain listed, which copies moved into one set-aside
    // folder, which were removed, which stayed at their own path, and the notice. A second opening
    // must then have nothing left to move or remove.
    void onlyCopiesOfDeletedDocumentsAreRemoved()
    {
        QFETCH(QString, loss);
        QFETCH(QStringList, setAside);
        QFETCH(QStringList, removed);
        const QList<KnowledgeDocument> documents{document("a.md"), document("b.pdf"), document("c.docx")};
        const QString originals = folder() + "/originals";
        // Saves the record only when asked, so a copy can be stored with no record, as an import
        // that stopped before its record would leave it.
        const auto store = [&](KnowledgeDatabase& db, const KnowledgeDocument& doc, bool record) {
            if (record)
                db.saveDocument(doc);
            QVERIFY(storeCopy(originals, doc));
        };
        const QString earlier = m_dir->filePath("earlier.sqlite");
        auto db = std::make_unique<KnowledgeDatabase>(folder());
        store(*db, documents[0], true);
        // The snapshot taken here holds only a.md's record. Putting it back later loses b.pdf's
        // and c.docx's records while their copies stay.
        if (loss == "older file") {
            db.reset();
            QVERIFY(QFile::copy(databasePath(), earlier));
            db = std::make_unique<KnowledgeDatabase>(folder());
        }
        store(*db, documents[1], true);
        if (loss == "log") {
            // Closed once, so the tables and the first two records are in the file itself.
            db.reset();
            db = std::make_unique<KnowledgeDatabase>(folder());
        }
        store(*db, documents[2], loss != "import");
        // Copied while the connection is still open, so the file lacks whatever is still in the
        // WAL, which is c.docx's record. Restoring it loses only c.docx.
        if (loss == "log") // the file as a kill leaves it, without its log
            QVERIFY(QFile::copy(databasePath(), earlier));
        if (loss == "deletion") {
            db->deleteDocument(documents[2].id);
            // Only here does the database hold a deletion for c.docx, so its returned copy is
            // removed rather than set aside.
            store(*db, documents[2], false); // as if the run ended before the copy was removed
        }
        db.reset();
        if (loss == "older file" || loss == "log") {
            QVERIFY(QFile::remove(databasePath()));
            QVERIFY(QFile::copy(earlier, databasePath()));
        } else if (loss == "two rows") {
            QVERIFY(RawConnection(databasePath()).exec("DELETE FROM documents WHERE id IN ('" + documents[1].id.toUtf8()
                                                       + "','" + documents[2].id.toUtf8() + "')"));
        } else if (loss == "every row") {
            QVERIFY(RawConnection(databasePath()).exec("DELETE FROM documents"));
        }
        // The tampering acted on a file without a pending log, so reopening cannot recover the
        // lost records from a WAL.
        QVERIFY(!QFileInfo::exists(databasePath() + "-wal"));

        db = std::make_unique<KnowledgeDatabase>(folder());
        // For example, for "two rows missing": 3 documents, minus 2 set aside, minus 0 removed,
        // leaves 1 listed.
        const qsizetype listed = documents.size() - setAside.size() - removed.size();
        QCOMPARE(db->documents().size(), listed);
        const QStringList aside = QDir(originals).entryList({"Set aside *"}, QDir::Dirs);
        QCOMPARE(aside.size(), setAside.isEmpty() ? 0 : 1);
        const QString kept = aside.isEmpty() ? QString() : originals + "/" + aside.first();
        for (const KnowledgeDocument& doc : documents) {
            const QString own = originals + "/" + doc.id;
            if (removed.contains(doc.name)) {
                QVERIFY(!QFileInfo::exists(own));
                continue;
            }
            // A copy either stays at its own path or is moved into the set-aside folder, never
            // both and never neither, unless it was removed.
            QVERIFY(QFileInfo::exists(own) != setAside.contains(doc.name));
            // Copies are read from wherever they should now be, so a copy that was moved but lost
            // its contents also fails.
            QFile copy((setAside.contains(doc.name) ? kept + "/" + doc.id : own) + "/" + doc.name);
            QVERIFY2(copy.open(QIODevice::ReadOnly), qPrintable(doc.name));
            QCOMPARE(copy.readAll(), doc.name.toUtf8());
        }
        // The only notice names the set-aside folder, and there is none when nothing was set
        // aside.
        QCOMPARE(db->notices(), setAside.isEmpty() ? QStringList() : QStringList{SetAsideNotice::text(kept)});

        // The next opening has nothing more to move or remove.
        db.reset();
        db = std::make_unique<KnowledgeDatabase>(folder());
        // Only the listed documents' folders and the one set-aside folder are left in originals,
        // and the set-aside folder holds exactly the copies named in the row.
        QCOMPARE(QDir(originals).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), listed + aside.size());
        if (!kept.isEmpty())
            QCOMPARE(QDir(kept).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), setAside.size());
    }

    // Several openings set copies aside before the user is told: each in a folder of its own,
    // and every opening names them all, oldest first, until the user has been told.
    void everyFolderSetAsideIsNamedUntilTheUserIsTold()
    {
        // In each of two openings an unlisted copy is set aside into a new folder. The notices
        // grow to name every folder, oldest first. clearNotices does not change what the current
        // opening reports, and the opening after it says nothing.
        const QString originals = folder() + "/originals";
        QStringList ids, folders, notices;
        for (int opening = 0; opening < 2; ++opening) {
            // An import cut short before its record, each time.
            ids.append(newUuidText());
            // Each pass plants a new document folder with a copy, under a fresh id that no record
            // lists.
            QVERIFY(QDir().mkpath(originals + "/" + ids.last()));
            QVERIFY(QFile(originals + "/" + ids.last() + "/doc.md").open(QIODevice::WriteOnly));
            KnowledgeDatabase db(folder());
            QStringList aside = QDir(originals).entryList({"Set aside *"}, QDir::Dirs);
            // Folders from earlier passes are removed from the list, so the one left is the folder
            // this opening made.
            for (const QString& earlier : std::as_const(folders))
                aside.removeAll(earlier);
            QCOMPARE(aside.size(), 1);
            folders.append(aside.first());
            notices.append(SetAsideNotice::text(originals + "/" + folders.last()));
            QCOMPARE(db.notices(), notices);
        }
        // The file that records the set-aside folders is private to the owner, like the database
        // file.
        QCOMPARE(mode(folder() + "/" + KnowledgeDatabase::setAsideFileName), 0600);
        {
            KnowledgeDatabase db(folder());
            QCOMPARE(db.notices(), notices);
            db.clearNotices();
            // Clearing affects only later openings; this one still returns what it found.
            QCOMPARE(db.notices(), notices); // what this opening found
        }
        KnowledgeDatabase told(folder());
        QVERIFY(told.notices().isEmpty());
        // Each pass's copy sits under its own folder, under its own id, so no move merged into or
        // overwrote another folder.
        for (qsizetype i = 0; i < ids.size(); ++i)
            QVERIFY(QFileInfo::exists(originals + "/" + folders[i] + "/" + ids[i] + "/doc.md"));
    }

    // Copies no record lists that cannot be set aside: the originals folder cannot take a new
    // folder, the record of folders cannot be written (a folder stands in its place, or it
    // cannot be replaced), a copy's own folder cannot be moved. The copies stay where they
    // are, and every opening says so, with what could not be written and why, until the
    // cause has gone; then they are set aside as usual and only that is said.
    void copiesThatCannotBeSetAsideStayAndTheUserIsToldWhy_data()
    {
        // Each row names what cannot be written, the path shown to the user, the reason in the
        // English and in the Chinese notice, and whether the other unlisted copy is set aside in
        // the meantime.
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("unwritable"); // below the database's folder
        QTest::addColumn<QString>("reason");     // in the English sentence
        QTest::addColumn<QString>("chinese");    // the reason in the Chinese one
        QTest::addColumn<bool>("partly");        // the other copy is set aside meanwhile
        QTest::newRow("originals read-only") << "originals" << "originals" << "permission denied" << "没有权限" << false;
        QTest::newRow("set-aside.json a folder") << "record folder" << "set-aside.json" << "is a folder" << "是文件夹"
                                                 << false;
        QTest::newRow("set-aside.json cannot be replaced") << "record" << "set-aside.json" << "permission denied"
                                                           << "没有权限" << false;
        QTest::newRow("a copy's folder cannot be moved") << "copy" << "originals/<copy>" << "permission denied"
                                                         << "没有权限" << true;
    }

    // Stores one listed document and two unlisted copies, then makes the originals folder, the
    // record file or one copy's folder unwritable. For two openings it checks that the copies
    // stay, that the notice names the unwritable path and its reason in both languages, and that
    // it repeats even after clearNotices. Once the cause is removed, the copies are set aside and
    // only that notice is given.
    void copiesThatCannotBeSetAsideStayAndTheUserIsToldWhy()
    {
        QFETCH(QString, cause);
        QFETCH(QString, unwritable);
        QFETCH(QString, reason);
        QFETCH(QString, chinese);
        QFETCH(bool, partly);
        const KnowledgeDocument listed = document("listed.md");
        // Imports cut short before their records: copies no record lists.
        const QList<KnowledgeDocument> unlisted{document("a.md"), document("b.pdf")};
        const QString originals = folder() + "/originals";
        {
            KnowledgeDatabase db(folder());
            db.saveDocument(listed);
            QVERIFY(storeCopy(originals, listed));
        }
        for (const KnowledgeDocument& doc : unlisted)
            QVERIFY(storeCopy(originals, doc));
        const QString record = folder() + "/" + KnowledgeDatabase::setAsideFileName;
        // Unchangeable keeps its target unwritable until it is reset. The "record folder" case
        // needs no pin, since a folder at the record's path already blocks the write.
        std::unique_ptr<Unchangeable> pinned;
        if (cause == "originals") {
            pinned = std::make_unique<Unchangeable>(originals);
        } else if (cause == "record folder") {
            QVERIFY(QDir().mkpath(record));
        } else if (cause == "record") {
            QFile file(record);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A valid record listing no folders is written, so only the fact that it cannot be
            // replaced makes the write fail.
            file.write(R"({"folders":[]})");
            file.close();
            pinned = std::make_unique<Unchangeable>(record);
        } else {
            pinned = std::make_unique<Unchangeable>(originals + "/" + unlisted[0].id);
        }
        if (pinned && !pinned->pinned)
            QSKIP("no way to keep this from being written here");
        // The placeholder in the row is replaced by the pinned copy's id, giving the exact path
        // the notice must show.
        const QString shownUnwritable = folder() + "/" + QString(unwritable).replace("<copy>", unlisted[0].id);
        const QString told = SetAsideNotice::keptInPlaceText(
            shownUnwritable, reason == "is a folder" ? FileReason::isAFolder : FileReason::permissionDenied);
        // Checks the sentence pattern directly, so a change to the wording of keptInPlaceText
        // fails here and not only in the comparison below.
        QVERIFY2(told.contains("“" + shownUnwritable + "” could not be written (" + reason + ")"), qPrintable(told));

        const auto setAsideFolders = [&originals] { return QDir(originals).entryList({"Set aside *"}, QDir::Dirs); };
        for (int opening = 0; opening < 2; ++opening) {
            KnowledgeDatabase db(folder());
            QCOMPARE(db.documents(), QList<KnowledgeDocument>{listed});
            QStringList expected;
            if (partly) {
                // In the partial case the other copy moves on the first opening. The same single
                // folder must still be there, with no second one, on the next opening.
                QCOMPARE(setAsideFolders().size(), 1);
                expected.append(SetAsideNotice::text(originals + "/" + setAsideFolders().first()));
            } else {
                QVERIFY(setAsideFolders().isEmpty());
            }
            if (opening == 1 && partly)
                expected.clear(); // told of the folder once, as the page does below
            expected.append(told);
            QCOMPARE(db.notices(), expected);
            for (const KnowledgeDocument& doc : unlisted)
                if (!partly || doc.id == unlisted[0].id)
                    QVERIFY2(QFileInfo::exists(originals + "/" + doc.id + "/" + doc.name), qPrintable(doc.name));
            const QString zh = L10n::text(told, AppLanguage::simplifiedChinese);
            QVERIFY2(zh.contains("“" + shownUnwritable + "”（" + chinese + "）"), qPrintable(zh));
            // The Knowledge page has shown it: the next opening says it again all the same.
            db.clearNotices();
        }

        // Releasing the pin lets the next opening write. The folder standing for the record file
        // has to be removed by hand.
        pinned.reset();
        if (cause == "record folder")
            QVERIFY(QDir(record).removeRecursively());
        KnowledgeDatabase db(folder());
        const QStringList aside = setAsideFolders();
        // The partial case now has two set-aside folders, and the notice names only the newest
        // one, taken as the last in the name-sorted list.
        QCOMPARE(aside.size(), partly ? 2 : 1);
        const QString kept = originals + "/" + aside.last();
        QCOMPARE(db.notices(), QStringList{SetAsideNotice::text(kept)});
        QVERIFY(QFileInfo::exists(kept + "/" + unlisted[0].id + "/" + unlisted[0].name));
        QCOMPARE(db.documents(), QList<KnowledgeDocument>{listed});
    }

    // A record that names a folder of copies set aside that is gone (the user moved it, or a
    // failed move took it away and the record could not be rewritten) never sends the user
    // looking for it; the folders still there are named as before.
    void aRecordNeverNamesAFolderThatIsGone_data()
    {
        QTest::addColumn<bool>("rewritable");
        QTest::newRow("record can be rewritten") << true;
        QTest::newRow("record cannot be rewritten") << false;
    }

    // The record names two set-aside folders and only the second exists. Every opening names only
    // the existing folder, whether or not the record can be rewritten to drop the missing one.
    // Once that folder also goes, nothing is named.
    void aRecordNeverNamesAFolderThatIsGone()
    {
        QFETCH(bool, rewritable);
        const QString originals = folder() + "/originals";
        { KnowledgeDatabase db(folder()); }
        QVERIFY(QDir().mkpath(originals + "/Set aside 2026-01-05 18.40.22"));
        QFile file(folder() + "/" + KnowledgeDatabase::setAsideFileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"folders":["Set aside 2026-01-02 09.14.05","Set aside 2026-01-05 18.40.22"]})");
        file.close();
        std::unique_ptr<Unchangeable> pinned;
        if (!rewritable) {
            pinned = std::make_unique<Unchangeable>(file.fileName());
            if (!pinned->pinned)
                QSKIP("no way to keep the record from being rewritten here");
        }
        const QStringList still{SetAsideNotice::text(originals + "/Set aside 2026-01-05 18.40.22")};
        // Two openings, so a record that was rewritten, or could not be, still gives the same
        // answer the second time.
        for (int opening = 0; opening < 2; ++opening) {
            KnowledgeDatabase db(folder());
            QCOMPARE(db.notices(), still);
        }
        // Gone too: nothing is named.
        QVERIFY(QDir(originals + "/Set aside 2026-01-05 18.40.22").removeRecursively());
        KnowledgeDatabase db(folder());
        QVERIFY(db.notices().isEmpty());
    }

    // Each row is user text that contains full-text query syntax, with the number of passages it
    // should find among "the secret plan" and "public notes".
    void queryTextNeverBecomesQuerySyntax_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hits");
        QTest::newRow("quote and operator") << "secret\" OR \"x" << 1;
        QTest::newRow("column filter") << "terms:secret" << 1;
        QTest::newRow("near group") << "NEAR(secret other, 2)" << 1;
        QTest::newRow("prefix and caret") << "^sec* -secret" << 1;
        QTest::newRow("only punctuation") << "\"\" * ( ) :" << 0;
        QTest::newRow("combining mark") << "\u0345\u0345" << 0;
    }

    // Quotes, column filters, NEAR groups, prefixes, carets and minus signs are taken as plain
    // words. So each of the first four rows finds only the passage containing "secret", and text
    // with no letters or digits finds nothing and does not throw.
    void queryTextNeverBecomesQuerySyntax()
    {
        QFETCH(QString, text);
        QFETCH(int, hits);
        KnowledgeDatabase db(folder());
        const KnowledgeDocument doc = document("doc.md");
        db.replaceChunks({chunk(doc, 0, "the secret plan", {1, 0}), chunk(doc, 1, "public notes", {0, 1})}, doc);
        QCOMPARE(db.lexical(text).size(), hits);
    }

    // An empty database gives nothing with or without a vector. With one passage stored, empty
    // text with no vector finds nothing. Empty text with a vector finds the passage by similarity
    // alone, with lexical coverage 0 and similarity 0.9 from atCosine. Text that shares no word
    // with the passage, and no vector, finds nothing.
    void retrievalOnEmptyDatabaseAndEmptyQuery()
    {
        KnowledgeDatabase db(folder());
        QVERIFY(db.retrieve({"q", "q", "anything"}, std::nullopt, "m", 5).isEmpty());
        QVERIFY(db.retrieve({"q", "q", "anything"}, QList<float>{1, 0}, "m", 5).isEmpty());
        const KnowledgeDocument doc = document("doc.md");
        db.replaceChunks({chunk(doc, 0, "vector only", atCosine(0.9))}, doc);
        QVERIFY(db.retrieve({"", "", ""}, std::nullopt, "m", 5).isEmpty());
        const QList<RetrievedSource> semantic = db.retrieve({"", "", ""}, QList<float>{1, 0}, "m", 5);
        QCOMPARE(semantic.size(), 1);
        QCOMPARE(semantic[0].lexicalCoverage, 0.0);
        QVERIFY(std::abs(*semantic[0].semanticSimilarity - 0.9) < 1e-6);
        QVERIFY(db.retrieve({"", "", "what is the a b"}, std::nullopt, "m", 5).isEmpty());
    }

    // The five-term query matches only "alpha" in the first passage, 1 of 5 terms or 0.2, and is
    // dropped. The eight-term query matches "kilo" and "lima", 2 of 8 or exactly 0.25, and is
    // kept. So a quarter of the terms is the lowest share that is still kept.
    void keywordHitsNeedAQuarterOfTheTerms()
    {
        KnowledgeDatabase db(folder());
        const KnowledgeDocument doc = document("doc.md");
        const SourceChunk fifth = chunk(doc, 0, "alpha appears alone here", {1, 0});
        const SourceChunk quarter = chunk(doc, 1, "kilo and lima appear", {1, 0});
        db.replaceChunks({fifth, quarter}, doc);
        QVERIFY(db.retrieve({"", "", "alpha bravo charlie delta echo"}, std::nullopt, "m", 12).isEmpty());
        const QList<RetrievedSource> kept =
            db.retrieve({"", "", "kilo lima mike november oscar papa quebec romeo"}, std::nullopt, "m", 12);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].chunk, quarter);
        QCOMPARE(kept[0].lexicalCoverage, 0.25);
        QVERIFY(!kept[0].semanticSimilarity);
        // With no vector, the one keyword hit carries no similarity, and its score is the 1/61
        // that the fusion gives a single list's first entry.
        QCOMPARE(kept[0].score, 1.0 / 61);
    }

    // Rows for the local embedding model on either side of its threshold, and for another model on
    // either side of its own. 0.37 misses and 0.381 hits locally; 0.299 misses and 0.301 hits
    // otherwise.
    void semanticThresholdsDependOnTheModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<double>("cosine");
        QTest::addColumn<bool>("hit");
        QTest::newRow("local, 0.37") << embeddingIdentity() << 0.37 << false;
        QTest::newRow("local, 0.381") << embeddingIdentity() << 0.381 << true;
        QTest::newRow("other, 0.301") << "text-embedding-3-small" << 0.301 << true;
        QTest::newRow("other, 0.299") << "text-embedding-3-small" << 0.299 << false;
    }

    // Each case is run with and without the vector cache, each in its own folder, so both search
    // paths must apply the same model-dependent cutoff.
    void semanticThresholdsDependOnTheModel()
    {
        QFETCH(QString, model);
        QFETCH(double, cosine);
        QFETCH(bool, hit);
        for (bool cached : {true, false}) {
            KnowledgeDatabase db(m_dir->filePath(cached ? "cached" : "uncached"));
            db.setVectorCacheEnabled(cached);
            const KnowledgeDocument doc = document("doc.md");
            db.replaceChunks({chunk(doc, 0, "passage", atCosine(cosine), model)}, doc);
            QCOMPARE(db.retrieve({"", "", ""}, QList<float>{1, 0}, model, 5).size(), hit ? 1 : 0);
        }
    }

    // The stored vector has length 2 and model "m". A query of length 3 with model "m", or of
    // length 2 with model "n", must not be scored against it, so each result has no similarity.
    // Both words still match, so lexical coverage is 1.0 and the passage is found.
    void vectorsOfAnotherModelOrLengthAreNeverCompared()
    {
        KnowledgeDatabase db(folder());
        const KnowledgeDocument doc = document("doc.md");
        db.replaceChunks({chunk(doc, 0, "harbour schedule", {1, 0})}, doc);
        for (const auto& [vector, model] : {std::pair{QList<float>{1, 0, 0}, QString("m")}, std::pair{QList<float>{1, 0}, QString("n")}}) {
            const QList<RetrievedSource> found = db.retrieve({"", "", "harbour schedule"}, vector, model, 5);
            QCOMPARE(found.size(), 1);
            QVERIFY(!found[0].semanticSimilarity);
            QCOMPARE(found[0].lexicalCoverage, 1.0);
        }
    }

    // Thirty passages have similarities from 0.99 down to 0.70, one per step of 0.01, so index 26
    // has 0.73. Only the top 24, down to 0.76, are ranked on the vector side. The "lighthouse
    // keeper" passage at 0.73 and the one at 0.1 come in only as keyword hits, yet keep their
    // similarity. Asking for 50 results gives 12 and asking for 0 gives 1, so retrieve holds the
    // count within those bounds.
    void onlyTheTwentyFourMostSimilarEnterFusion()
    {
        KnowledgeDatabase db(folder());
        const KnowledgeDocument doc = document("doc.md");
        QList<SourceChunk> chunks;
        for (int i = 0; i < 30; ++i)
            chunks.append(chunk(doc, i, i == 26 ? "lighthouse keeper" : QString("filler %1").arg(i), atCosine(0.99 - i * 0.01)));
        // A keyword-only hit below the threshold still carries its similarity.
        chunks.append(chunk(doc, 30, "lighthouse keeper lamp", atCosine(0.1)));
        db.replaceChunks(chunks, doc);
        // The same checks run with the cache on and off on one database, so switching must not
        // change the ranking.
        for (bool cached : {true, false}) {
            db.setVectorCacheEnabled(cached);
            const QList<RetrievedSource> found = db.retrieve({"", "", "lighthouse keeper"}, QList<float>{1, 0}, "m", 50);
            QCOMPARE(found.size(), 12);
            const auto byText = [&](const QString& text) {
                return *std::find_if(found.cbegin(), found.cend(), [&](const RetrievedSource& s) { return s.chunk.text == text; });
            };
            // Rank 27 by similarity: in the keyword list only (1/61 or 1/62), not in the vector list.
            const RetrievedSource ranked27 = byText("lighthouse keeper");
            // Two passages hold both query words, and this one's keyword rank decides which of the
            // two values it gets.
            QVERIFY(ranked27.score == 1.0 / 61 || ranked27.score == 1.0 / 62);
            QVERIFY(std::abs(*ranked27.semanticSimilarity - 0.73) < 1e-6);
            const RetrievedSource below = byText("lighthouse keeper lamp");
            QVERIFY(std::abs(*below.semanticSimilarity - 0.1) < 1e-6);
            QCOMPARE(found[0].score, 1.0 / 61); // the most similar passage, or the best keyword hit
            // Empty text with a vector and a requested count of 0 still returns one passage.
            QCOMPARE(db.retrieve({"", "", ""}, QList<float>{1, 0}, "m", 0).size(), 1);
        }
    }

    // Fills one database with seven documents of random vectors and random two-word texts,
    // including one of another model, one of length 12, and one of 4200 passages. It compares 14
    // queries against a second connection with the cache off, after the initial fill, after
    // deletions, after a re-index, after a raw delete from another connection, and after deleting
    // most rows. Results must be equal, in order and score, at every stage.
    void cachedSearchGivesExactlyTheUncachedResults()
    {
        KnowledgeDatabase cached(folder());
        auto* random = QRandomGenerator::global();
        const QStringList words{"river", "bridge", "harbour", "tower", "market", "garden", "station", "museum"};
        const auto randomVector = [&](int dimension) {
            QList<float> v;
            for (int i = 0; i < dimension; ++i)
                v.append(float(random->bounded(2.0) - 0.6));
            return v;
        };
        QList<KnowledgeDocument> docs;
        for (int d = 0; d < 7; ++d) {
            const KnowledgeDocument doc = document(QString("doc%1").arg(d), d);
            QList<SourceChunk> chunks;
            const QString model = d == 5 ? "other" : "m";
            const int dimension = d == 4 ? 12 : 24;
            // The last document makes the main group large enough to be scanned on several threads.
            const int count = d == 6 ? 4200 : 60;
            for (int i = 0; i < count; ++i) {
                QString text = words[random->bounded(words.size())] + ' ' + words[random->bounded(words.size())];
                chunks.append(chunk(doc, i, text, randomVector(dimension), model));
            }
            // Two passages with equal vectors get equal similarity, so their relative order tests
            // the tie-breaking of both paths.
            chunks[3].vector = chunks[2].vector; // equal similarities keep table order
            cached.replaceChunks(chunks, doc);
            docs.append(doc);
        }

        const auto compare = [&](const char* stage) {
            // A fresh connection per stage reads the file as it is now, with no cache carried over
            // from earlier stages.
            KnowledgeDatabase plain(folder());
            plain.setVectorCacheEnabled(false);
            for (int q = 0; q < 14; ++q) {
                // The text always pairs two of the eight words, and every stored passage is built
                // from the same words, so each query has keyword hits.
                const RetrievalQuery query{"", "", words[q % words.size()] + " " + words[(q * 3) % words.size()]};
                // Every fifth query has length 12 and every seventh uses "other", so only some of
                // the stored vectors can be compared with any one query.
                const QList<float> vector = randomVector(q % 5 == 0 ? 12 : 24);
                const QString model = q % 7 == 0 ? "other" : "m";
                const QList<RetrievedSource> fast = cached.retrieve(query, vector, model, 12);
                QVERIFY2(fast == plain.retrieve(query, vector, model, 12), stage);
                // Non-empty results make sure the equality is not trivially met by two empty
                // lists.
                QVERIFY2(!fast.isEmpty(), stage);
            }
        };
        compare("initial");
        cached.deleteDocument(docs[1].id);
        cached.deleteDocument(docs[2].id);
        compare("after deletions");
        KnowledgeDocument redone = docs[0];
        redone.chunkCount = 1;
        cached.replaceChunks({chunk(redone, 0, "river tower", randomVector(24))}, redone);
        compare("after a re-index");
        {
            // Another connection's change is seen even though our own writes did not make it.
            RawConnection raw(databasePath());
            // This delete bypasses the cached connection, so the cache has to notice the change on
            // its own to keep matching.
            QVERIFY(raw.exec(QByteArray("DELETE FROM chunks WHERE document_id='") + docs[3].id.toUtf8() + "'"));
        }
        compare("after another connection's write");
        cached.deleteDocument(docs[6].id); // most rows become gaps: the cache compacts
        compare("after compaction");
    }

    // Three documents of 50 passages each are written and closed. The cache is then filled in
    // slices while documents are deleted, re-indexed and added between slices, and results are
    // compared with a cache-less connection. A second database filled by only a short slice must
    // answer queries exactly as well.
    void partlyFilledCacheFollowsWrites()
    {
        auto* random = QRandomGenerator::global();
        const auto randomVector = [&] {
            QList<float> v;
            // Eight components in [-0.5, 1.5), used for stored and query vectors alike.
            for (int i = 0; i < 8; ++i)
                v.append(float(random->bounded(2.0) - 0.5));
            return v;
        };
        QList<KnowledgeDocument> docs;
        {
            // Scoped so the writer's connection closes before the cached readers open.
            KnowledgeDatabase writer(folder());
            for (int d = 0; d < 3; ++d) {
                docs.append(document(QString("doc%1").arg(d)));
                QList<SourceChunk> chunks;
                for (int i = 0; i < 50; ++i)
                    chunks.append(chunk(docs[d], i, QString("tower river %1").arg(i), randomVector()));
                writer.replaceChunks(chunks, docs[d]);
            }
        }
        // Eight random query vectors with the text "tower", which is in every passage, checked
        // against a fresh cache-less connection.
        const auto matches = [&](KnowledgeDatabase& db, const char* stage) {
            KnowledgeDatabase plain(folder());
            plain.setVectorCacheEnabled(false);
            for (int q = 0; q < 8; ++q) {
                const QList<float> vector = randomVector();
                QVERIFY2(db.retrieve({"", "", "tower"}, vector, "m", 12) == plain.retrieve({"", "", "tower"}, vector, "m", 12), stage);
            }
        };

        KnowledgeDatabase db(folder());
        // A slice of 60 covers the first document's 50 rows and 10 of the second's.
        QVERIFY(db.warmVectorCache(60)); // the first document and part of the second
        db.deleteDocument(docs[0].id);   // rows already read
        KnowledgeDocument redone = docs[2];
        // The re-indexed document's rows are replaced before any were read into the cache.
        db.replaceChunks({chunk(redone, 0, "tower anew", randomVector())}, redone); // rows not read yet
        const KnowledgeDocument added = document("added");
        db.replaceChunks({chunk(added, 0, "tower added", randomVector()), chunk(added, 1, "river", randomVector())}, added);
        QVERIFY(db.warmVectorCache(40));
        // The second slice of 40 returns false: the fill is over by then.
        QVERIFY(!db.warmVectorCache(40));
        matches(db, "filled in slices");

        KnowledgeDatabase interrupted(folder());
        // Only 10 rows are read before querying, so the first retrieve has to complete the cache
        // itself before it can match.
        QVERIFY(interrupted.warmVectorCache(10));
        matches(interrupted, "a question finishes the filling");
    }
};

// No window is needed, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(KnowledgeDatabaseTest)
#include "tst_knowledgedatabase.moc"
