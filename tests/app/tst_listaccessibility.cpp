// What a screen reader finds in the program's painted lists (the history's sessions and a
// session's timeline, the overlay's transcript, the Knowledge page's documents): each is a list
// named as the window calls it, with one row per item, each row named by the text it shows
// where it is drawn, and the session list tells which row the keyboard is on.
#include "coordinator/AppCoordinator.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryFixtures.h"
#include "history/HistoryTimeline.h"
#include "history/HistoryTimelineModel.h"
#include "knowledge/KnowledgeDocument.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/TranscriptList.h"
#include "settings/FakeServicesHost.h"
#include "settings/KnowledgeDocumentList.h"
#include "settings/KnowledgePage.h"
#include "stores/SessionStore.h"
#include "stores/TranscriptStore.h"
#include "support/Services.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"
#include "core/ServiceVerification.h"
#include "ui/RowInteraction.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLineEdit>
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

// What a screen reader hears: every focus event, with the object it names.
struct Heard {
    QAccessibleInterface* object = nullptr;
    QString name;
    QAccessible::Role role = QAccessible::NoRole;
};
QList<Heard> heard;

void listen(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::Focus)
        return;
    QAccessibleInterface* object = event->accessibleInterface();
    heard.append({object, object ? object->text(QAccessible::Name) : QString(), object ? object->role() : QAccessible::NoRole});
}

// The list and every row and button in it that says it has the focus.
QList<QAccessibleInterface*> focusedIn(QAccessibleInterface* list)
{
    QList<QAccessibleInterface*> out;
    if (list->state().focused)
        out.append(list);
    for (int row = 0; row < list->childCount(); ++row) {
        QAccessibleInterface* item = list->child(row);
        if (item->state().focused)
            out.append(item);
        for (int button = 0; button < item->childCount(); ++button)
            if (item->child(button)->state().focused)
                out.append(item->child(button));
    }
    return out;
}

