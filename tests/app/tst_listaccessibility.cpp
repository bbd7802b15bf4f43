// What a screen reader finds in the program's painted lists (the history's sessions and a
// session's timeline, the overlay's transcript, the Knowledge page's documents): each is a list
// named as the window calls it, with one row per item, each row named by the text it shows
// where it is drawn, and the session list tells which row the keyboard is on.
#include "history/HistoryBrowser.h"
#include "history/HistoryFixtures.h"
#include "history/HistoryTimeline.h"
#include "history/HistoryTimelineModel.h"
#include "knowledge/KnowledgeDocument.h"
#include "overlay/TranscriptList.h"
#include "overlay/TranscriptListModel.h"
#include "settings/KnowledgeDocumentList.h"
#include "settings/KnowledgeDocumentModel.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

TranscriptFragment fragment(const QString& id, Speaker speaker, const QString& text, qint64 startMS)
{
    return TranscriptFragment{id, speaker, text, startMS, startMS + 1000, QDateTime::currentDateTimeUtc()};
}

KnowledgeDocument document(const QString& name, const QString& status, std::optional<QString> error = std::nullopt)
{
    KnowledgeDocument out;
    out.id = name;
    out.name = name;
    out.localPath = QStringLiteral("/data/knowledge/") + name;
    out.status = status;
    out.chunkCount = 12;
    out.embeddingModel = QStringLiteral("text-embedding-3-small");
    out.error = std::move(error);
    return out;
}

} // namespace

class ListAccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;

