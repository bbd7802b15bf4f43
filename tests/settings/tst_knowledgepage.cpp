// The Knowledge page and its import zone: drops are validated as a whole before anything is
// imported, the page imports nothing while the embedding is unverified, the batch bar and the
// document rows follow the coordinator, and a stored copy is only ever revealed.
#include "settings/FakeServicesHost.h"

#include "settings/KnowledgeImportZone.h"
#include "settings/KnowledgePage.h"
#include "settings/ServicesRules.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace cw;
using cw::testing::FakeServicesHost;

namespace {

KnowledgeDocument document(const QString& id, const QString& model, const QString& status = KnowledgeDocument::ready)
{
    KnowledgeDocument value;
    value.id = id;
    value.name = id + QStringLiteral(".pdf");
    value.localPath = QStringLiteral("/data/knowledge/") + id + QStringLiteral(".pdf");
    value.status = status;
    value.chunkCount = 12;
    value.embeddingModel = model;
    return value;
}

QString touch(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    return path;
}

// Drags `urls` over the zone and drops them; true when the drop was accepted.
bool dropOn(QWidget* zone, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(zone, &drop);
    return drop.isAccepted();
}

void verified(FakeServicesHost& host)
{
    host.keys[0] = true;
    host.embedding = ServiceVerification::ready();
}

} // namespace

class KnowledgePageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void droppedFolderWithPdfImportsNothing()
    {
        FakeServicesHost host;
        verified(host);
        KnowledgePage page(host);
        page.show();
        QTemporaryDir dir;
        const QString pdf = touch(dir, QStringLiteral("brief.pdf"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("notes")));
        QVERIFY(dropOn(page.importZone(), {QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes")))}));
        QVERIFY(host.imports.isEmpty());
        QCOMPARE(host.knowledge,
                 QStringLiteral("Choose local PDF, Markdown, TXT or DOCX files. Folders and web links are not supported."));
        auto* message = page.findChild<QLabel*>(QStringLiteral("knowledge-message"));
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), host.knowledge);
        QVERIFY(!page.importZone()->isBusy());
        QVERIFY(!page.importZone()->isTargeted());
    }

    void twoValidFilesImportOnceWithProgress()
    {
        FakeServicesHost host;
        verified(host);
        KnowledgePage page(host);
        page.show();
        QTemporaryDir dir;
        const QList<QUrl> files = {QUrl::fromLocalFile(touch(dir, QStringLiteral("a.md"))),
                                   QUrl::fromLocalFile(touch(dir, QStringLiteral("b.DOCX")))};
        QVERIFY(dropOn(page.importZone(), files + QList<QUrl>{files[0]}));
        QCOMPARE(host.imports.size(), 1);
        QCOMPARE(host.imports[0], files);
        QVERIFY(!page.importZone()->isBusy());
        QCOMPARE(page.importZone()->title(), QStringLiteral("Import documents…"));

        // The coordinator indexes them; the batch row follows, then stays with its figures.
        host.change([&](auto& h) {
            h.indexing = true;
            h.batch = 2;
            h.completed = 1;
            h.progress = 0.5;
            h.documents = {document(QStringLiteral("A"), h.value.embeddingModel, KnowledgeDocument::indexing),
                           document(QStringLiteral("B"), h.value.embeddingModel)};
            h.currentDocument = QStringLiteral("A");
        });
        auto* progress = page.findChild<IndexingProgressView*>(QStringLiteral("knowledge-index-progress"));
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->percent(), 50);
        QVERIFY(progress->findChildren<QLabel*>().first()->text().endsWith(QStringLiteral("1 / 2")));
        QVERIFY(page.importZone()->isBusy());
        QCOMPARE(page.importZone()->title(), QStringLiteral("Indexing documents…"));
        QVERIFY(!dropOn(page.importZone(), files));
        QCOMPARE(host.imports.size(), 1);
        QStringList statuses;
        for (QLabel* status : page.findChildren<QLabel*>(QStringLiteral("knowledge-document-status")))
            if (status->isVisibleTo(&page))
                statuses << status->text();
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(statuses[0], QStringLiteral("Building index…"));
        QVERIFY(statuses[1].endsWith(QStringLiteral("Index established")));
        for (QPushButton* button : page.findChildren<QPushButton*>(QStringLiteral("knowledge-delete")))
            QVERIFY(!button->isEnabled() || !button->isVisibleTo(&page));

        host.change([](auto& h) {
            h.indexing = false;
            h.completed = 2;
            h.progress = 1;
            h.succeeded = true;
            h.currentDocument.reset();
        });
        QVERIFY(progress->isVisible());
        QCOMPARE(progress->percent(), 100);
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("knowledge-index-complete"))->isVisible());
    }

    void dragOverTheZone()
    {
        QList<QUrl> imported;
        int chooser = 0;
        KnowledgeImportZone zone(AppLanguage::english, false, [&] { ++chooser; },
                                 [&](const QList<QUrl>& files) { imported += files; }, [](const QString&) {});
        zone.show();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(zone.isTargeted());
        QCOMPARE(zone.title(), QStringLiteral("Release to add to your knowledge base"));
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&zone, &leave);
        QVERIFY(!zone.isTargeted());
        QCOMPARE(zone.title(), QStringLiteral("Import documents…"));
        zone.click();
        QCOMPARE(chooser, 1);

        // While indexing nothing is offered: no drag, no chooser.
        zone.setIndexing(true);
        QDragEnterEvent busy(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&zone, &busy);
        QVERIFY(!busy.isAccepted());
        zone.click();
        QCOMPARE(chooser, 1);
        QVERIFY(imported.isEmpty());
    }

    void unverifiedServiceImportsNothing()
    {
        FakeServicesHost host;
        KnowledgePage page(host);
        page.show();
        QVERIFY(page.findChild<QWidget*>(QStringLiteral("knowledge-unverified"))->isVisible());
        QVERIFY(!page.findChild<QWidget*>(QStringLiteral("knowledge-content"))->isEnabled());
        // Nothing is indexing, so the zone does not say so; it is simply unavailable.
        QVERIFY(!page.importZone()->isBusy());
        QCOMPARE(page.importZone()->title(), QStringLiteral("Import documents…"));
        QVERIFY(!page.importZone()->isEnabled());
        QTemporaryDir dir;
        QVERIFY(!dropOn(page.importZone(), {QUrl::fromLocalFile(touch(dir, QStringLiteral("a.txt")))}));
        page.selectDocuments();
        QVERIFY(!page.openChooser());

        // Verified: the chooser opens; losing the check before confirming imports nothing.
        host.change([](auto& h) { verified(h); });
        page.selectDocuments();
        QFileDialog* chooser = page.openChooser();
        QVERIFY(chooser);
        chooser->selectFile(touch(dir, QStringLiteral("b.txt")));
        host.change([](auto& h) { h.embedding = ServiceVerification::failed(QStringLiteral("HTTP 401")); });
        QMetaObject::invokeMethod(chooser, "accept");
        QVERIFY(host.imports.isEmpty());
    }

    void documentRowsAndStaleWarning()
    {
        FakeServicesHost host;
        verified(host);
        host.documents = {document(QStringLiteral("A"), QStringLiteral("text-embedding-3-small")),
                          document(QStringLiteral("B"), QStringLiteral("text-embedding-3-small"), KnowledgeDocument::failed)};
        host.documents[1].error = QStringLiteral("The PDF has no text layer.");
        KnowledgePage page(host);
        page.show();
        auto* stale = page.findChild<QWidget*>(QStringLiteral("knowledge-stale"));
        QVERIFY(!stale->isVisible());
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("knowledge-empty"))->isVisible());
        // Whether a document was embedded by another model is the host's to say (a mock run
        // embeds with a model of its own whatever the settings name).
        host.change([](auto& h) { h.value.embeddingModel = QStringLiteral("Text-Embedding-3-Small"); });
        QVERIFY(!stale->isVisible());
        host.change([](auto& h) { h.needsReindex = true; });
        QVERIFY(stale->isVisible());
        host.change([](auto& h) { h.indexing = true; });
        QVERIFY(!page.findChild<QPushButton*>(QStringLiteral("knowledge-reindex-all"))->isEnabled());
        host.change([](auto& h) { h.indexing = false; });
        page.findChild<QPushButton*>(QStringLiteral("knowledge-reindex-all"))->click();
        QCOMPARE(host.reindexAllCount, 1);

        // "Show local copy" asks for the file manager with the stored copy; nothing opens it.
        QTRY_COMPARE(page.findChildren<QPushButton*>(QStringLiteral("knowledge-reveal")).size(), 2);
        QList<QPushButton*> reveal = page.findChildren<QPushButton*>(QStringLiteral("knowledge-reveal"));
        reveal.first()->click();
        QCOMPARE(host.revealed, QStringList{QStringLiteral("/data/knowledge/A.pdf")});

        // Delete asks nothing.
        page.findChildren<QPushButton*>(QStringLiteral("knowledge-delete")).first()->click();
        QCOMPARE(host.deleted, QStringList{QStringLiteral("A")});
        QTRY_COMPARE(page.findChildren<QPushButton*>(QStringLiteral("knowledge-delete")).size(), 1);
        host.change([](auto& h) {
            h.documents.clear();
            h.needsReindex = false;
        });
        QVERIFY(page.findChild<QLabel*>(QStringLiteral("knowledge-empty"))->isVisible());
        QVERIFY(!stale->isVisible());

        auto* evidence = page.findChild<QSpinBox*>(QStringLiteral("knowledge-evidence"));
        evidence->setValue(9);
        QCOMPARE(host.settings().retrievalCount, 8);
        evidence->setValue(1);
        QCOMPARE(host.settings().retrievalCount, 3);
    }

    // Rows are kept while what they show stays the same: a settings change elsewhere and an
    // indexing progress report touch none, a document's own change only its row. A hidden
    // page does nothing until it is shown again.
    void rowsChangeOnlyWithTheirDocuments()
    {
        FakeServicesHost host;
        verified(host);
        const QString model = host.value.embeddingModel;
        host.documents = {document(QStringLiteral("A"), model), document(QStringLiteral("B"), model),
                          document(QStringLiteral("C"), model)};
        KnowledgePage page(host);
        page.show();
        const auto rows = [&] {
            QHash<QString, QWidget*> out;
            for (QWidget* row : page.findChildren<QWidget*>(QStringLiteral("knowledge-document")))
                if (!row->isHidden())
                    out.insert(row->property("documentID").toString(), row);
            return out;
        };
        struct Case {
            const char* what;
            std::function<void()> change;
            QStringList rebuilt;
            int shown;
        };
        const QList<Case> cases{
            {"unrelated setting", [&] { host.updateSettings([](AppSettings& s) { s.transcriptFontSize = 17; }); }, {}, 3},
            {"indexing starts on B",
             [&] {
                 host.change([](FakeServicesHost& h) {
                     h.indexing = true;
                     h.currentDocument = QStringLiteral("B");
                 });
             },
             {"A", "B", "C"}, 3}, // every row's buttons are disabled meanwhile
            {"progress report",
             [&] {
                 host.change([](FakeServicesHost& h) { h.progress = 0.4; });
                 host.change([](FakeServicesHost& h) { h.completed = 1; });
             },
             {}, 3},
            {"indexing ends",
             [&] {
                 host.change([](FakeServicesHost& h) {
                     h.indexing = false;
                     h.currentDocument.reset();
                 });
             },
             {"A", "B", "C"}, 3},
            {"C fails", [&] { host.change([](FakeServicesHost& h) { h.documents[2].status = KnowledgeDocument::failed; }); },
             {"C"}, 3},
            {"D arrives", [&] { host.change([&](FakeServicesHost& h) { h.documents.append(document(QStringLiteral("D"), model)); }); },
             {"D"}, 4},
            {"A is deleted", [&] { host.change([](FakeServicesHost& h) { h.documents.removeFirst(); }); }, {}, 3},
        };
        for (const Case& c : cases) {
            QHash<QString, QPointer<QWidget>> before;
            for (auto [id, row] : rows().asKeyValueRange())
                before.insert(id, row);
            c.change();
            const QHash<QString, QWidget*> after = rows();
            QVERIFY2(after.size() == c.shown, c.what);
            for (auto [id, row] : after.asKeyValueRange())
                QVERIFY2((before.value(id).data() == row) != c.rebuilt.contains(id), c.what);
        }
        // The order on screen follows the documents.
        QStringList order;
        QLayout* list = page.findChild<QWidget*>(QStringLiteral("knowledge-documents"))->layout();
        for (int i = 0; i < list->count(); ++i)
            order.append(list->itemAt(i)->widget()->property("documentID").toString());
        QCOMPARE(order, (QStringList{"B", "C", "D"}));

        // Hidden, the page only notes that it is behind; it catches up when shown.
        page.hide();
        host.change([&](FakeServicesHost& h) { h.documents.append(document(QStringLiteral("E"), model)); });
        QVERIFY(page.isStale());
        QCOMPARE(rows().size(), 3);
        page.show();
        QVERIFY(!page.isStale());
        QCOMPARE(rows().size(), 4);
    }

    void progressIsClamped_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("bar");
        QTest::newRow("half") << 0.5 << 50 << 500;
        QTest::newRow("nearly") << 0.999 << 99 << 999;
        QTest::newRow("over") << 1.7 << 100 << 1000;
        QTest::newRow("negative") << -0.2 << 0 << 0;
        QTest::newRow("nan") << std::nan("") << 0 << 0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0 << 0;
    }

    void progressIsClamped()
    {
        QFETCH(double, progress);
        QFETCH(int, percent);
        QFETCH(int, bar);
        IndexingProgressView view(0.3, QStringLiteral("Documents completed: 1 / 3"));
        view.setProgress(progress);
        QCOMPARE(view.percent(), percent);
        QCOMPARE(view.targetValue(), bar);
        QCOMPARE(servicesrules::progressPercent(progress), percent);
    }
};

QTEST_MAIN(KnowledgePageTest)
#include "tst_knowledgepage.moc"