void activate(QWidget* window)
{
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

// The program's windows with painted lists, built as the program builds them: the history
// window, the overlay's transcript pane (over a coordinator in mock mode) and Settings' Knowledge
// page.
class ListAccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<SessionStore> m_store;
    std::unique_ptr<HistoryBrowser> m_browser;
    std::unique_ptr<AppCoordinator> m_coordinator;
    OverlayLinks m_links;
    std::unique_ptr<OverlayTranscriptPane> m_transcript;
    std::unique_ptr<cw::testing::FakeServicesHost> m_host;
    std::unique_ptr<KnowledgePage> m_knowledge;

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_home = std::make_unique<TempHome>();
        // A screen reader starting up: the desktop's accessibility bus is told to be enabled,
        // and the program's bridge to it wakes up as it does under Orca.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus (run the suite through scripts/test)");
        bus.interface()->startService(QStringLiteral("org.a11y.Bus"));
        QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
        const QDBusMessage enabled = status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                                                 QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
        QVERIFY2(enabled.type() != QDBusMessage::ErrorMessage, qPrintable(enabled.errorMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        // What the bridge would pass on to the bus comes here instead.
        QAccessible::installUpdateHandler(listen);

        const QString folder = m_home->dataHome() + QStringLiteral("/sessions");
        writeSessions(folder, fixtureSessions());
        m_store = std::make_unique<SessionStore>(folder);
        loaded(*m_store);
        m_browser = std::make_unique<HistoryBrowser>(m_store.get(), AppLanguage::english, nullptr, nullptr, QStringList{});
        m_browser->resize(720, 460);
        m_browser->show();
        QElapsedTimer waited;
        waited.start();
        while ((m_browser->isSearching() || m_browser->isLoadingRecord() || !m_browser->timeline()) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QVERIFY(m_browser->timeline());

        // The overlay's transcript: two lines and the other side's words as they come.
        AppCoordinator::Options options;
        options.mock = true;
        m_coordinator = std::make_unique<AppCoordinator>(options);
        cw::test::waitFor(m_coordinator->startupFinished());
        m_coordinator->updateSettings([](AppSettings& settings) { settings.language = AppLanguage::english; });
        m_transcript = std::make_unique<OverlayTranscriptPane>(*m_coordinator, m_links, m_coordinator->settingsDefaults());
        TranscriptStore& transcript = m_coordinator->transcript();
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("Walk me through the design."), 0));
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("It starts with the ledger."), 9000));
        transcript.setPartialThem(QStringLiteral("and the cache"));
        m_transcript->resize(360, 300);
        m_transcript->show();

        // The Knowledge page's documents, with indexing verified.
        m_host = std::make_unique<cw::testing::FakeServicesHost>();
        m_host->keys[0] = true;
        m_host->embedding = ServiceVerification::ready();
        m_host->documents = {document(QStringLiteral("A.pdf"), KnowledgeDocument::ready),
                             document(QStringLiteral("B.pdf"), KnowledgeDocument::failed,
                                      QStringLiteral("The PDF has no text layer."))};
        m_knowledge = std::make_unique<KnowledgePage>(*m_host);
        m_knowledge->resize(620, 900);
        m_knowledge->show();
        QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
        m_knowledge.reset();
        m_transcript.reset();
        m_browser.reset();
        QAccessible::installUpdateHandler(nullptr);
        // The screen reader leaves: the other programs of the suite run without one.
        QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"),
                    QVariant::fromValue(QDBusVariant(false)));
    }

    // Each list is a list named as the window calls it, with one row per item, each row named
    // by the text it shows where it is drawn; the session list tells which row the keyboard
    // is on, and only that row says it has the focus.
    void everyListIsAListOfRowsNamedByTheirText()
    {
        HistoryBrowser& browser = *m_browser;
        const auto* timelineModel = qobject_cast<const HistoryTimelineModel*>(browser.timeline()->model());
        const auto timeOf = [&](int row) { return timelineModel->rules().time(*timelineModel->event(row)); };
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
            {"transcript", m_transcript->list(), QStringLiteral("Transcript"),
             {QStringLiteral("Them: Walk me through the design."), QStringLiteral("You: It starts with the ledger."),
              QStringLiteral("Them: and the cache")}},
            {"knowledge documents", m_knowledge->documentList(), QStringLiteral("Local knowledge base"),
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
                QVERIFY2(item && item->role() == QAccessible::ListItem && item->parent() == list && list->indexOfChild(item) == row, c.what);
                QVERIFY2(item->text(QAccessible::Name) == c.rows[row],
                         qPrintable(QStringLiteral("%1, row %2: %3").arg(QLatin1String(c.what)).arg(row).arg(item->text(QAccessible::Name))));
                // Where the row is drawn.
                QVERIFY2(item->rect() == QRect(c.list->viewport()->mapToGlobal(c.list->visualRect(c.list->model()->index(row, 0)).topLeft()),
                                              c.list->visualRect(c.list->model()->index(row, 0)).size()),
                         c.what);
            }
        }

        // The row the keyboard is on, passing over the headings, is the focused and selected one.
        activate(&browser);
        browser.list()->setFocus(Qt::TabFocusReason);
        QAccessibleInterface* sessions = QAccessible::queryAccessibleInterface(browser.list());
        QVERIFY(sessions->child(1)->state().focused && sessions->child(1)->state().selected);
        QTest::keyClick(browser.list(), Qt::Key_Down);
        QTest::keyClick(browser.list(), Qt::Key_Down);
        QCOMPARE(focusedIn(sessions), QList<QAccessibleInterface*>{sessions->child(5)});
        for (int row = 0; row < sessions->childCount(); ++row)
            QVERIFY2(bool(sessions->child(row)->state().selected) == (row == 5), qPrintable(QString::number(row)));
        // A list without the keyboard has no focused row.
        m_browser->findChild<QLineEdit*>(QStringLiteral("history-search"))->setFocus(Qt::TabFocusReason);
        QVERIFY(focusedIn(sessions).isEmpty());
    }

    // The buttons a row draws are buttons to a screen reader: objects of their row, named by
    // their label (or tooltip), and each move of the keyboard's ring is a focus event of the
    // button it reached, which is then the one object that says it has the focus. The timeline
    // is a stop of its own before its buttons (its current item has the focus there); the
    // Knowledge page's list is entered on its first button.
    void drawnButtonsAreHeardAsTheRingMoves()
    {
        // The newest session shown, as the history window opens.
        activate(m_browser.get());
        m_browser->list()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_browser->list(), Qt::Key_Home);
        QTRY_VERIFY(!m_browser->isLoadingRecord() && m_browser->timeline()
                    && m_browser->timeline()->accessibleName() == QLatin1String("Cache sharding interview"));
        HistoryTimeline* timeline = m_browser->timeline();
        const QString copy = QStringLiteral("Copy message");
        const QString evidence = QStringLiteral("Evidence & notes");
        const QString sources = QStringLiteral("Knowledge sources & citations (3)");
        const QStringList documentActions{QStringLiteral("Re-index"), QStringLiteral("Show local copy"), QStringLiteral("Delete")};
        struct Case {
            const char* what;
            RowListView* list;
            QList<QStringList> buttons; // of each row
            QString entry;              // what has the focus once Tab reached the list
            QStringList stops;          // where the ring goes on each Tab after that
        };
        const QList<Case> cases{
            {"timeline", timeline, {{copy}, {copy}, {copy, evidence, sources}, {copy}},
             QAccessible::queryAccessibleInterface(timeline)->child(0)->text(QAccessible::Name),
             {copy, copy, copy, evidence, sources, copy}},
            {"knowledge documents", m_knowledge->documentList(), {documentActions, documentActions},
             documentActions[0], documentActions.mid(1) + documentActions},
        };
        for (const Case& c : cases) {
            activate(c.list->window());
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(c.list);
            QVERIFY2(list->childCount() == c.buttons.size(), c.what);
            for (int row = 0; row < c.buttons.size(); ++row) {
                QAccessibleInterface* item = list->child(row);
                QStringList names;
                for (int button = 0; button < item->childCount(); ++button) {
                    QAccessibleInterface* made = item->child(button);
                    QVERIFY2(made->role() == QAccessible::Button && made->parent() == item && item->indexOfChild(made) == button
                                 && !made->rect().isEmpty() && made->actionInterface(),
                             c.what);
                    names << made->text(QAccessible::Name);
                }
                QVERIFY2(names == c.buttons[row], qPrintable(QStringLiteral("%1, row %2: %3").arg(QLatin1String(c.what)).arg(row).arg(names.join(u'|'))));
            }

            const auto hears = [&](const QString& name, const char* step) {
                QCoreApplication::processEvents(); // what the list tells after the widget's own event
                QVERIFY2(!heard.isEmpty(), step);
                const Heard last = heard.constLast();
                const QList<QAccessibleInterface*> focused = focusedIn(list);
                QVERIFY2(last.name == name,
                         qPrintable(QStringLiteral("%1, %2: heard \"%3\"").arg(QLatin1String(c.what), QLatin1String(step), last.name)));
                QVERIFY2(focused.size() == 1 && focused.first() == last.object,
                         qPrintable(QStringLiteral("%1, %2: %3 focused").arg(QLatin1String(c.what), QLatin1String(step)).arg(focused.size())));
            };
            heard.clear();
            c.list->setFocus(Qt::TabFocusReason);
            hears(c.entry, "Tab into the list");
            if (QTest::currentTestFailed())
                return;
            for (const QString& stop : c.stops) {
                QTest::keyClick(c.list, Qt::Key_Tab);
                hears(stop, "Tab");
                if (QTest::currentTestFailed())
                    return;
                QVERIFY2(heard.constLast().role == QAccessible::Button, c.what);
            }
            QTest::keyClick(c.list, Qt::Key_Tab, Qt::ShiftModifier);
            hears(c.stops[c.stops.size() - 2], "Shift+Tab");
            if (QTest::currentTestFailed())
                return;
        }

        // The arrows move the timeline's current item: a screen reader hears the item.
        activate(timeline->window());
        timeline->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        heard.clear();
        const int before = timeline->currentIndex().row();
        QTest::keyClick(timeline, Qt::Key_Down);
        QCOMPARE(timeline->currentIndex().row(), before + 1);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(timeline);
        QVERIFY(!heard.isEmpty());
        QCOMPARE(heard.constLast().object, list->child(timeline->currentIndex().row()));
        QCOMPARE(focusedIn(list), QList<QAccessibleInterface*>{heard.constLast().object});
    }
};

QTEST_MAIN(ListAccessibilityTest)
#include "tst_listaccessibility.moc"