private Q_SLOTS:
    void initTestCase() { m_home = std::make_unique<TempHome>(); }

    void everyListIsAListOfRowsNamedByTheirText()
    {
        // The history window: the session list and the newest session's timeline.
        const QString folder = m_home->dataHome() + QStringLiteral("/sessions");
        writeSessions(folder, fixtureSessions());
        SessionStore store(folder);
        loaded(store);
        HistoryBrowser browser(&store, AppLanguage::english, nullptr, nullptr, QStringList{});
        browser.resize(720, 460);
        browser.show();
        QElapsedTimer waited;
        waited.start();
        while ((browser.isSearching() || browser.isLoadingRecord() || !browser.timeline()) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QVERIFY(browser.timeline());
        const auto* timelineModel = qobject_cast<const HistoryTimelineModel*>(browser.timeline()->model());
        const auto timeOf = [&](int row) { return timelineModel->rules().time(*timelineModel->event(row)); };

        // The overlay's transcript: two lines and the other side's words as they come.
        TranscriptStore transcript;
        TranscriptTranslationStore translation;
        TranscriptListModel transcriptModel(transcript, translation);
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("Walk me through the design."), 0));
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("It starts with the ledger."), 9000));
        transcript.setPartialThem(QStringLiteral("and the cache"));
        transcriptModel.syncLines();
        transcriptModel.syncPartials();
        QWidget pane;
        auto* paneLayout = new QVBoxLayout(&pane);
        auto* transcriptList = new TranscriptList(&pane);
        transcriptList->setAccessibleName(QStringLiteral("Transcript"));
        transcriptList->setModel(&transcriptModel);
        paneLayout->addWidget(transcriptList);
        pane.resize(360, 200);
        pane.show();

        // The Knowledge page's documents.
        KnowledgeDocumentModel documents;
        documents.setDocuments({document(QStringLiteral("A.pdf"), KnowledgeDocument::ready),
                                document(QStringLiteral("B.pdf"), KnowledgeDocument::failed,
                                         QStringLiteral("The PDF has no text layer."))},
                               std::nullopt, AppLanguage::english);
        QWidget page;
        auto* pageLayout = new QVBoxLayout(&page);
        auto* documentList = new KnowledgeDocumentList(&page);
        documentList->setAccessibleName(QStringLiteral("Documents"));
        documentList->setModel(&documents);
        pageLayout->addWidget(documentList);
        page.resize(520, 400);
        page.show();
        QCoreApplication::processEvents();

        struct Case {
            const char* what;
            QAbstractItemView* list;
            QString name;
            QStringList rows;
        };
        const QList<Case> cases{
            {"session list", browser.list(), QStringLiteral("Sessions"),
             {QStringLiteral("Today"), QStringLiteral("Cache sharding interview"), QStringLiteral("Yesterday"),
              QStringLiteral("Tell me about the budget review."), QStringLiteral("Earlier"),
              QStringLiteral("Why this method?"),
              QStringLiteral("An old transcript without answers.")}},
            {"timeline", browser.timeline(), QStringLiteral("Cache sharding interview"),
             {QStringLiteral("Remote speech, %1: How would you shard the cache layer?").arg(timeOf(0)),
              QStringLiteral("Recognized question, %1: How would you shard the cache layer?").arg(timeOf(1)),
              QStringLiteral("AI answer, %1: Shard by tenant [S1].\nEvidence & notes\nThe handbook covers rebalancing [S2] [S3].")
                  .arg(timeOf(2)),
              QStringLiteral("Your speech, %1: By tenant, with consistent hashing.").arg(timeOf(3))}},
            {"transcript", transcriptList, QStringLiteral("Transcript"),
             {QStringLiteral("Them: Walk me through the design."), QStringLiteral("You: It starts with the ledger."),
              QStringLiteral("Them: and the cache")}},
            {"knowledge documents", documentList, QStringLiteral("Documents"),
             {QStringLiteral("A.pdf, Index established, 12 chunks · text-embedding-3-small"),
              QStringLiteral("B.pdf, Failed, 12 chunks · text-embedding-3-small, The PDF has no text layer.")}},
        };
        for (const Case& c : cases) {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.list);
            QVERIFY2(list, c.what);
            QVERIFY2(list->role() == QAccessible::List, qPrintable(QStringLiteral("%1: role %2").arg(QLatin1String(c.what)).arg(list->role())));
            QVERIFY2(list->text(QAccessible::Name) == c.name, qPrintable(QLatin1String(c.what) + QStringLiteral(": ") + list->text(QAccessible::Name)));
            QVERIFY2(list->childCount() == c.rows.size(), qPrintable(QStringLiteral("%1: %2 rows").arg(QLatin1String(c.what)).arg(list->childCount())));
            for (int row = 0; row < c.rows.size(); ++row) {
                QAccessibleInterface* item = list->child(row);
                QVERIFY2(item, c.what);
                QVERIFY2(item->text(QAccessible::Name) == c.rows[row],
                         qPrintable(QStringLiteral("%1, row %2: %3").arg(QLatin1String(c.what)).arg(row).arg(item->text(QAccessible::Name))));
                // Where the row is drawn.
                QVERIFY2(item->rect() == QRect(c.list->viewport()->mapToGlobal(c.list->visualRect(c.list->model()->index(row, 0)).topLeft()),
                                              c.list->visualRect(c.list->model()->index(row, 0)).size()),
                         c.what);
            }
        }

        // The row the keyboard is on, passing over the headings, is the focused and selected one.
        browser.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&browser));
        browser.list()->setFocus(Qt::TabFocusReason);
        QAccessibleInterface* sessions = QAccessible::queryAccessibleInterface(browser.list());
        QVERIFY(sessions->child(1)->state().focused && sessions->child(1)->state().selected);
        QTest::keyClick(browser.list(), Qt::Key_Down);
        QTest::keyClick(browser.list(), Qt::Key_Down);
        for (int row = 0; row < sessions->childCount(); ++row) {
            const QAccessible::State state = sessions->child(row)->state();
            QVERIFY2(bool(state.focused) == (row == 5) && bool(state.selected) == (row == 5), qPrintable(QString::number(row)));
        }
    }
};

QTEST_MAIN(ListAccessibilityTest)
#include "tst_listaccessibility.moc"
