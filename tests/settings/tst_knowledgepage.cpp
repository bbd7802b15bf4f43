// The Knowledge page and its import zone: drops are validated as a whole before anything is
// imported, the page imports nothing while the embedding is unverified, the batch bar and the
// document rows follow the coordinator, and a stored copy is only ever revealed.
#include "settings/FakeServicesHost.h"

#include "core/SetAsideNotice.h"

#include "settings/KnowledgeDocumentList.h"
#include "settings/KnowledgeDocumentModel.h"
#include "settings/KnowledgeImportZone.h"
#include "settings/KnowledgePage.h"
#include "settings/ServicesRules.h"
#include "ui/AppStyle.h"
#include "ui/CredentialStatus.h"
#include "ui/MotionPreference.h"
#include "ui/Theme.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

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

QAbstractItemModel* documentsOf(const KnowledgePage& page) { return page.documentList()->model(); }

QStringList column(const KnowledgePage& page, int role)
{
    QStringList out;
    QAbstractItemModel* model = documentsOf(page);
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 0).data(role).toString();
    return out;
}

// Clicks an action of a row where the list draws it.
void click(KnowledgePage& page, int row, KnowledgeDocumentList::Action action)
{
    KnowledgeDocumentList* list = page.documentList();
    const QRect place = list->actionRect(row, action);
    QVERIFY(!place.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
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
        QCOMPARE(column(page, KnowledgeDocumentModel::StatusRole),
                 (QStringList{QStringLiteral("Building index…"), QStringLiteral("Index established")}));
        // The spinner turns beside the document being indexed, and no action can be pressed.
        KnowledgeDocumentList* list = page.documentList();
        QVERIFY(list->spinner()->isVisible());
        QVERIFY(list->visualRect(documentsOf(page)->index(0, 0)).contains(list->spinner()->geometry()));
        QVERIFY(!list->actionsEnabled());
        click(page, 0, KnowledgeDocumentDelegate::remove);
        QVERIFY(host.deleted.isEmpty());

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
        QVERIFY(!list->spinner()->isVisible());
        QVERIFY(list->actionsEnabled());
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

    // Where stored copies were set aside, and why others could not be, shows on the page, in
    // the interface language with every path as it is, also while the service is unverified
    // (the content is greyed out then, this is not). The page reports it shown only once it
    // is on screen.
    void setAsideNoticeShowsAndIsReportedOnlyOnScreen()
    {
        const QString originals = QStringLiteral("/home/张伟/.local/share/Cuewright/knowledge/originals");
        const QString first = originals + QStringLiteral("/Set aside 2026-01-02 03.04.05");
        const QString second = first + QStringLiteral(" (2)");
        const QString record = QStringLiteral("/home/张伟/.local/share/Cuewright/knowledge/set-aside.json");
        FakeServicesHost host;
        host.notices = {SetAsideNotice::text(first), SetAsideNotice::text(second),
                        SetAsideNotice::keptInPlaceText(record, FileReason::isAFolder)};
        auto* page = new KnowledgePage(host);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page);
        host.change([](auto&) {});
        QCOMPARE(host.noticesShown, 0);

        window.show();
        auto* notice = page->findChild<QLabel*>(QStringLiteral("knowledge-set-aside"));
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QVERIFY(notice->isEnabled());
        QCOMPARE(notice->text(), host.notices.join(QLatin1Char('\n')));
        QCOMPARE(host.noticesShown, 1);
        host.change([](auto&) {});
        QCOMPARE(host.noticesShown, 1);

        host.change([](auto& h) { h.value.language = AppLanguage::traditionalChinese; });
        const QStringList lines = notice->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].endsWith(first + QStringLiteral("」中；請重新導入以便檢索。")), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(second), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("知識庫數據庫中已不再列出的文檔，其副本仍留在原來的存儲位置：由於無法寫入「")
                                     + record + QStringLiteral("」（是文件夾）")),
                 qPrintable(lines[2]));

        host.change([](auto& h) { h.notices.clear(); });
        QVERIFY(!notice->isVisible());
        QCOMPARE(host.noticesShown, 1);
    }

    // Unverified, the content is the page drawn in grey at 0.45 over the window's white: a
    // text of grey g shows as 255 - 0.45 * (255 - g) (the headline's near-black as about 153),
    // under a light or a dark desktop alike, since Settings keeps its own light look.
    void greyedContentIsTheFadedPage_data()
    {
        QTest::addColumn<bool>("darkDesktop");
        QTest::newRow("light desktop") << false;
        QTest::newRow("dark desktop") << true;
    }
    void greyedContentIsTheFadedPage()
    {
        QFETCH(bool, darkDesktop);
        const QPalette desktop = QApplication::palette();
        QApplication::setPalette(darkDesktop ? Theme::darkDesktopPalette() : Theme::lightDesktopPalette());
        const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
        FakeServicesHost host;
        // Built under the desktop's palette, as the window builds its pages, then placed in the
        // settings window's own light look.
        auto* page = new KnowledgePage(host);
        QWidget window;
        AppStyle::setFixedPalette(&window, Theme::lightPalette(Qt::white));
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(page);
        window.resize(640, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("knowledge-content"))->isEnabled());
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const auto darkest = [&](const QString& start) {
            const QList<QLabel*> labels = page->findChildren<QLabel*>();
            const auto found = std::find_if(labels.begin(), labels.end(),
                                            [&](QLabel* label) { return label->text().startsWith(start); });
            if (found == labels.end())
                return -1;
            const QRect place((*found)->mapTo(&window, QPoint(0, 0)), (*found)->size());
            int least = 255;
            for (int y = place.top(); y <= place.bottom(); ++y)
                for (int x = place.left(); x <= place.right(); ++x)
                    least = std::min(least, qGray(shot.pixel(x, y)));
            return least;
        };
        const auto faded = [](const QColor& colour) { return qRound(255 - 0.45 * (255 - qGray(colour.rgb()))); };
        const int title = darkest(QStringLiteral("Local knowledge base"));
        QVERIFY2(std::abs(title - faded(Theme::textPrimary(false))) <= 4, qPrintable(QString::number(title)));
        QVERIFY(std::abs(title - 153) <= 4);
        const int caption = darkest(QStringLiteral("PDF, Markdown"));
        QVERIFY2(caption >= faded(Theme::textSecondary(false)) - 4 && caption <= faded(Theme::textSecondary(false)) + 12,
                 qPrintable(QString::number(caption)));
    }

    // The chooser opens in the folder documents were last chosen from, else in the home
    // folder, never in the folder the program was started from.
    void chooserOpensInTheLastFolderUsed()
    {
        const auto canonical = [](const QString& path) { return QFileInfo(path).canonicalFilePath(); };
        FakeServicesHost host;
        verified(host);
        KnowledgePage page(host);
        page.show();
        QVERIFY(canonical(QDir::currentPath()) != canonical(QDir::homePath()));

        page.selectDocuments();
        QFileDialog* chooser = page.openChooser();
        QVERIFY(chooser);
        QCOMPARE(canonical(chooser->directory().absolutePath()), canonical(QDir::homePath()));
        QTemporaryDir documents;
        chooser->selectFile(touch(documents, QStringLiteral("notes.md")));
        QMetaObject::invokeMethod(chooser, "accept");
        QCOMPARE(host.imports.size(), 1);
        QCOMPARE(canonical(host.folderKept), canonical(documents.path()));
        QTRY_VERIFY(!page.openChooser());

        page.selectDocuments();
        QVERIFY(page.openChooser());
        QCOMPARE(canonical(page.openChooser()->directory().absolutePath()), canonical(documents.path()));
        // Cancelling keeps the folder kept.
        QMetaObject::invokeMethod(page.openChooser(), "reject");
        QCOMPARE(canonical(host.folderKept), canonical(documents.path()));
        QTRY_VERIFY(!page.openChooser());

        // A kept folder that has gone since: the home folder again.
        host.folderKept = documents.path() + QStringLiteral("/gone");
        page.selectDocuments();
        QVERIFY(page.openChooser());
        QCOMPARE(canonical(page.openChooser()->directory().absolutePath()), canonical(QDir::homePath()));
        QMetaObject::invokeMethod(page.openChooser(), "reject");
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

        // A document's row: its status, its passages and model, its error in its own line.
        QCOMPARE(column(page, KnowledgeDocumentModel::StatusRole),
                 (QStringList{QStringLiteral("Index established"), QStringLiteral("Failed")}));
        QCOMPARE(column(page, KnowledgeDocumentModel::ChunksRole).first(), QStringLiteral("12 chunks · text-embedding-3-small"));
        QCOMPARE(column(page, KnowledgeDocumentModel::ErrorRole), (QStringList{QString(), QStringLiteral("The PDF has no text layer.")}));
        KnowledgeDocumentList* list = page.documentList();
        QVERIFY(list->visualRect(documentsOf(page)->index(1, 0)).height()
                > list->visualRect(documentsOf(page)->index(0, 0)).height());

        // "Show local copy" asks for the file manager with the stored copy; nothing opens it.
        click(page, 0, KnowledgeDocumentDelegate::reveal);
        QCOMPARE(host.revealed, QStringList{QStringLiteral("/data/knowledge/A.pdf")});
        click(page, 1, KnowledgeDocumentDelegate::reindex);
        QCOMPARE(host.reindexed, QStringList{QStringLiteral("B")});

        // Delete asks nothing.
        click(page, 0, KnowledgeDocumentDelegate::remove);
        QCOMPARE(host.deleted, QStringList{QStringLiteral("A")});
        QTRY_COMPARE(documentsOf(page)->rowCount(), 1);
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

    // The evidence stepper's title names the passages as its caption does, punctuated as the
    // interface language writes.
    void evidenceTitleInEachLanguage_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("captionStart");
        QTest::newRow("english") << AppLanguage::english << QStringLiteral("Evidence chunks: 5")
                                 << QStringLiteral("More evidence chunks");
        QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QStringLiteral("证据片段：5")
                                    << QStringLiteral("证据片段越多");
        QTest::newRow("traditional") << AppLanguage::traditionalChinese << QStringLiteral("證據片段：5")
                                     << QStringLiteral("證據片段越多");
    }

    void evidenceTitleInEachLanguage()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, title);
        QFETCH(QString, captionStart);
        FakeServicesHost host;
        verified(host);
        host.value.language = language;
        host.value.retrievalCount = 5;
        KnowledgePage page(host);
        page.show();
        auto* shown = page.findChild<QLabel*>(QStringLiteral("knowledge-evidence-title"));
        QVERIFY(shown);
        QCOMPARE(shown->text(), title);
        bool captioned = false;
        for (QLabel* label : page.findChildren<QLabel*>())
            captioned = captioned || (label->isVisible() && label->text().startsWith(captionStart));
        QVERIFY(captioned);
    }

    // A row changes only with its document: a settings change elsewhere and an indexing
    // progress report change no row, the batch starting or ending only the row of the document
    // it indexes (every action is disabled meanwhile, without a row changing), a document's own
    // change only its row. Only changed rows are measured again. A hidden page does nothing
    // until it is shown again.
    void rowsChangeOnlyWithTheirDocuments()
    {
        FakeServicesHost host;
        verified(host);
        const QString model = host.value.embeddingModel;
        host.documents = {document(QStringLiteral("A"), model), document(QStringLiteral("B"), model),
                          document(QStringLiteral("C"), model)};
        KnowledgePage page(host);
        // Tall enough that the page never needs its scroll bar, which would narrow every row.
        page.resize(640, 1600);
        // The documents shown first come as one run of rows, not a row at a time.
        QAbstractItemModel* rows = documentsOf(page);
        QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy firstRun(rows, &QAbstractItemModel::rowsInserted);
        page.show();
        QCoreApplication::processEvents(); // the first layout
        QCOMPARE(firstRun.count(), 1);
        QCOMPARE(firstRun.at(0).at(2).toInt(), 2);
        KnowledgeDocumentList* list = page.documentList();
        QStringList touched;
        const auto note = [&](const QModelIndex& first, const QModelIndex& last) {
            for (int row = first.row(); row <= last.row(); ++row)
                touched << rows->index(row, 0).data(KnowledgeDocumentModel::IdRole).toString();
        };
        connect(rows, &QAbstractItemModel::dataChanged, &page, note);
        connect(rows, &QAbstractItemModel::rowsInserted, &page,
                [&](const QModelIndex&, int first, int last) { note(rows->index(first, 0), rows->index(last, 0)); });
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        struct Case {
            const char* what;
            std::function<void()> change;
            QStringList changed;
            int shown;
            bool actions;
        };
        const QList<Case> cases{
            {"unrelated setting", [&] { host.updateSettings([](AppSettings& s) { s.transcriptFontSize = 17; }); }, {}, 3, true},
            {"indexing starts on B",
             [&] {
                 host.change([](FakeServicesHost& h) {
                     h.indexing = true;
                     h.currentDocument = QStringLiteral("B");
                 });
             },
             {"B"}, 3, false},
            {"progress report",
             [&] {
                 host.change([](FakeServicesHost& h) { h.progress = 0.4; });
                 host.change([](FakeServicesHost& h) { h.completed = 1; });
             },
             {}, 3, false},
            {"indexing ends",
             [&] {
                 host.change([](FakeServicesHost& h) {
                     h.indexing = false;
                     h.currentDocument.reset();
                 });
             },
             {"B"}, 3, true},
            {"C fails", [&] { host.change([](FakeServicesHost& h) { h.documents[2].status = KnowledgeDocument::failed; }); },
             {"C"}, 3, true},
            {"D arrives", [&] { host.change([&](FakeServicesHost& h) { h.documents.append(document(QStringLiteral("D"), model)); }); },
             {"D"}, 4, true},
            {"A is deleted", [&] { host.change([](FakeServicesHost& h) { h.documents.removeFirst(); }); }, {}, 3, true},
        };
        for (const Case& c : cases) {
            touched.clear();
            const quint64 measured = list->measureCount();
            c.change();
            QCoreApplication::processEvents();
            QVERIFY2(rows->rowCount() == c.shown, c.what);
            QVERIFY2(touched == c.changed, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), touched.join(u','))));
            // A changed row is measured at the width it shows at, and at the one the page's
            // layout tries; no other row is.
            const quint64 count = list->measureCount() - measured;
            QVERIFY2(count == quint64(2 * c.changed.size()),
                     qPrintable(QStringLiteral("%1: %2 measured").arg(QLatin1String(c.what)).arg(count)));
            QVERIFY2(list->actionsEnabled() == c.actions, c.what);
        }
        QCOMPARE(resets.count(), 0);
        // The order on screen follows the documents, also when it changes.
        QCOMPARE(column(page, KnowledgeDocumentModel::IdRole), (QStringList{"B", "C", "D"}));
        host.change([](FakeServicesHost& h) { std::reverse(h.documents.begin(), h.documents.end()); });
        QCOMPARE(column(page, KnowledgeDocumentModel::IdRole), (QStringList{"D", "C", "B"}));
        QCoreApplication::processEvents();
        for (int row = 1; row < rows->rowCount(); ++row)
            QVERIFY(list->visualRect(rows->index(row, 0)).top() == list->visualRect(rows->index(row - 1, 0)).bottom() + 1);

        // Hidden, the page only notes that it is behind; it catches up when shown.
        page.hide();
        host.change([&](FakeServicesHost& h) { h.documents.append(document(QStringLiteral("E"), model)); });
        QVERIFY(page.isStale());
        QCOMPARE(rows->rowCount(), 3);
        page.show();
        QVERIFY(!page.isStale());
        QCOMPARE(rows->rowCount(), 4);
    }

    // The actions of the rows are reached with Tab as buttons would be, pressed with Space,
    // and the page scrolls to show the one that has the focus.
    void documentActionsWorkFromTheKeyboard()
    {
        FakeServicesHost host;
        verified(host);
        for (int i = 0; i < 12; ++i)
            host.documents.append(document(QStringLiteral("D%1").arg(i), host.value.embeddingModel));
        KnowledgePage page(host);
        page.resize(520, 420);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        KnowledgeDocumentList* list = page.documentList();
        // From the evidence stepper, the widget before the list that takes the focus.
        auto* evidence = page.findChild<QSpinBox*>(QStringLiteral("knowledge-evidence"));
        evidence->setFocus(Qt::OtherFocusReason);
        int tabs = 0;
        while (!list->hasFocus() && tabs++ < 20)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(host.reindexed, QStringList{QStringLiteral("D0")});
        QTest::keyClick(list, Qt::Key_Tab);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(host.revealed, QStringList{QStringLiteral("/data/knowledge/D0.pdf")});
        // Down to the same action eleven rows below, far out of the page's view at first.
        auto* area = page.findChild<QScrollArea*>();
        for (int i = 0; i < 11; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(host.revealed.size(), 2);
        QCOMPARE(host.revealed.last(), QStringLiteral("/data/knowledge/D11.pdf"));
        const QRect shown = list->actionRect(11, KnowledgeDocumentDelegate::reveal);
        const QPoint top = list->viewport()->mapTo(area->viewport(), shown.topLeft());
        QVERIFY(top.y() >= 0 && top.y() + shown.height() <= area->viewport()->height());
        // Past the last action the focus leaves the list.
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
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

    // The bar moves only where the user watched it: the page's first showing (whose refresh
    // comes before its first paint) and a showing after a hide start at the value; a change
    // on a bar already drawn moves.
    void theBarMovesOnlyWhereItWasDrawn()
    {
        MotionPreference::shared().setOverride(false);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* view = new IndexingProgressView(0, QStringLiteral("Documents completed: 0 / 4"));
        column->addWidget(view);
        window.show();
        view->setProgress(0.5);
        QCOMPARE(view->bar()->value(), 500);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(view->visibleRegion().boundingRect().isValid());
        QCoreApplication::processEvents();

        view->setProgress(0.75);
        QVERIFY(view->bar()->value() < 750);
        QTRY_COMPARE(view->bar()->value(), 750);

        window.hide();
        window.show();
        view->setProgress(1.0);
        QCOMPARE(view->bar()->value(), 1000);
        MotionPreference::shared().setOverride(std::nullopt);
    }
};

QTEST_MAIN(KnowledgePageTest)
#include "tst_knowledgepage.moc"
