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
#include "support/MenuFromKeyboard.h"
#include "support/Services.h"
#include "support/ScreenReader.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"
#include "core/ServiceVerification.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleEvents.h"
#include "ui/RowInteraction.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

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

void listen(QAccessibleEvent* event, const AccessibleEvents::Next& next)
{
    if (event->type() == QAccessible::Focus) {
        QAccessibleInterface* object = event->accessibleInterface();
        heard.append({object, object ? object->text(QAccessible::Name) : QString(), object ? object->role() : QAccessible::NoRole});
    }
    // And on to the bridge, as though none listened here.
    next(event);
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

// A key pressed as a user presses it, with the screen reader listening.
void type(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    ScreenReader::press(widget, key, modifiers);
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
    ScreenReader m_reader;
    std::optional<ScreenReader::Event> m_lastFocus;

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_home = std::make_unique<TempHome>();
        // A screen reader starting up: the desktop's accessibility is switched on, and the
        // program's bridge to its bus wakes up as it does under Orca.
        const QString fault = m_reader.start();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        // The controls read as the program's style makes them read (its announcements among them).
        AccessibleControls::install();
        // What the bridge is told comes here first.
        AccessibleEvents::setFilter(AccessibleEvents::Step::listener, listen);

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

        // The screen reader on the bus, once the program's bridge sends it what it asked for.
    }

    void cleanupTestCase()
    {
        m_knowledge.reset();
        m_transcript.reset();
        m_browser.reset();
        AccessibleEvents::setFilter(AccessibleEvents::Step::listener, nullptr);
        // The screen reader leaves: the other programs of the suite run without one.
        m_reader.stop();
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
        // Each names the document it acts on.
        const auto documentActions = [](const QString& document) {
            return QStringList{QStringLiteral("Re-index ") + document, QStringLiteral("Show local copy of ") + document,
                               QStringLiteral("Delete ") + document};
        };
        const QStringList firstActions = documentActions(QStringLiteral("A.pdf"));
        const QStringList secondActions = documentActions(QStringLiteral("B.pdf"));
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
            {"knowledge documents", m_knowledge->documentList(), {firstActions, secondActions},
             firstActions[0], firstActions.mid(1) + secondActions},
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

    // A row's buttons tell the row they act on (a document's actions its name, a timeline item's
    // buttons who spoke and when), in the interface language as it changes.
    void rowButtonsTellTheirRow()
    {
        QAccessibleInterface* documents = QAccessible::queryAccessibleInterface(m_knowledge->documentList());
        const auto restore = qScopeGuard([this] {
            m_host->change([](cw::testing::FakeServicesHost& host) { host.value.language = AppLanguage::english; });
            m_browser->setLanguage(AppLanguage::english);
        });
        struct Case {
            const char* what;
            AppLanguage language;
            int row;
            int button;
            QString name;
        };
        const QList<Case> cases{
            {"Delete, English", AppLanguage::english, 1, 2, QStringLiteral("Delete B.pdf")},
            {"Delete, Simplified Chinese", AppLanguage::simplifiedChinese, 1, 2, QStringLiteral("删除B.pdf")},
            {"Show local copy, Traditional Chinese", AppLanguage::traditionalChinese, 0, 1, QStringLiteral("顯示A.pdf的本地副本")},
            {"Re-index, English again", AppLanguage::english, 0, 0, QStringLiteral("Re-index A.pdf")},
        };
        for (const Case& c : cases) {
            m_host->change([&](cw::testing::FakeServicesHost& host) { host.value.language = c.language; });
            const QString path = ScreenReader::path(documents->child(c.row)->child(c.button));
            QTRY_VERIFY2(m_reader.name(path) == c.name,
                         qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what), m_reader.name(path))));
        }

        // The timeline's, in the language its window shows.
        for (const AppLanguage language : {AppLanguage::simplifiedChinese, AppLanguage::english}) {
            m_browser->setLanguage(language);
            QTRY_VERIFY(!m_browser->isLoadingRecord() && m_browser->timeline());
            const auto* model = qobject_cast<const HistoryTimelineModel*>(m_browser->timeline()->model());
            QAccessibleInterface* items = QAccessible::queryAccessibleInterface(m_browser->timeline());
            for (int row = 0; row < model->rowCount(); ++row) {
                const SessionEvent* event = model->event(row);
                QAccessibleInterface* item = items->child(row);
                QVERIFY(event && item && item->childCount() > 0);
                const QString expected
                    = model->rules().role(*event) + QStringLiteral(", ") + model->rules().time(*event);
                for (int button = 0; button < item->childCount(); ++button)
                    QCOMPARE(m_reader.description(ScreenReader::path(item->child(button))), expected);
            }
        }
    }

    // Tab into the Knowledge list enters at its first row, whichever row the keyboard was on
    // before and however many documents came above it since, and goes on through every
    // action of every row; Shift+Tab from after the list goes back through all of them. The
    // keys are pressed in the page's window as a user presses them: the visit that left a
    // current row, the documents an import puts above it, and the page laid out anew before
    // the keyboard comes back.
    void tabReachesEveryDocument()
    {
        KnowledgeDocumentList* list = m_knowledge->documentList();
        const QList<KnowledgeDocument> before = m_host->documents;
        const auto restore = qScopeGuard([&] {
            m_host->change([&](cw::testing::FakeServicesHost& host) { host.documents = before; });
            QTRY_COMPARE(list->model()->rowCount(), int(before.size()));
        });
        activate(m_knowledge.get());
        // The stops on either side of the list, as the window's Tab order has them.
        const auto stopBeside = [list](bool next) -> QWidget* {
            for (QWidget* w = next ? list->nextInFocusChain() : list->previousInFocusChain(); w && w != list;
                 w = next ? w->nextInFocusChain() : w->previousInFocusChain())
                if (w->window() == list->window() && (w->focusPolicy() & Qt::TabFocus) && w->isVisible()
                    && w->isEnabled() && !list->isAncestorOf(w))
                    return w;
            return nullptr;
        };
        // Tab (or Shift+Tab) pressed on whatever has the focus, from the stop beside the list
        // until the keyboard has gone through the list and out of it: the actions it reached.
        const auto through = [&](bool forward, QList<std::pair<int, int>>& reached) {
            QWidget* from = stopBeside(!forward);
            QVERIFY(from);
            from->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(from->hasFocus() || QApplication::focusWidget() == from->focusProxy()
                        || (QApplication::focusWidget() && QApplication::focusWidget()->focusProxy() == from));
            bool entered = false;
            for (int step = 0; step < 100; ++step) {
                QWidget* focused = QApplication::focusWidget();
                QVERIFY(focused);
                QTest::keyClick(focused, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
                if (!list->hasFocus()) {
                    QVERIFY2(entered, "Tab from the stop beside the list went past it");
                    return;
                }
                entered = true;
                const RowInteraction::Target at = list->interaction()->focusedButton();
                QVERIFY(at.valid());
                reached.append({at.row, at.button});
            }
        };
        const auto allOf = [list] {
            QList<std::pair<int, int>> out;
            for (int row = 0; row < list->model()->rowCount(); ++row)
                for (int action = 0; action < KnowledgeDocumentDelegate::actionCount; ++action)
                    out.append({row, action});
            return out;
        };
        const auto told = [](const char* keys, const QList<std::pair<int, int>>& reached) {
            QStringList at;
            for (const auto& [row, action] : reached)
                at << QStringLiteral("%1.%2").arg(row).arg(action);
            return QStringLiteral("%1 reached %2 actions: %3").arg(QString::fromLatin1(keys)).arg(reached.size()).arg(at.join(u' '));
        };

        // A visit: Tab through the list from the stop before it, down to the last document's
        // actions, and on out of it.
        QList<std::pair<int, int>> visit;
        through(true, visit);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(visit == allOf(), qPrintable(told("Tab", visit)));
        QVERIFY(!list->hasFocus());
        // Documents imported since, above the others, and the page laid out for them.
        m_host->change([](cw::testing::FakeServicesHost& host) {
            host.documents = QList<KnowledgeDocument>{document(QStringLiteral("C.pdf"), KnowledgeDocument::ready),
                                                      document(QStringLiteral("D.pdf"), KnowledgeDocument::ready),
                                                      document(QStringLiteral("E.pdf"), KnowledgeDocument::ready)}
                             + host.documents;
        });
        QTRY_COMPARE(list->model()->rowCount(), 5);
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(list->model()->index(4, 0))));

        // Both ways before either is judged: a failure tells what each reached.
        QList<std::pair<int, int>> forward, backward;
        through(true, forward);
        through(false, backward);
        if (QTest::currentTestFailed())
            return;
        QList<std::pair<int, int>> expected = allOf();
        const bool forwardAll = forward == expected;
        std::reverse(expected.begin(), expected.end());
        const bool backwardAll = backward == expected;
        QVERIFY2(forwardAll && backwardAll,
                 qPrintable(told("Tab", forward) + QStringLiteral("; ") + told("Shift+Tab", backward)));
    }

    // What a screen reader hears on the bus as the keyboard goes through the painted lists and
    // their menus: each move is one focus event, of the object that has the focus; a
    // disclosure tells open or closed; a menu opened from the keyboard starts on its first
    // entry, heard at once, and one opened by the pointer on none; and nothing is renamed
    // meanwhile. The keyboard goes on to the next document when the one it deleted goes. What
    // a key changes away from the focus (a message copied, the sessions a search found, the
    // session selected once one is deleted from its header) is announced, after any focus it
    // moved.
    void eachMoveIsHeardOnceOnTheBus()
    {
        const QString failed = m_reader.listen();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        HistoryBrowser& browser = *m_browser;
        // Until the program's bridge sends what the reader asked for.
        activate(&browser);
        auto* search = browser.findChild<QLineEdit*>(QStringLiteral("history-search"));
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     (search->hasFocus() ? static_cast<QWidget*>(browser.list()) : search)->setFocus(Qt::TabFocusReason);
                                     m_reader.settle();
                                     return m_reader.focusCount() > 0;
                                 }()),
                                 10000);
        activate(&browser);
        browser.list()->setFocus(Qt::TabFocusReason);
        type(browser.list(), Qt::Key_Home);
        QTRY_VERIFY(!browser.isLoadingRecord() && browser.timeline()
                    && browser.timeline()->accessibleName() == QLatin1String("Cache sharding interview"));
        HistoryTimeline* timeline = browser.timeline();
        KnowledgeDocumentList* documents = m_knowledge->documentList();
        QAccessibleInterface* items = QAccessible::queryAccessibleInterface(timeline);
        const auto item = [&](int row) { return QStringLiteral("list item|") + items->child(row)->text(QAccessible::Name); };
        const auto button = [](const char* name) { return QStringLiteral("push button|") + QString::fromUtf8(name); };
        // Who spoke and when: what an item's buttons are described by.
        const auto* timelineModel = qobject_cast<const HistoryTimelineModel*>(timeline->model());
        const auto heading = [&](int row) {
            const SessionEvent& event = *timelineModel->event(row);
            return timelineModel->rules().role(event) + QStringLiteral(", ") + timelineModel->rules().time(event);
        };
        const auto press = [](QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            return [=] { type(widget, key, modifiers); };
        };
        const auto focus = [this](QWidget* widget) {
            return [this, widget] {
                activate(widget->window());
                // Tab comes to it from elsewhere.
                widget->clearFocus();
                widget->setFocus(Qt::TabFocusReason);
            };
        };
        const auto closeMenus = [] {
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        };
        const auto menuEntry = [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu && menu->activeAction() ? menu->activeAction()->text() : QString();
        };
        // The session list's menu as the Menu key opens it: at the current row.
        const auto menuKey = [&] {
            QListView* list = browser.list();
            const QPoint at = list->visualRect(list->currentIndex()).center();
            QContextMenuEvent event(QContextMenuEvent::Keyboard, at, list->mapToGlobal(at));
            QApplication::sendEvent(list, &event);
        };
        const auto rightClick = [&] {
            QListView* list = browser.list();
            const QPoint at = list->viewport()->mapTo(&browser, list->visualRect(list->currentIndex()).center());
            QTest::mousePress(browser.windowHandle(), Qt::RightButton, {}, at);
            QTest::mouseRelease(browser.windowHandle(), Qt::RightButton, {}, at);
        };
        struct Step {
            const char* what;
            std::function<void()> before; // not listened to
            std::function<void()> act;
            QStringList heard;        // "role|name" of each focus event
            QStringList states = {};  // of what has the focus after it, when given
            QString menuEntry = {};   // the entry a menu open after it is on
            QString description = {}; // of what has the focus after it, when given
            bool textsChange = false; // the window shows other texts: another session, fewer documents
            int expanded = -1;        // what the focused disclosure's expanded change tells, when it has one
            QStringList announced = {}; // what is announced, after the focus moved
        };
        // A session row tells when it was and how long, as the row and the header show it.
        const auto told = [this](const QString& title) {
            const HistoryRules rules(AppLanguage::english);
            for (const SessionSummary& session : m_store->sessions())
                if (session.title() == title)
                    return rules.date(session.startedAt, dates::DateStyle::abbreviated, dates::TimeStyle::none)
                           + QStringLiteral(" · ") + rules.headerTimes(session);
            return QString();
        };
        const auto home = [&] {
            focus(browser.list())();
            type(browser.list(), Qt::Key_Home);
        };
        // The first document's Delete, reached with the keyboard.
        const auto toDelete = [&] {
            focus(documents)();
            type(documents, Qt::Key_Tab);
            type(documents, Qt::Key_Tab);
        };
        const QList<KnowledgeDocument> documentsBefore = m_host->documents;
        // The history's delete asked with the Delete key, its confirmation reached.
        const auto confirming = [&] {
            type(browser.list(), Qt::Key_Delete);
            auto* confirm = browser.findChild<QPushButton*>(QStringLiteral("history-delete-confirm"));
            QVERIFY(confirm);
            activate(confirm->window());
            confirm->setFocus(Qt::TabFocusReason);
        };
        const auto confirm = [&] {
            type(browser.findChild<QPushButton*>(QStringLiteral("history-delete-confirm")), Qt::Key_Space);
            // The window manager gives the window the keyboard back (none runs here).
            QTRY_VERIFY(!browser.findChild<QMessageBox*>() || !browser.findChild<QMessageBox*>()->isVisible());
            activate(&browser);
        };
        const QList<Step> steps{
            {"Tab into the timeline", [&] { timeline->setCurrentIndex(timeline->model()->index(0, 0)); }, [&] { timeline->setFocus(Qt::TabFocusReason); }, {item(0)}},
            {"Tab to an item's button", {}, press(timeline, Qt::Key_Tab), {button("Copy message")}, {}, {}, heading(0)},
            // The copy shows nowhere: it is told.
            {"Space on Copy message", {}, press(timeline, Qt::Key_Space), {}, {}, {}, {}, false, -1,
             {QStringLiteral("Copied")}},
            {"Down from a button", {}, press(timeline, Qt::Key_Down), {item(1)}},
            {"Tab on", {}, press(timeline, Qt::Key_Tab), {button("Copy message")}, {}, {}, heading(1)},
            {"Tab to the answer", {}, press(timeline, Qt::Key_Tab), {button("Copy message")}, {}, {}, heading(2)},
            {"Tab to a closed disclosure", {}, press(timeline, Qt::Key_Tab), {button("Evidence & notes")},
             {"collapsed", "expandable", "focused"}, {}, heading(2)},
            {"Space opens it", {}, press(timeline, Qt::Key_Space), {}, {"checked", "expandable", "expanded", "focused"}, {}, {},
             false, 1},
            {"Space closes it", {}, press(timeline, Qt::Key_Space), {}, {"collapsed", "expandable", "focused"}, {}, {}, false,
             0},
            {"Shift+Tab back", {}, press(timeline, Qt::Key_Tab, Qt::ShiftModifier), {button("Copy message")}, {}, {}, heading(2)},
            {"Tab into the Knowledge list", [&] { activate(m_knowledge.get()); }, [&] { documents->setFocus(Qt::TabFocusReason); }, {button("Re-index A.pdf")}},
            {"Right to the next action", {}, press(documents, Qt::Key_Right), {button("Show local copy of A.pdf")}},
            {"the Menu key on the session list", focus(browser.list()), menuKey, {QStringLiteral("menu item|Rename…")}, {}, QStringLiteral("Rename…")},
            {"the pointer on the same menu", closeMenus, rightClick, {}, {}, QString()},
            {"Down to the next session", [&] {
                 closeMenus();
                 home();
             },
             press(browser.list(), Qt::Key_Down),
             {QStringLiteral("list item|Tell me about the budget review.")},
             {},
             {},
             told(QStringLiteral("Tell me about the budget review.")),
             true},
            {"Down to an earlier one", {}, press(browser.list(), Qt::Key_Down), {QStringLiteral("list item|Why this method?")}, {}, {}, told(QStringLiteral("Why this method?")), true},
            {"Space on a document's Delete", toDelete, press(documents, Qt::Key_Space), {button("Re-index B.pdf")}, {}, {}, {}, true, -1,
             {QStringLiteral("Deleted A.pdf")}},
            // The list holding the keyboard tells the session selected now as the focus comes back.
            {"a session's delete confirmed", [&] {
                 home();
                 type(browser.list(), Qt::Key_Down);
                 confirming();
             },
             confirm,
             {QStringLiteral("list item|Cache sharding interview")},
             {},
             {},
             {},
             true},
            // Asked from the header, the keyboard is elsewhere: the session selected now is told.
            {"a delete from the header confirmed", [&] {
                 home();
                 QTRY_VERIFY(browser.timeline() && !browser.isLoadingRecord());
                 auto* remove = browser.findChild<QToolButton*>(QStringLiteral("history-delete"));
                 QVERIFY(remove);
                 focus(remove)();
                 type(remove, Qt::Key_Space);
                 auto* confirm = browser.findChild<QPushButton*>(QStringLiteral("history-delete-confirm"));
                 QVERIFY(confirm);
                 activate(confirm->window());
                 confirm->setFocus(Qt::TabFocusReason);
             },
             [&] {
                 const QPointer<QToolButton> shownHeader = browser.findChild<QToolButton*>(QStringLiteral("history-delete"));
                 type(browser.findChild<QPushButton*>(QStringLiteral("history-delete-confirm")), Qt::Key_Space);
                 // The next session's header is made while the window waits for the keyboard (no
                 // window manager gives it back here): it comes back once, to that header.
                 QTRY_VERIFY(!shownHeader);
                 activate(&browser);
             },
             {button("Delete session")},
             {},
             {},
             {},
             true,
             -1,
             {QStringLiteral("Why this method?")}},
            // The keyboard stays in the search field while the list beside it changes: how many
            // sessions it found is told once they show.
            {"a letter typed in the search", focus(search), press(search, Qt::Key_Y), {}, {}, {}, {}, true, -1,
             {QStringLiteral("1 session")}},
        };
        ScreenReader& reader = m_reader;
        // The states a reader speaks for a button or a row.
        const auto spoken = [](QStringList states) {
            states.removeIf([](const QString& state) {
                return !QStringList{QStringLiteral("checked"), QStringLiteral("collapsed"), QStringLiteral("expandable"),
                                    QStringLiteral("expanded"), QStringLiteral("focused"), QStringLiteral("selected")}
                            .contains(state);
            });
            return states;
        };
        // What the reader holds of the states of the object last heard taking the focus.
        QStringList held;
        for (const Step& step : steps) {
            if (step.before)
                step.before();
            reader.settle();
            reader.clear();
            step.act();
            if (!step.heard.isEmpty())
                QTRY_VERIFY2_WITH_TIMEOUT(reader.focusCount() >= 1, step.what, 5000);
            // What is announced may come in a later turn: a search answered, a window active again.
            if (!step.announced.isEmpty())
                QTRY_VERIFY2_WITH_TIMEOUT((reader.settle(), reader.announcements().size() >= step.announced.size()),
                                          qPrintable(QStringLiteral("%1: heard\n%2").arg(QLatin1String(step.what), reader.told())),
                                          5000);
            reader.settle();
            const QStringList heard = reader.spokenFocus();
            QVERIFY2(heard == step.heard, qPrintable(QStringLiteral("%1: heard %2").arg(QLatin1String(step.what), heard.join(QStringLiteral(", ")))));
            // An announcement's own text is not a control renamed.
            QStringList renamed;
            const QString named = QStringLiteral("accessible-name");
            for (const ScreenReader::Event& event : reader.events(QStringLiteral("object:property-change"), named))
                if (event.role != QLatin1String("notification"))
                    renamed << event.spoken();
            QVERIFY2(step.textsChange || renamed.isEmpty(),
                     qPrintable(QStringLiteral("%1: renamed %2").arg(QLatin1String(step.what), renamed.join(u','))));
            if (!step.heard.isEmpty()) {
                const auto& events = reader.events();
                for (auto it = events.crbegin(); it != events.crend(); ++it)
                    if (it->is(QStringLiteral("object:state-changed"), QStringLiteral("focused")) && it->value == 1) {
                        m_lastFocus = *it;
                        break;
                    }
            }
            const QStringList heldBefore = held;
            if (!step.states.isEmpty()) {
                // Of the object last heard taking the focus, as the reader holds them: read as the
                // focus came to it, and from then on changed only by the state changes it is told
                // (a state the program leaves on beside its opposite is heard, however the
                // object reads afresh).
                QVERIFY(m_lastFocus);
                held = step.heard.isEmpty() ? reader.followed(m_lastFocus->path, held) : reader.read(*m_lastFocus).states;
                const QStringList states = spoken(held);
                QVERIFY2(states == step.states, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), states.join(u' '))));
            }
            if (!step.description.isNull()) {
                QVERIFY(m_lastFocus);
                const QString description = reader.read(*m_lastFocus).description;
                QVERIFY2(description == step.description,
                         qPrintable(QStringLiteral("%1: described as \"%2\"").arg(QLatin1String(step.what), description)));
            }
            if (!step.menuEntry.isNull())
                QVERIFY2(menuEntry() == step.menuEntry, qPrintable(QStringLiteral("%1: on \"%2\"").arg(QLatin1String(step.what), menuEntry())));
            if (step.expanded >= 0) {
                // Heard as a change of its own, of the disclosure that has the focus.
                const QList<ScreenReader::Event> changes
                    = reader.events(QStringLiteral("object:state-changed"), QStringLiteral("expanded"));
                QVERIFY2(changes.size() == 1 && changes.first().value == step.expanded
                             && changes.first().path == m_lastFocus->path,
                         qPrintable(QStringLiteral("%1: heard\n%2").arg(QLatin1String(step.what), reader.told())));
                // A reader speaks the change with the states it holds as it comes: the new ones.
                const QList<ScreenReader::Event>& events = reader.events();
                qsizetype at = 0;
                while (!events[at].is(QStringLiteral("object:state-changed"), QStringLiteral("expanded")))
                    ++at;
                const QStringList then = spoken(reader.followed(m_lastFocus->path, heldBefore, at + 1));
                QVERIFY2(then == step.states,
                         qPrintable(QStringLiteral("%1: spoken as %2; heard\n%3").arg(QLatin1String(step.what), then.join(u' '), reader.told())));
            }
            QVERIFY2(reader.announcements() == step.announced,
                     qPrintable(QStringLiteral("%1: announced %2; heard\n%3")
                                    .arg(QLatin1String(step.what), reader.announcements().join(u'|'), reader.told())));
            if (!step.announced.isEmpty()) {
                // After the focus moved, which would cut it short.
                const QList<ScreenReader::Event>& events = reader.events();
                const auto last = [&](const std::function<bool(const ScreenReader::Event&)>& match) {
                    for (int at = int(events.size()) - 1; at >= 0; --at)
                        if (match(events[at]))
                            return at;
                    return -1;
                };
                const int focused = last([](const ScreenReader::Event& e) {
                    return e.is(QStringLiteral("object:state-changed"), QStringLiteral("focused")) && e.value == 1;
                });
                const int shown = last([](const ScreenReader::Event& e) { return e.role == QLatin1String("notification"); });
                QVERIFY2(shown > focused, step.what);
            }
        }
        closeMenus();
        browser.setQuery(QString());

        // The last document deleted from the keyboard: the keyboard goes on to the page's next
        // stop, heard there.
        toDelete();
        QCOMPARE(documents->model()->rowCount(), 1);
        reader.settle();
        reader.clear();
        type(documents, Qt::Key_Space);
        QTRY_VERIFY(!documents->hasFocus() && QApplication::focusWidget());
        reader.settle();
        QCOMPARE(reader.announcements(), QStringList{QStringLiteral("Deleted B.pdf")});
        QAccessibleInterface* next = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        QCOMPARE(reader.spokenFocus().size(), 1);
        QVERIFY2(reader.spokenFocus().constFirst().endsWith(QLatin1Char('|') + next->text(QAccessible::Name)),
                 qPrintable(reader.spokenFocus().constFirst()));
        m_host->change([&](cw::testing::FakeServicesHost& host) { host.documents = documentsBefore; });

        // Space on the header's Export opens its menu on its first entry, heard at once.
        auto* exportButton = browser.findChild<QToolButton*>(QStringLiteral("export-transcript"));
        QVERIFY(exportButton);
        focus(exportButton)();
        reader.settle();
        reader.clear();
        const MenuFromKeyboard menu = openMenu(reader, exportButton);
        QCOMPARE(menu.entry, QStringLiteral("Markdown (.md)"));
        QCOMPARE(menu.heard, QStringList{QStringLiteral("menu item|Markdown (.md)")});
    }
};

QTEST_MAIN(ListAccessibilityTest)
#include "tst_listaccessibility.moc"
