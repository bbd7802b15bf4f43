#include "HistoryFixtures.h"
#include "TimelineView.h"

#include "core/L10n.h"
#include "history/HistoryActions.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryTimeline.h"
#include "history/SessionListModel.h"
#include "history/SessionRowDelegate.h"
#include "history/HistoryTimelineDelegate.h"
#include "history/HistoryTimelineModel.h"
#include "stores/SessionStore.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "ui/MarkdownView.h"
#include "ui/RowListView.h"

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

using namespace cw;
using namespace cw::test;

namespace {

// Stands in for the coordinator: records the calls and does what it would to the store.
class FakeActions : public HistoryActions {
public:
    explicit FakeActions(SessionStore* store)
        : m_store(store)
    {
    }
    void renameSession(const QUuid& id, const QString& title) override
    {
        renamed.append({id, title});
        m_store->rename(id, title);
    }
    void regenerateSessionTitle(const QUuid& id) override
    {
        regenerated.append(id);
        m_store->update(id, [](SessionRecord& record) { record.namingState = SessionRecord::namingPending(); });
    }
    QList<QPair<QUuid, QString>> renamed;
    QList<QUuid> regenerated;

private:
    SessionStore* m_store;
};

QStringList rowIDs(const HistoryBrowser& browser)
{
    QStringList out;
    const QAbstractItemModel* model = browser.list()->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        const QString text = index.data(SessionListModel::identifierRole).toString();
        out.append(text.isEmpty() ? QStringLiteral("# ") + index.data().toString() : text);
    }
    return out;
}

// Runs the event loop until the browser has what it waits for from the store (a search's
// result, the shown session's record), and not a turn longer.
void settle(HistoryBrowser& browser)
{
    QElapsedTimer waited;
    waited.start();
    while ((browser.isSearching() || browser.isLoadingRecord()) && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The shown session's timeline, once its record has been read.
HistoryTimeline* shownTimeline(HistoryBrowser& browser)
{
    settle(browser);
    return browser.timeline();
}

QString rowKey(const QModelIndex& index)
{
    const QString id = index.data(SessionListModel::identifierRole).toString();
    return id.isEmpty() ? index.data().toString() : id;
}

QString rowName(int n) { return QStringLiteral("history-session-") + fixedID(n).toString(QUuid::WithoutBraces).toUpper(); }

SessionSummary listedSession(const SessionStore& store, int n)
{
    for (const SessionSummary& session : store.sessions())
        if (session.id == fixedID(n))
            return session;
    qFatal("session %d is not listed", n);
}

} // namespace

class HistoryBrowserTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempHome> m_home;
    std::unique_ptr<SessionStore> m_store;
    QString m_folder;

    std::unique_ptr<HistoryBrowser> open(AppLanguage language = AppLanguage::english, HistoryActions* actions = nullptr)
    {
        auto browser = std::make_unique<HistoryBrowser>(m_store.get(), language, actions, nullptr, QStringList{});
        browser->resize(720, 460);
        browser->show();
        QCoreApplication::processEvents();
        settle(*browser);
        return browser;
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TempHome>();
        m_folder = m_home->dataHome() + QStringLiteral("/sessions-fixture");
        writeSessions(m_folder, fixtureSessions());
        m_store = std::make_unique<SessionStore>(m_folder);
        QCOMPARE(loaded(*m_store).sessions().size(), 4);
    }
    void cleanup()
    {
        m_store.reset();
        m_home.reset();
    }

    void opensWithGroupsAndNewestSelected()
    {
        auto browser = open();
        QCOMPARE(rowIDs(*browser), (QStringList{"# Today", rowName(1), "# Yesterday", rowName(2), "# Earlier",
                                                rowName(3), rowName(4)}));
        QCOMPARE(browser->selectedID(), fixedID(1));
        QCOMPARE(browser->findChild<QLabel*>("history-title")->text(), QStringLiteral("Cache sharding interview"));
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("4 sessions"));
    }

    void searchMovesAndKeepsSelection()
    {
        auto browser = open();
        auto* field = browser->findChild<QLineEdit*>("history-search");
        auto* clear = browser->findChild<QToolButton*>("history-search-clear");
        QVERIFY(clear->isHidden());
        QTest::keyClicks(field, QStringLiteral("THESIS caching"));
        settle(*browser);
        QVERIFY(!clear->isHidden());
        QCOMPARE(rowIDs(*browser), (QStringList{"# Earlier", rowName(3)}));
        QCOMPARE(browser->selectedID(), fixedID(3));
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("1 session"));
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(clear->isHidden());
        QCOMPARE(field->text(), QString());
        QCOMPARE(rowIDs(*browser).size(), 7);
        QCOMPARE(browser->selectedID(), fixedID(3)); // widening keeps the match selected

        browser->setQuery(QStringLiteral("nothing-like-this"));
        settle(*browser);
        QVERIFY(!browser->selectedID());
        QCOMPARE(browser->findChild<QLabel*>("history-empty-title")->text(), QStringLiteral("No matching sessions"));
        QCOMPARE(rowIDs(*browser), QStringList{});
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("0 sessions"));
    }

    void emptyHistory()
    {
        m_store = std::make_unique<SessionStore>(m_home->dataHome() + QStringLiteral("/empty"));
        auto browser = open(AppLanguage::simplifiedChinese);
        QCOMPARE(browser->findChild<QLabel*>("history-empty-title")->text(), QStringLiteral("完整会话，随时回看"));
        browser->setQuery(QStringLiteral("  "));
        settle(*browser);
        QCOMPARE(browser->findChild<QLabel*>("history-empty-title")->text(), QStringLiteral("没有找到相关会话"));
    }

    void deleteSelectsNextAndDropsEmptyGroup()
    {
        auto browser = open();
        // Deleting another session from its menu keeps the selection.
        browser->requestDelete(m_store->sessions()[1]);
        auto* box = browser->findChild<QMessageBox*>("history-delete-dialog");
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Delete this session?"));
        QTest::mouseClick(box->findChild<QPushButton*>("history-delete-confirm"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(browser->selectedID(), fixedID(1));
        QVERIFY(!rowIDs(*browser).contains(QStringLiteral("# Yesterday")));
        QVERIFY(!QFile::exists(*m_store->fileURL(fixedID(2))));

        // Deleting the selected one selects the newest remaining match; cancel changes nothing.
        browser->requestDelete(m_store->sessions()[0]);
        box = browser->findChild<QMessageBox*>("history-delete-dialog");
        QTest::mouseClick(box->findChild<QPushButton*>("history-delete-cancel"), Qt::LeftButton);
        QCOMPARE(m_store->sessions().size(), 3);
        // The copy mark belongs to the session copied: the next one shown has none.
        QVERIFY(shownTimeline(*browser));
        browser->copySession(m_store->sessions()[0], true);
        QTRY_VERIFY(browser->copied());
        browser->requestDelete(m_store->sessions()[0]);
        QCoreApplication::processEvents();
        box = browser->findChild<QMessageBox*>("history-delete-dialog");
        QTest::mouseClick(box->findChild<QPushButton*>("history-delete-confirm"), Qt::LeftButton);
        // The list and the next session's detail follow in the turns after the confirmation.
        QTRY_COMPARE(browser->selectedID(), fixedID(3));
        QCOMPARE(rowIDs(*browser), (QStringList{"# Earlier", rowName(3), rowName(4)}));
        const QString next = listedSession(*m_store, 3).title();
        QTRY_VERIFY(browser->timeline() && browser->timeline()->accessibleName() == next);
        QCOMPARE(browser->findChild<QLabel*>("history-title")->text(), next);
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("2 sessions"));
        QVERIFY(!browser->copied());
    }

    // A delete confirmed just before the window closes: nothing of the deleted session comes
    // back when it opens again, and its list and detail are whole.
    void aDeleteConfirmedAsTheWindowClosesIsShownWhenItOpens()
    {
        auto browser = open();
        QVERIFY(shownTimeline(*browser));
        browser->requestDelete(m_store->sessions()[0]);
        auto* box = browser->findChild<QMessageBox*>("history-delete-dialog");
        QTest::mouseClick(box->findChild<QPushButton*>("history-delete-confirm"), Qt::LeftButton);
        browser->hide();
        QCoreApplication::processEvents();
        QCOMPARE(m_store->sessions().size(), 3);
        browser->show();
        QTRY_COMPARE(browser->selectedID(), fixedID(2));
        QCOMPARE(rowIDs(*browser), (QStringList{"# Yesterday", rowName(2), "# Earlier", rowName(3), rowName(4)}));
        QTRY_VERIFY(browser->timeline() && browser->timeline()->accessibleName() == listedSession(*m_store, 2).title());
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("3 sessions"));
    }

    // The store refuses the delete (something it cannot remove stands where the session's
    // file was): the session stays listed and shown as it was, with the store's message; Return
    // still takes the keyboard to its timeline, and its place is remembered when the user
    // looks at another session.
    void aRefusedDeleteKeepsTheSessionShown()
    {
        auto browser = open();
        HistoryTimeline* timeline = shownTimeline(*browser);
        QVERIFY(timeline);
        const QString top = timeline->topItemID().value_or(QString());
        QVERIFY(!top.isEmpty());
        const QString path = *m_store->fileURL(fixedID(1));
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));

        browser->requestDelete(m_store->sessions()[0]);
        auto* box = browser->findChild<QMessageBox*>("history-delete-dialog");
        QVERIFY(box);
        QTest::mouseClick(box->findChild<QPushButton*>("history-delete-confirm"), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(m_store->sessions().size(), 4);
        QCOMPARE(browser->selectedID(), fixedID(1));
        QCOMPARE(browser->timeline(), timeline);
        QCOMPARE(browser->findChild<QLabel*>("history-error")->text(),
                 QStringLiteral("Could not delete session history. Check disk permissions."));

        QListView* list = browser->list();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(browser->focusWidget(), static_cast<QWidget*>(timeline));
        browser->select(fixedID(2));
        QCOMPARE(browser->bookmarks().value(fixedID(1)), top);
    }

    // Opened as a window of its own, History starts in the search field every time, so what
    // the user types searches; as a page of another window it leaves the focus alone.
    void theWindowOpensInTheSearchEveryTime()
    {
        auto browser = open();
        auto* search = browser->findChild<QLineEdit*>(QStringLiteral("history-search"));
        auto* list = browser->findChild<QListView*>(QStringLiteral("history-list"));
        QVERIFY(search && list);
        QCOMPARE(browser->focusWidget(), search);
        // Left on the list and closed, it opens again ready for a search, not for the list's
        // type-ahead.
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(browser->focusWidget(), list);
        browser->hide();
        browser->show();
        settle(*browser);
        QCOMPARE(browser->focusWidget(), search);
        // A page of another window (Settings' History) leaves the focus where it was.
        QWidget window;
        auto* page = new HistoryBrowser(m_store.get(), AppLanguage::english, nullptr, &window, QStringList{});
        auto* other = new QPushButton(QStringLiteral("General"), &window);
        window.show();
        other->setFocus(Qt::TabFocusReason);
        page->hide();
        page->show();
        QCOMPARE(window.focusWidget(), other);
    }

    // The search field takes what a search needs and no more: a very long paste (a document,
    // a run of emoji) is cut to the field's limit at once, whole characters only, instead of
    // being laid out in full on every turn; also when pasted between what was typed. Of the
    // characters drawn as colour pictures, which Qt decodes again on every paint of the
    // field, it keeps 16: those already there before those just pasted or typed.
    void aLongPasteIntoTheSearchIsCut_data()
    {
        const QString smile = QString::fromUcs4(U"\U0001F600", 1);
        const QString flag = QString::fromUcs4(U"\U0001F1E9\U0001F1EA", 2); // two regional indicators
        const QString words = QStringLiteral("idempotent rollback ").repeated(500);
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::newRow("emoji") << QString() << 0 << smile.repeated(25000) << smile.repeated(16);
        QTest::newRow("emoji between typed") << QStringLiteral("cache") << 2 << smile.repeated(25000)
                                             << QStringLiteral("ca") + smile.repeated(16) + QStringLiteral("che");
        QTest::newRow("words") << QString() << 0 << words << words.left(200);
        QTest::newRow("a half character at the limit")
            << QStringLiteral("x") << 1 << QStringLiteral("\u4E2D").repeated(198) + QString::fromUcs4(U"\U00020000", 1)
            << QStringLiteral("x") + QStringLiteral("\u4E2D").repeated(198);
        QTest::newRow("letters and emoji") << QString() << 0 << (QStringLiteral("ab") + smile).repeated(40)
                                           << (QStringLiteral("ab") + smile).repeated(16) + QStringLiteral("ab").repeated(24);
        QTest::newRow("pictures already there stay")
            << flag.repeated(8) << 0 << smile << flag.repeated(8);
        QTest::newRow("a picture among letters") << QStringLiteral("tea") + smile.repeated(15) << 3
                                                 << QStringLiteral("\u2615\u2615") // hot beverage, drawn as a picture
                                                 << QStringLiteral("tea\u2615") + smile.repeated(15);
    }
    void aLongPasteIntoTheSearchIsCut()
    {
        QFETCH(QString, typed);
        QFETCH(int, cursor);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        auto browser = open();
        auto* field = browser->findChild<QLineEdit*>("history-search");
        QVERIFY(field);
        QVERIFY(field->maxLength() < 1000);
        field->setFocus();
        field->insert(typed);
        QCOMPARE(field->text(), typed);
        field->setCursorPosition(cursor);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keySequence(field, QKeySequence::Paste);
        QCOMPARE(field->text(), kept);
        QVERIFY(field->text().size() <= field->maxLength());
        QCOMPARE(browser->query(), field->text());
        settle(*browser);
    }

    void renameAndRegenerateThroughTheOperations()
    {
        FakeActions actions(m_store.get());
        auto browser = open(AppLanguage::english, &actions);
        browser->requestRename(m_store->sessions()[2]);
        auto* dialog = browser->findChild<QDialog*>("history-rename-dialog");
        QVERIFY(dialog);
        auto* field = dialog->findChild<QLineEdit*>("history-rename-field");
        auto* save = dialog->findChild<QPushButton*>("history-rename-save");
        QCOMPARE(field->text(), m_store->sessions()[2].title());
        field->setText(QStringLiteral("   "));
        QVERIFY(!save->isEnabled());
        field->setText(QStringLiteral("  “Thesis defence”  "));
        QVERIFY(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
        QCOMPARE(actions.renamed.size(), 1);
        QCOMPARE(actions.renamed[0].first, fixedID(3));
        QCOMPARE(actions.renamed[0].second, QStringLiteral("  “Thesis defence”  ")); // as typed
        QCOMPARE(m_store->sessions()[2].title(), QStringLiteral("Thesis defence"));
        QCOMPARE(browser->selectedID(), fixedID(1)); // the menu never moves the selection

        std::unique_ptr<QMenu> menu(browser->sessionMenu(m_store->sessions()[0], nullptr));
        QAction* regenerate = menu->findChild<QAction*>("history-regenerate");
        QVERIFY(regenerate->isEnabled());
        regenerate->trigger();
        QCOMPARE(actions.regenerated, QList<QUuid>{fixedID(1)});
        QCOMPARE(browser->findChild<QLabel*>("history-naming")->text(), QStringLiteral("Naming this session…"));
        menu.reset(browser->sessionMenu(m_store->sessions()[0], nullptr));
        QVERIFY(!menu->findChild<QAction*>("history-regenerate")->isEnabled()); // pending
        browser->regenerateTitle(m_store->sessions()[0]);
        QCOMPARE(actions.regenerated.size(), 1);

        // Without the operations the entry is off and a rename goes to the store.
        auto plain = open();
        menu.reset(plain->sessionMenu(m_store->sessions()[1], nullptr));
        QVERIFY(!menu->findChild<QAction*>("history-regenerate")->isEnabled());
    }

    // A row's menu acts on the row under the pointer, whichever is selected: the right button
    // neither selects that row nor changes what is shown.
    void aRowMenuLeavesTheSelection()
    {
        auto browser = open();
        RowListView* list = browser->list();
        QModelIndex third;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            if (list->model()->index(row, 0).data(SessionListModel::idRole).toUuid() == fixedID(3))
                third = list->model()->index(row, 0);
        QVERIFY(third.isValid());
        const QModelIndex current = list->currentIndex();
        const QPoint at = list->visualRect(third).center();
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(list->viewport(), &event);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, at);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu && menu->objectName() == QLatin1String("history-session-menu"));
        QCOMPARE(browser->selectedID(), fixedID(1));
        QCOMPARE(list->currentIndex(), current);
        QCOMPARE(list->selectionModel()->selectedIndexes(), QModelIndexList{current});
        QCOMPARE(browser->findChild<QLabel*>("history-title")->text(), QStringLiteral("Cache sharding interview"));
        for (QAction* action : menu->actions())
            if (action->text() == QLatin1String("Copy session"))
                action->trigger();
        menu->close();
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), storedRecords(*m_store)[2].exportText(false));
        QCOMPARE(browser->selectedID(), fixedID(1));
    }

    // The timeline's menu is open when the shown session goes (a search leaves it out) or is
    // replaced (an answer finishing after its call was saved): the menu goes with the
    // timeline, and the browser shows what it should.
    void aMenuGoesWithTheTimelineUnderIt()
    {
        struct Case {
            const char* what;
            std::function<void(HistoryBrowser&)> change;
        };
        const QList<Case> cases{
            {"search leaves it out", [](HistoryBrowser& browser) { browser.setQuery(QStringLiteral("nothing-like-this")); }},
            {"session replaced",
             [this](HistoryBrowser&) {
                 m_store->update(fixedID(1), [](SessionRecord& record) { (*record.answers)[0].text += QStringLiteral(" More."); });
             }},
        };
        for (const Case& c : cases) {
            auto browser = open();
            const QPointer<HistoryTimeline> timeline = shownTimeline(*browser);
            QVERIFY2(timeline, c.what);
            const TimelineView items{timeline.data()};
            const QPoint inside = items.itemRect(items.id(0)).topLeft() + QPoint(40, 4);
            QPointer<QMenu> menu;
            bool opened = false;
            // Where a menu ran a loop of its own, the change comes inside it.
            QTimer::singleShot(0, browser.get(), [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                opened = menu != nullptr;
                c.change(*browser);
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, inside, timeline->viewport()->mapToGlobal(inside));
            QCoreApplication::sendEvent(timeline->viewport(), &event);
            QTRY_VERIFY2(opened && !menu && !QApplication::activePopupWidget() && !timeline, c.what);
            settle(*browser);
            QVERIFY2(browser->isVisible(), c.what);
        }
        QCOMPARE(loaded(*m_store).sessions().size(), 4);
    }

    void exportAndCopy()
    {
        auto browser = open();
        QTemporaryDir target;
        QString suggested;
        bool askedMarkdown = false;
        QString chosen = target.path() + QStringLiteral("/notes.md");
        browser->setExportChooser([&](QWidget*, const QString& name, bool markdown,
                                      std::function<void(const QString&)> done) {
            suggested = name;
            askedMarkdown = markdown;
            done(chosen);
        });
        const SessionRecord record = storedRecords(*m_store)[0];
        browser->exportSession(m_store->sessions()[0], true);
        QVERIFY(askedMarkdown);
        QVERIFY(suggested.startsWith(QStringLiteral("Cuewright-")) && suggested.endsWith(QStringLiteral(".md")));
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), record.exportText(true));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(chosen).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));

        // The file's extension decides the format; a failure shows in red until a success.
        chosen = target.path() + QStringLiteral("/notes.txt");
        browser->exportSession(m_store->sessions()[0], true);
        QFile text(chosen);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(text.readAll()), record.exportText(false));
        chosen = target.path() + QStringLiteral("/missing/notes.txt");
        browser->exportSession(m_store->sessions()[0], false);
        QVERIFY(browser->actionError(fixedID(1)));
        QVERIFY(browser->findChild<QLabel*>("history-error"));
        chosen = target.path() + QStringLiteral("/again.txt");
        browser->exportSession(m_store->sessions()[0], false);
        QVERIFY(!browser->actionError(fixedID(1)));
        QVERIFY(!browser->findChild<QLabel*>("history-error"));

        // Copy: the header button turns to a check mark until a row is clicked.
        auto* copy = browser->findChild<QToolButton*>("history-copy");
        QTest::mouseClick(copy, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), record.exportText(false));
        QVERIFY(browser->copied());
        // Another session's record is read first.
        browser->copySession(m_store->sessions()[1], false);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), storedRecords(*m_store)[1].exportText(false));
        QVERIFY(browser->copied());
        browser->select(fixedID(1));
        QVERIFY(!browser->copied());
    }

    // The shown session's record was read when it was shown; a rename or a new title changes
    // only its title since. Copy (from the header and from the row's menu) and export still
    // give the session as it is saved now, title and all.
    void copyAndExportGiveTheTitleSavedNow_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::newRow("renamed") << true;
        QTest::newRow("title generated again") << false;
    }
    void copyAndExportGiveTheTitleSavedNow()
    {
        QFETCH(bool, rename);
        FakeActions actions(m_store.get());
        auto browser = open(AppLanguage::english, &actions);
        QVERIFY(shownTimeline(*browser));
        QTemporaryDir target;
        const QString chosen = target.path() + QStringLiteral("/notes.md");
        browser->setExportChooser(
            [&](QWidget*, const QString&, bool, std::function<void(const QString&)> done) { done(chosen); });

        const QString title = rename ? QStringLiteral("Renamed by keys") : QStringLiteral("Sharding the cache");
        if (rename) {
            browser->requestRename(listedSession(*m_store, 1));
            auto* dialog = browser->findChild<QDialog*>("history-rename-dialog");
            QVERIFY(dialog);
            dialog->findChild<QLineEdit*>("history-rename-field")->setText(title);
            QTest::mouseClick(dialog->findChild<QPushButton*>("history-rename-save"), Qt::LeftButton);
        } else {
            browser->regenerateTitle(listedSession(*m_store, 1));
            // What the coordinator does when the title arrives.
            QVERIFY(m_store->update(fixedID(1), [&](SessionRecord& record) {
                record.generatedTitle = title;
                record.namingState = SessionRecord::namingNamed();
            }));
        }
        QCOMPARE(browser->findChild<QLabel*>("history-title")->text(), title);
        QVERIFY(browser->timeline()); // the same record is shown on
        const SessionRecord saved = *storedRecord(*m_store, fixedID(1));
        QCOMPARE(saved.title(), title);

        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(browser->findChild<QToolButton*>("history-copy"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), saved.exportText(false));
        QGuiApplication::clipboard()->clear();
        browser->copySession(listedSession(*m_store, 1), false);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), saved.exportText(false));
        browser->exportSession(listedSession(*m_store, 1), true);
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), saved.exportText(true));
        QVERIFY(saved.exportText(true).startsWith(QStringLiteral("# ") + title + QLatin1Char('\n')));
    }

    // A session deleted while its copy or export was asked for (the other History view deleted
    // it, the window's and the settings page's browsers showing the same sessions): nothing is
    // written, and the browser that was asked says why, whether or not it still shows the
    // session; the failure is not filed under the deleted session, which nobody can show.
    void aSessionDeletedMeanwhileIsNotExportedAndSaysSo_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("exporting");
        QTest::newRow("export of the shown session") << true << true;
        QTest::newRow("export of another session") << false << true;
        QTest::newRow("copy of the shown session") << true << false;
        QTest::newRow("copy of another session") << false << false;
    }
    void aSessionDeletedMeanwhileIsNotExportedAndSaysSo()
    {
        QFETCH(bool, shown);
        QFETCH(bool, exporting);
        auto asking = open();
        auto other = open();
        QVERIFY(shownTimeline(*asking));
        const int n = shown ? 1 : 2;
        const SessionSummary session = listedSession(*m_store, n);
        QTemporaryDir target;
        const QString chosen = target.path() + QStringLiteral("/notes.md");
        // The save dialog is open while the other view deletes the session.
        std::function<void(const QString&)> chosenLater;
        asking->setExportChooser([&](QWidget*, const QString&, bool, std::function<void(const QString&)> done) {
            chosenLater = std::move(done);
        });
        if (exporting)
            asking->exportSession(session, true);
        other->requestDelete(session);
        auto* confirm = other->findChild<QPushButton*>("history-delete-confirm");
        QVERIFY(confirm);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        if (exporting) {
            QTest::mouseClick(confirm, Qt::LeftButton);
            chosenLater(chosen);
        } else {
            // The row's menu was open while the session went.
            std::unique_ptr<QMenu> menu(asking->sessionMenu(session, nullptr));
            QTest::mouseClick(confirm, Qt::LeftButton);
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("Copy session"))
                    action->trigger();
        }
        QTRY_VERIFY(asking->findChild<QMessageBox*>("history-session-deleted"));
        auto* box = asking->findChild<QMessageBox*>("history-session-deleted");
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), exporting ? HistoryBrowser::exportDeletedMessage() : HistoryBrowser::copyDeletedMessage());
        QVERIFY(!other->findChild<QMessageBox*>("history-session-deleted"));
        QVERIFY(!QFileInfo::exists(chosen));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(!asking->actionError(fixedID(n)));
        box->buttons().first()->click();
        QTRY_VERIFY(!asking->findChild<QMessageBox*>("history-session-deleted"));
    }

    void timelineItemsAndAnswerText()
    {
        auto browser = open(AppLanguage::simplifiedChinese);
        HistoryTimeline* timeline = shownTimeline(*browser);
        QVERIFY(timeline);
        QCOMPARE(timeline->objectName(), QStringLiteral("history-timeline"));
        const TimelineView items{timeline};
        const HistoryTimelineModel* model = items.model();
        QCOMPARE(model->rowCount(), 4);
        const QString answerID = model->id(2);
        QCOMPARE(items.disclosureCount(answerID), 2); // evidence, sources
        QCOMPARE(items.disclosureTitle(answerID, 1), QStringLiteral("知识库来源与引用（3）"));
        items.copyItem(model->id(1));
        QCOMPARE(QGuiApplication::clipboard()->text(), model->event(1)->exported(false, false));

        // An answer that happens to equal an interface text is shown as written.
        browser->select(fixedID(3));
        QCoreApplication::processEvents(); // shown: laid out
        const TimelineView third{shownTimeline(*browser)};
        QCOMPARE(third.itemText(third.id(2), 0), QStringLiteral("Cancel"));

        browser->select(fixedID(4));
        const HistoryTimelineModel* legacy = TimelineView{shownTimeline(*browser)}.model();
        QCOMPARE(legacy->id(0), QStringLiteral("notice"));
        QCOMPARE(legacy->data(legacy->index(0)).toString(), QStringLiteral("这条旧记录仅保存了语音转写，没有 AI 回答。"));
    }

    void scrollBookmarkRestoredOnReturn()
    {
        // A long session, so the timeline scrolls.
        const QDateTime start = QDateTime::currentDateTime().addSecs(-3600);
        QList<SessionLine> lines;
        for (int i = 0; i < 60; ++i)
            lines.append(line(100 + i, Speaker::them, start.addSecs(i), QStringLiteral("Line number %1").arg(i)));
        SessionRecord longOne(fixedID(9), start, start.addSecs(60), lines);
        longOne.answers = QList<SessionAnswer>{};
        writeSessions(m_folder, {longOne});
        m_store = std::make_unique<SessionStore>(m_folder);
        loaded(*m_store);
        auto browser = open();
        browser->select(fixedID(1)); // depending on the hour, the long one may be the newest
        browser->select(fixedID(9));
        // Only the rows in view are laid out, not the rows far below.
        HistoryTimeline* timeline = shownTimeline(*browser);
        const TimelineView items{timeline};
        const auto [first, last] = items.rowsInView();
        QVERIFY(last < 60);
        QVERIFY(items.delegate()->laidOutRows() <= last - first + 3);
        // Scrolling to the end shows the last line (after the notice: 61 rows).
        QScrollBar* bar = timeline->verticalScrollBar();
        QTRY_VERIFY((bar->setValue(bar->maximum()), items.rowsInView().second == 60));
        QCOMPARE(items.model()->event(60)->content, QStringLiteral("Line number 59"));
        const QString target = QStringLiteral("speech-") + fixedID(1140).toString(QUuid::WithoutBraces);
        items.scrollTo(target);
        QCOMPARE(*timeline->topItemID(), target);
        browser->select(fixedID(1));
        QCOMPARE(browser->bookmarks().value(fixedID(9)), target);
        browser->select(fixedID(9));
        // The bookmarked item lies past the first items: the list opens there at once.
        QCOMPARE(shownTimeline(*browser)->topItemID().value_or(QString()), target);
        QVERIFY(browser->timeline()->verticalScrollBar()->value() > 0);

        // A new browser (window closed and opened again) starts at the top.
        auto again = open();
        again->select(fixedID(9));
        QCoreApplication::processEvents();
        QCOMPARE(shownTimeline(*again)->verticalScrollBar()->value(), 0);
    }

    // Items are measured when they come into view: paged to the end, every item of a long
    // session has been shown in order, each right below the one before and as tall as its
    // content, and the last one can be reached. Opening an answer's sources or a new width
    // moves the items below it.
    void timelineItemsStayStackedWhenScrolledAndOpened()
    {
        const QDateTime start = QDateTime::currentDateTime().addSecs(-7200);
        QList<SessionLine> lines;
        for (int i = 0; i < 90; ++i)
            lines.append(line(100 + i, i % 3 ? Speaker::them : Speaker::you, start.addSecs(i * 10),
                              QString(QStringLiteral("Line %1 of a long talk. ")).repeated(1 + i % 7).arg(i)));
        SessionRecord longOne(fixedID(9), start, start.addSecs(900), lines);
        QList<SessionAnswer> answers;
        for (int a = 0; a < 4; ++a)
            answers.append(answer(50 + a, start.addSecs(a * 200 + 5), QStringLiteral("Why?"),
                                  QString(QStringLiteral("Because of **reasons** [S1]. ")).repeated(40),
                                  {SessionCitation{1, QStringLiteral("d1"), QStringLiteral("Handbook"), 3, 0,
                                                   QStringLiteral("A passage.")}}));
        longOne.answers = answers;
        writeSessions(m_folder, {longOne});
        m_store = std::make_unique<SessionStore>(m_folder);
        loaded(*m_store);
        auto browser = open();
        browser->select(fixedID(9));
        HistoryTimeline* timeline = shownTimeline(*browser);
        const TimelineView items{timeline};
        const HistoryTimelineModel* model = items.model();
        QScrollBar* bar = timeline->verticalScrollBar();
        const int rows = model->rowCount();
        QCOMPARE(rows, longOne.timeline().size());

        const auto verifyStacked = [&](const char* what) {
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
            const auto [first, last] = items.rowsInView();
            const int width = timeline->viewport()->width() - 36;
            int bottom = -1;
            for (int row = first; row <= last; ++row) {
                const QString where = QStringLiteral("%1: item %2").arg(QLatin1String(what)).arg(row);
                QVERIFY2(model->id(row) == longOne.timeline().at(row).id, qPrintable(where));
                const QRect rect = items.itemRect(model->id(row));
                if (row > first)
                    QVERIFY2(rect.top() == bottom + 1 + 18, qPrintable(where));
                QVERIFY2(rect.height() == items.delegate()->layout(row, width).height(), qPrintable(where));
                bottom = rect.bottom();
            }
        };
        int seen = 0;
        for (int page = 0; page < 500 && seen < rows; ++page) {
            verifyStacked("paging");
            const auto [first, last] = items.rowsInView();
            QVERIFY(first <= seen);
            seen = std::max(seen, last + 1);
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        }
        QCOMPARE(seen, rows);
        bar->setValue(bar->maximum());
        verifyStacked("scrolled to the end");
        QVERIFY(items.itemRect(model->id(rows - 1)).bottom() < timeline->viewport()->height());

        QString firstAnswer;
        for (int row = 0; row < rows && firstAnswer.isEmpty(); ++row)
            if (model->event(row)->kind == SessionEvent::Kind::answer)
                firstAnswer = model->id(row);
        items.scrollTo(firstAnswer);
        verifyStacked("at the first answer");
        const int closed = items.itemRect(firstAnswer).height();
        const int sources = items.disclosureCount(firstAnswer) - 1;
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, items.disclosureRect(firstAnswer, sources).center());
        QVERIFY(items.isOpen(firstAnswer, sources));
        verifyStacked("sources opened");
        QVERIFY(items.itemRect(firstAnswer).height() > closed);

        browser->resize(560, 460);
        verifyStacked("narrower window");
        QCOMPARE(timeline->topItemID().value_or(QString()), firstAnswer);
    }

    // The list is brought up to date in place: a rename, a title arriving, a delete and a new
    // session leave the rows in view where they were (the same rows, at the same height) and
    // the selected row in view.
    void listKeepsItsPlaceAcrossChanges()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QList<SessionRecord> many;
        for (int i = 0; i < 40; ++i) {
            const QDateTime at = now.addSecs(-1800 * (i + 1));
            SessionRecord record(fixedID(100 + i), at, at.addSecs(60),
                                 {line(500 + i, Speaker::them, at, QStringLiteral("Line %1").arg(i))});
            record.answers = QList<SessionAnswer>{};
            record.generatedTitle = QStringLiteral("Session %1").arg(i);
            many.append(record);
        }
        writeSessions(m_folder, many);
        m_store = std::make_unique<SessionStore>(m_folder);
        loaded(*m_store);
        auto browser = open();
        QListView* list = browser->list();
        QScrollBar* bar = list->verticalScrollBar();
        QVERIFY(bar->maximum() > 600);
        bar->setValue(bar->maximum() / 2);
        // A session row in the middle of the view is selected.
        QModelIndex middle = list->indexAt(QPoint(10, list->viewport()->height() / 2));
        QVERIFY(middle.isValid());
        if (middle.data(SessionListModel::kindRole).toInt() != SessionListModel::sessionRow)
            middle = middle.siblingAtRow(middle.row() + 1);
        const QUuid chosen = middle.data(SessionListModel::idRole).toUuid();
        browser->select(chosen);
        struct Case {
            const char* what;
            std::function<void()> change;
        };
        const QList<Case> cases{
            {"rename above the view",
             [&] { m_store->rename(fixedID(100), QStringLiteral("A much longer title given by hand, long enough for two lines")); }},
            {"title arriving above the view",
             [&] { m_store->update(fixedID(101), [](SessionRecord& r) { r.generatedTitle = QStringLiteral("Caching talk"); }); }},
            {"delete above the view", [&] { m_store->deleteSession(fixedID(102)); }},
            {"new session",
             [&] {
                 QVERIFY(m_store->saveSnapshot({line(900, Speaker::them, now, QStringLiteral("Hello again"))}, now,
                                               now.addSecs(5), {}, {}));
             }},
            {"rename of the selected session", [&] { m_store->rename(chosen, QStringLiteral("Picked")); }},
        };
        for (const Case& c : cases) {
            // Persistent indexes follow a row that moves, and are lost when the list is
            // made again: the same rows, not new ones.
            const QPersistentModelIndex top(list->indexAt(QPoint(10, 1)));
            QVERIFY(top.isValid());
            const QString topKey = rowKey(top);
            const QString topText = top.data().toString();
            const int topAt = list->visualRect(top).top();
            const QPersistentModelIndex selected(list->currentIndex());
            QCOMPARE(selected.data(SessionListModel::idRole).toUuid(), chosen);
            c.change();
            QCoreApplication::processEvents();
            QVERIFY2(list->indexAt(QPoint(10, 1)) == top, c.what);
            QVERIFY2(rowKey(top) == topKey, c.what);
            QVERIFY2(top.data().toString() == topText, c.what);
            QVERIFY2(list->visualRect(top).top() == topAt, c.what);
            QVERIFY2(browser->selectedID() == chosen, c.what);
            QVERIFY2(list->currentIndex() == selected, c.what); // the same row, not a new one
            QVERIFY2(list->viewport()->rect().intersects(list->visualRect(selected)), c.what);
        }
        QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("Picked"));
        QCOMPARE(browser->findChild<QLabel*>("history-title")->text(), QStringLiteral("Picked"));
        QCOMPARE(shownTimeline(*browser)->accessibleName(), QStringLiteral("Picked"));
    }

    // A save, a rename or a record growing touches its own row only; the rest of a long
    // history is neither filled again nor moved. A new language still rewrites every row.
    void aChangeTouchesOnlyItsOwnRow()
    {
        auto browser = open();
        SessionListModel* model = browser->model();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        const auto details = [&](int n) {
            for (int i = 0; i < model->rowCount(); ++i)
                if (model->index(i, 0).data(SessionListModel::identifierRole).toString() == rowName(n))
                    return model->index(i, 0).data(SessionListModel::detailsRole).toString();
            return QString();
        };
        const QDateTime morning(QDate::currentDate(), QTime(0, 6));
        struct Case {
            const char* what;
            std::function<void()> change;
            QStringList insertedRows;
            QSet<QString> changedRows;
        };
        const QList<Case> cases{
            {"new session",
             [&] {
                 QVERIFY(m_store->saveSnapshot({line(90, Speaker::them, morning, QStringLiteral("Hello again"))},
                                               morning, morning.addSecs(5), {}, {}, fixedID(9)));
             },
             {rowName(9)}, {}},
            {"rename", [&] { m_store->rename(fixedID(3), QStringLiteral("Thesis defence")); }, {}, {rowName(3)}},
            {"a line more",
             [&] {
                 m_store->update(fixedID(2), [](SessionRecord& record) {
                     record.lines.append(line(91, Speaker::you, record.startedAt.addSecs(9), QStringLiteral("Sure.")));
                 });
             },
             {}, {rowName(2)}},
        };
        for (const Case& c : cases) {
            inserted.clear();
            changed.clear();
            const quint64 taken = model->rowsTaken();
            c.change();
            QCoreApplication::processEvents();
            QVERIFY2(model->rowsTaken() - taken == 1, c.what); // not the whole list handed over again
            QStringList insertedRows;
            for (const QList<QVariant>& signal : inserted)
                for (int row = signal[1].toInt(); row <= signal[2].toInt(); ++row)
                    insertedRows.append(model->index(row, 0).data(SessionListModel::identifierRole).toString());
            QSet<QString> changedRows;
            for (const QList<QVariant>& signal : changed)
                for (int row = signal[0].toModelIndex().row(); row <= signal[1].toModelIndex().row(); ++row)
                    changedRows.insert(model->index(row, 0).data(SessionListModel::identifierRole).toString());
            QVERIFY2(insertedRows == c.insertedRows, c.what);
            QVERIFY2(changedRows == c.changedRows, c.what);
            QVERIFY2(removed.isEmpty() && moved.isEmpty(), c.what);
        }
        QCOMPARE(details(2), QStringLiteral("50 sec · 2 messages"));
        QCOMPARE(rowIDs(*browser), (QStringList{"# Today", rowName(9), rowName(1), "# Yesterday", rowName(2),
                                                "# Earlier", rowName(3), rowName(4)}));

        browser->setLanguage(AppLanguage::simplifiedChinese);
        for (int n : {1, 2, 3, 4, 9})
            QVERIFY2(!details(n).contains(QStringLiteral("message")), qPrintable(details(n)));
    }

    // A save after a session's start moved sorts the store's list again, and other sessions
    // move with it: the list shows the new order, not only the new row among the old order.
    void aSaveThatSortsTheListAgainShowsTheNewOrder()
    {
        auto browser = open();
        const QDateTime longAgo(QDate::currentDate().addDays(-50), QTime(10, 0));
        QVERIFY(m_store->update(fixedID(3), [&](SessionRecord& record) { record.startedAt = longAgo; }));
        QCoreApplication::processEvents();
        const QDateTime morning(QDate::currentDate(), QTime(0, 6));
        QVERIFY(m_store->saveSnapshot({line(90, Speaker::them, morning, QStringLiteral("Hello again"))}, morning,
                                      morning.addSecs(5), {}, {}, fixedID(9)));
        QCoreApplication::processEvents();
        QCOMPARE(rowIDs(*browser), (QStringList{"# Today", rowName(9), rowName(1), "# Yesterday", rowName(2),
                                                "# Earlier", rowName(4), rowName(3)}));
        QCOMPARE(browser->selectedID(), fixedID(1));
    }

    // A session saved while a search is in force joins the search's results in its place, in
    // the same turn, with no new search of the whole history; one that does not match leaves
    // the list alone. A group the results lacked comes with its heading, in one insertion.
    void aSessionSavedDuringASearchJoinsItsResults_data()
    {
        const QDate today = QDate::currentDate();
        QTest::addColumn<QDateTime>("startedAt");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("insertedAt");
        QTest::addColumn<int>("insertedRows");
        QTest::newRow("newest") << QDateTime(today, QTime(0, 6)) << QStringLiteral("Caching again")
                                << QStringList{"# Today", rowName(9), rowName(1), "# Earlier", rowName(3)} << 1 << 1;
        QTest::newRow("between two")
            << QDateTime(today.addDays(-3), QTime(9, 0)) << QStringLiteral("A cache miss")
            << QStringList{"# Today", rowName(1), "# Earlier", rowName(9), rowName(3)} << 3 << 1;
        QTest::newRow("in a group not listed")
            << QDateTime(today.addDays(-1), QTime(12, 0)) << QStringLiteral("Cache keys")
            << QStringList{"# Today", rowName(1), "# Yesterday", rowName(9), "# Earlier", rowName(3)} << 2 << 2;
        QTest::newRow("not matching") << QDateTime(today, QTime(0, 6)) << QStringLiteral("Budget talk")
                                      << QStringList{"# Today", rowName(1), "# Earlier", rowName(3)} << -1 << 0;
    }
    void aSessionSavedDuringASearchJoinsItsResults()
    {
        QFETCH(QDateTime, startedAt);
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QFETCH(int, insertedAt);
        QFETCH(int, insertedRows);
        auto browser = open();
        browser->setQuery(QStringLiteral("cach"));
        settle(*browser);
        QCOMPARE(rowIDs(*browser), (QStringList{"# Today", rowName(1), "# Earlier", rowName(3)}));
        QCOMPARE(browser->selectedID(), fixedID(1));
        SessionListModel* model = browser->model();
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        const quint64 taken = model->rowsTaken();

        QVERIFY(m_store->saveSnapshot({line(90, Speaker::them, startedAt, text)}, startedAt, startedAt.addSecs(5), {},
                                      {}, fixedID(9)));
        // Before the event loop has run a turn: nothing waits for a search.
        QVERIFY(!browser->isSearching());
        QCOMPARE(rowIDs(*browser), rows);
        QCOMPARE(model->rowsTaken() - taken, quint64(insertedRows));
        if (insertedRows) {
            QCOMPARE(inserted.count(), 1);
            QCOMPARE(inserted[0][1].toInt(), insertedAt);
            QCOMPARE(inserted[0][2].toInt(), insertedAt + insertedRows - 1);
        } else {
            QCOMPARE(inserted.count(), 0);
        }
        QCOMPARE(browser->selectedID(), fixedID(1));
        QCOMPARE(browser->list()->currentIndex().data(SessionListModel::idRole).toUuid(), fixedID(1));
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(),
                 insertedRows ? QStringLiteral("3 sessions") : QStringLiteral("2 sessions"));
        // Nor does a search that comes later change it.
        settle(*browser);
        QCoreApplication::processEvents();
        QCOMPARE(rowIDs(*browser), rows);
        QVERIFY(reset.isEmpty() && removed.isEmpty());
        QCOMPARE(inserted.count(), insertedRows ? 1 : 0);
    }

    void aHiddenBrowserCatchesUpWhenShown()
    {
        auto browser = open();
        QSignalSpy inserted(browser->list()->model(), &QAbstractItemModel::rowsInserted);
        browser->hide();
        const QDateTime morning(QDate::currentDate(), QTime(0, 6));
        QVERIFY(m_store->saveSnapshot({line(90, Speaker::them, morning, QStringLiteral("Hello again"))}, morning,
                                      morning.addSecs(5), {}, {}, fixedID(9)));
        m_store->rename(fixedID(3), QStringLiteral("Thesis defence"));
        QCoreApplication::processEvents();
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("4 sessions"));

        browser->show();
        QCoreApplication::processEvents();
        QCOMPARE(inserted.count(), 1); // caught up once
        QCOMPARE(rowIDs(*browser), (QStringList{"# Today", rowName(9), rowName(1), "# Yesterday", rowName(2),
                                                "# Earlier", rowName(3), rowName(4)}));
        QCOMPARE(browser->list()->model()->index(6, 0).data().toString(), QStringLiteral("Thesis defence"));
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("5 sessions"));
        QCOMPARE(browser->selectedID(), fixedID(9)); // shown again: the newest
    }

    void keyboardMovesOpensAndDeletes()
    {
        // The list's delegate leaves the list's keys alone: it closes no editor of its own.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("commitData|closeEditor")));
        auto browser = open();
        QListView* list = browser->list();
        QVERIFY(list->focusPolicy() & Qt::TabFocus);
        list->setFocus();
        QCOMPARE(browser->selectedID(), fixedID(1));
        // Down passes over the day headings and shows the session it lands on.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(browser->selectedID(), fixedID(2));
        QCOMPARE(browser->findChild<QLabel*>("history-title")->text(), m_store->sessions()[1].title());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(browser->selectedID(), fixedID(4)); // the last row stays selected
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(browser->selectedID(), fixedID(3));
        QCOMPARE(list->currentIndex().data(SessionListModel::idRole).toUuid(), fixedID(3));
        // Return opens the session: its timeline takes the keyboard (once its record is read).
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(shownTimeline(*browser));
        QCOMPARE(browser->focusWidget(), static_cast<QWidget*>(browser->timeline()));
        // Delete asks first.
        QTest::keyClick(list, Qt::Key_Delete);
        auto* box = browser->findChild<QMessageBox*>("history-delete-dialog");
        QVERIFY(box);
        QTest::mouseClick(box->findChild<QPushButton*>("history-delete-confirm"), Qt::LeftButton);
        QCOMPARE(m_store->sessions().size(), 3);
        QTRY_VERIFY(!rowIDs(*browser).contains(rowName(3)));
    }

    // Opening a long history measures the rows that show; the others are measured while the
    // list is idle, each once (those in view again when the scroll bar comes and narrows them).
    void aLongHistoryMeasuresWhatShows()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QList<SessionRecord> many;
        for (int i = 0; i < 300; ++i) {
            const QDateTime at = now.addSecs(-1800 * (i + 1));
            SessionRecord record(fixedID(100 + i), at, at.addSecs(60),
                                 {line(500 + i, Speaker::them, at, QStringLiteral("Line %1").arg(i))});
            record.answers = QList<SessionAnswer>{};
            record.generatedTitle = QStringLiteral("Session %1, a title long enough for two lines or so").arg(i);
            many.append(record);
        }
        writeSessions(m_folder, many);
        m_store = std::make_unique<SessionStore>(m_folder);
        loaded(*m_store);
        HistoryBrowser browser(m_store.get(), AppLanguage::english, nullptr, nullptr, QStringList{});
        browser.resize(720, 460);
        browser.show();
        RowListView* list = browser.list();
        const int rows = list->model()->rowCount();
        QVERIFY(rows > 300);
        int inView = 0;
        for (int row = 0; row < rows; ++row)
            inView += list->viewport()->rect().intersects(list->visualRect(list->model()->index(row, 0))) ? 1 : 0;
        QVERIFY2(list->measureCount() <= quint64(inView + 2), qPrintable(QString::number(list->measureCount())));
        QVERIFY(list->hasEstimates());
        QTRY_VERIFY_WITH_TIMEOUT(!list->hasEstimates(), 10000);
        QVERIFY2(list->measureCount() <= quint64(rows + inView), qPrintable(QString::number(list->measureCount())));
    }

    // The ring of the row the keyboard is on lies inside the row: the list paints again only
    // the row the keyboard left, so anything drawn past it would stay on the rows beside it.
    void theFocusRingStaysInsideItsRow()
    {
        QStandardItemModel model;
        auto* item = new QStandardItem(QStringLiteral("Cache sharding interview"));
        item->setData(SessionListModel::sessionRow, SessionListModel::kindRole);
        item->setData(QStringLiteral("5 min · 4 messages"), SessionListModel::detailsRole);
        model.appendRow(item);
        const QModelIndex index = model.index(0, 0);
        SessionRowDelegate delegate([](const QModelIndex&) { return QStringLiteral("00:05"); }, nullptr);
        QStyleOptionViewItem option;
        option.rect = QRect(QPoint(0, 0), delegate.sizeHint(option, index)).translated(12, 12);
        option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_HasFocus;
        QImage canvas(option.rect.size() + QSize(24, 24), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        {
            QPainter painter(&canvas);
            delegate.paint(&painter, option, index);
        }
        int outside = 0;
        bool ringed = false;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x) {
                const bool painted = canvas.pixel(x, y) != qRgb(255, 255, 255);
                outside += painted && !option.rect.contains(x, y) ? 1 : 0;
                ringed = ringed || (painted && x == option.rect.left());
            }
        QVERIFY(ringed);
        QCOMPARE(outside, 0);
    }

    // The list lets the keyboard go: Tab goes on to the header's actions, Shift+Tab back to the
    // list and on to the search field, and Escape reaches the window (which closes).
    void tabAndEscapeLeaveTheList()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("commitData|closeEditor")));
        auto browser = open();
        browser->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(browser.get()));
        QVERIFY(shownTimeline(*browser));
        struct EscapeSpy : QObject {
            int escapes = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                    ++escapes;
                return false;
            }
        } spy;
        browser->installEventFilter(&spy);
        QListView* list = browser->list();
        list->setFocus(Qt::TabFocusReason);
        const auto focused = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("history-copy"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("history-list"));
        QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focused(), QStringLiteral("history-search"));
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Escape);
        QCOMPARE(spy.escapes, 1);
        QCOMPARE(browser->selectedID(), fixedID(1)); // the keys moved no selection
    }

    // Copy, export, a rename and a title or naming state arriving change only the header: the
    // timeline stays, with its scroll position and the sources the user opened.
    void headerChangesLeaveTheTimeline()
    {
        FakeActions actions(m_store.get());
        auto browser = open(AppLanguage::english, &actions);
        QTemporaryDir target;
        QString chosen = target.path() + QStringLiteral("/notes.md");
        browser->setExportChooser(
            [&](QWidget*, const QString&, bool, std::function<void(const QString&)> done) { done(chosen); });
        HistoryTimeline* timeline = shownTimeline(*browser);
        const TimelineView items{timeline};
        const QString answerID = items.id(2);
        const int sources = items.disclosureCount(answerID) - 1;
        items.scrollTo(answerID);
        QTest::mouseClick(timeline->viewport(), Qt::LeftButton, {}, items.disclosureRect(answerID, sources).center());
        QVERIFY(items.isOpen(answerID, sources));
        const QString top = timeline->topItemID().value_or(QString());
        struct Case {
            const char* what;
            std::function<void()> change;
        };
        const QList<Case> cases{
            {"copy", [&] { QTest::mouseClick(browser->findChild<QToolButton*>("history-copy"), Qt::LeftButton); }},
            {"export", [&] { browser->exportSession(m_store->sessions()[0], true); }},
            {"failed export",
             [&] {
                 chosen = target.path() + QStringLiteral("/missing/notes.md");
                 browser->exportSession(m_store->sessions()[0], true);
             }},
            {"naming", [&] { browser->regenerateTitle(m_store->sessions()[0]); }},
            {"title arriving",
             [&] {
                 m_store->update(fixedID(1), [](SessionRecord& r) {
                     r.generatedTitle = QStringLiteral("Sharding by tenant");
                     r.namingState.reset();
                 });
             }},
            {"rename", [&] { m_store->rename(fixedID(1), QStringLiteral("Cache interview")); }},
        };
        for (const Case& c : cases) {
            c.change();
            QCoreApplication::processEvents();
            QVERIFY2(browser->timeline() == timeline, c.what);
            QVERIFY2(items.isOpen(answerID, sources), c.what);
            QVERIFY2(timeline->topItemID() == top, c.what);
        }
        QVERIFY(browser->copied());
        QVERIFY(browser->findChild<QLabel*>("history-error"));
        QCOMPARE(browser->findChild<QLabel*>("history-title")->text(), QStringLiteral("Cache interview"));
    }

    // A session whose file cannot be read any more stays listed and says why, in the header
    // and when it is copied; the others show as before.
    void anUnreadableSessionSaysWhy()
    {
        QVERIFY(QFile::remove(*m_store->fileURL(fixedID(2))));
        auto browser = open();
        browser->select(fixedID(2));
        settle(*browser);
        QVERIFY(!browser->timeline());
        QCOMPARE(browser->findChild<QLabel*>("history-error")->text(), SessionStore::unreadableMessage());
        QVERIFY(rowIDs(*browser).contains(rowName(2)));

        browser->select(fixedID(1));
        QVERIFY(shownTimeline(*browser));
        QVERIFY(!browser->findChild<QLabel*>("history-error"));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        browser->copySession(m_store->sessions()[1], false);
        QTRY_VERIFY(browser->actionError(fixedID(2)));
        QCOMPARE(*browser->actionError(fixedID(2)), SessionStore::unreadableMessage());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(!browser->findChild<QLabel*>("history-error")); // the session shown is fine
    }

    // Put on screen again (the window closed and opened, or the settings page left and shown
    // again), the browser starts as a new one: no search, the newest session selected and shown
    // from its first item, the list at its top, no copy mark or error; the scroll bookmarks
    // went when it was closed, with the record it showed. A search that left today's sessions
    // out scrolled the whole list to its first match's day: shown again, the list still starts
    // at "Today".
    void shownAgainStartsAfresh_data()
    {
        QTest::addColumn<bool>("asPage");
        QTest::addColumn<QString>("query");
        QTest::newRow("window") << false << QStringLiteral("Line");
        QTest::newRow("settings page") << true << QStringLiteral("Line");
        QTest::newRow("window, search without today") << false << QStringLiteral("Zanzibar");
        QTest::newRow("settings page, search without today") << true << QStringLiteral("Zanzibar");
    }
    void shownAgainStartsAfresh()
    {
        QFETCH(bool, asPage);
        QFETCH(QString, query);
        // Long sessions that all match one word, all but today's another, enough of them for
        // the list to scroll.
        const QDate today = QDate::currentDate();
        const auto longSession = [today](int n, const QDateTime& start) {
            const QString text = start.date() == today ? QStringLiteral("Line number %1") : QStringLiteral("Line number %1 in Zanzibar");
            QList<SessionLine> lines;
            for (int i = 0; i < 60; ++i)
                lines.append(line(100 * n + i, Speaker::them, start.addSecs(i), text.arg(i)));
            SessionRecord record(fixedID(n), start, start.addSecs(60), lines);
            record.answers = QList<SessionAnswer>{};
            return record;
        };
        QList<SessionRecord> records{longSession(20, QDateTime(today, QTime(0, 10))),
                                     longSession(21, QDateTime(today.addDays(-2), QTime(9, 0)))};
        for (int n = 30; n < 50; ++n)
            records.append(longSession(n, QDateTime(today.addDays(-3 - n), QTime(9, 0))));
        writeSessions(m_folder, records);
        m_store = std::make_unique<SessionStore>(m_folder);
        loaded(*m_store);

        QStackedWidget stack;
        QWidget otherPage;
        auto browser = std::make_unique<HistoryBrowser>(m_store.get(), AppLanguage::english, nullptr, nullptr, QStringList{});
        QTemporaryDir target;
        browser->setExportChooser([&](QWidget*, const QString&, bool, std::function<void(const QString&)> done) {
            done(target.path() + QStringLiteral("/missing/notes.txt"));
        });
        const auto putAway = [&] {
            if (asPage)
                stack.setCurrentWidget(&otherPage);
            else
                browser->hide();
        };
        const auto putOnScreen = [&] {
            if (asPage)
                stack.setCurrentWidget(browser.get());
            else
                browser->show();
            QCoreApplication::processEvents();
            settle(*browser);
        };
        if (asPage) {
            stack.addWidget(browser.get());
            stack.addWidget(&otherPage);
            stack.resize(720, 460);
            stack.show();
        } else {
            browser->resize(720, 460);
        }
        putOnScreen();
        QCOMPARE(browser->selectedID(), fixedID(20));

        // Read down the newest session, search, pick an older one and read down it, scroll the
        // list, copy, and fail an export.
        QScrollBar* timelineBar = shownTimeline(*browser)->verticalScrollBar();
        QTRY_VERIFY((timelineBar->setValue(timelineBar->maximum()), timelineBar->value() > 0));
        QTest::keyClicks(browser->findChild<QLineEdit*>("history-search"), query);
        settle(*browser);
        browser->select(fixedID(21));
        timelineBar = shownTimeline(*browser)->verticalScrollBar();
        QTRY_VERIFY((timelineBar->setValue(timelineBar->maximum()), timelineBar->value() > 0));
        QCOMPARE(browser->bookmarks().keys(), QList<QUuid>{fixedID(20)});
        QScrollBar* listBar = browser->list()->verticalScrollBar();
        QVERIFY(listBar->maximum() > 0);
        listBar->setValue(listBar->maximum());
        QTest::mouseClick(browser->findChild<QToolButton*>("history-copy"), Qt::LeftButton);
        QVERIFY(browser->copied());
        browser->exportSession(listedSession(*m_store, 20), false); // not the one shown: read first
        QTRY_VERIFY(browser->actionError(fixedID(20)));
        browser->exportSession(listedSession(*m_store, 21), false);
        QVERIFY(browser->findChild<QLabel*>("history-error"));

        putAway();
        QVERIFY(browser->bookmarks().isEmpty());
        QVERIFY(!browser->timeline());

        putOnScreen();
        QCOMPARE(browser->query(), QString());
        QCOMPARE(browser->findChild<QLineEdit*>("history-search")->text(), QString());
        QCOMPARE(browser->filtered().size(), 26);
        QCOMPARE(browser->selectedID(), fixedID(20));
        QCOMPARE(listBar->value(), 0);
        QCOMPARE(browser->list()->topRow(), 0); // the "Today" heading
        QVERIFY(!browser->copied());
        QVERIFY(!browser->findChild<QLabel*>("history-error"));
        QVERIFY(!browser->actionError(fixedID(20)) && !browser->actionError(fixedID(21)));
        QCOMPARE(shownTimeline(*browser)->verticalScrollBar()->value(), 0);
        // The older one starts at its top too: its bookmark went with the window.
        browser->select(fixedID(21));
        QCOMPARE(shownTimeline(*browser)->verticalScrollBar()->value(), 0);
    }

    // What went wrong belongs to the session it happened to: a failed export of one session
    // never stands over another's "could not be read", a failed copy of another session never
    // shows in the header of the one shown, and the store's "could not be read" (about one
    // record) shows only with that record. The store's failures of storage show wherever the
    // user is.
    void anErrorBelongsToItsSession()
    {
        auto browser = open();
        QTemporaryDir target;
        QString chosen = target.path() + QStringLiteral("/missing/notes.txt");
        browser->setExportChooser(
            [&](QWidget*, const QString&, bool, std::function<void(const QString&)> done) { done(chosen); });
        const auto headerError = [&] {
            auto* label = browser->findChild<QLabel*>("history-error");
            return label ? label->text() : QString();
        };
        const auto listed = [&](int n) { return listedSession(*m_store, n); };

        browser->exportSession(listed(1), false);
        const QString exportFailure = headerError();
        QVERIFY(!exportFailure.isEmpty());
        QVERIFY(exportFailure != SessionStore::unreadableMessage());

        QVERIFY(QFile::remove(*m_store->fileURL(fixedID(2))));
        browser->select(fixedID(2));
        settle(*browser);
        QVERIFY(!browser->timeline());
        QCOMPARE(headerError(), SessionStore::unreadableMessage());
        browser->setLanguage(AppLanguage::simplifiedChinese);
        settle(*browser);
        QCOMPARE(headerError(), L10n::text(SessionStore::unreadableMessage(), AppLanguage::simplifiedChinese));
        browser->setLanguage(AppLanguage::english);
        settle(*browser);

        browser->select(fixedID(3));
        QVERIFY(shownTimeline(*browser));
        QCOMPARE(headerError(), QString());
        QVERIFY(!m_store->rename(fixedID(2), QStringLiteral("Budget")));
        QCOMPARE(m_store->lastError(), SessionStore::unreadableMessage());
        QCoreApplication::processEvents();
        QCOMPARE(headerError(), QString());

        browser->select(fixedID(1));
        QVERIFY(shownTimeline(*browser));
        QCOMPARE(headerError(), exportFailure);
        browser->copySession(listed(2), false);
        QTRY_VERIFY(browser->actionError(fixedID(2)));
        QCOMPARE(headerError(), exportFailure);

        // A transcript draft that cannot be written (a folder in its place) fails a save of the
        // store; the header shows it once its own export succeeded.
        QString draft = *m_store->fileURL(fixedID(3));
        draft.replace(QStringLiteral(".json"), QStringLiteral(".txt"));
        QFile::remove(draft);
        QVERIFY(QDir().mkpath(draft));
        QVERIFY(m_store->rename(fixedID(3), QStringLiteral("Thesis review")));
        QVERIFY(m_store->lastError());
        QCOMPARE(headerError(), exportFailure);
        chosen = target.path() + QStringLiteral("/notes.txt");
        browser->exportSession(listed(1), false);
        QCOMPARE(headerError(), *m_store->lastError());
    }

    // Opened while the folder is still being read: no empty state and no count is claimed,
    // and the list, its count and the newest session follow once it has been read.
    void openedWhileTheFolderIsRead()
    {
        m_store = std::make_unique<SessionStore>(m_folder);
        QVERIFY(m_store->isLoading());
        auto browser = std::make_unique<HistoryBrowser>(m_store.get(), AppLanguage::english, nullptr, nullptr, QStringList{});
        browser->resize(720, 460);
        browser->show();
        QVERIFY(browser->isSearching());
        QVERIFY(!browser->findChild<QLabel*>("history-empty-title"));
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QString());
        settle(*browser);
        QCOMPARE(rowIDs(*browser).size(), 7);
        QCOMPARE(browser->findChild<QLabel*>("history-count")->text(), QStringLiteral("4 sessions"));
        QCOMPARE(browser->selectedID(), fixedID(1));
        QVERIFY(shownTimeline(*browser));
    }

    void markdownIsSanitised()
    {
        // History shows answers through the same strict view as the floating window.
        const QString html = MarkdownRender::toHtml(
            QStringLiteral("**bold** <b>raw</b> ![x](file:///etc/passwd) [web](https://example.org) [local](file:///tmp/x)"));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;raw&lt;/b&gt;")));
        QVERIFY(!html.contains(QStringLiteral("<img")));
        QVERIFY(!html.contains(QStringLiteral("passwd")));
        QVERIFY(!html.contains(QStringLiteral("file:")));
        QVERIFY(html.contains(QStringLiteral("https://example.org")));
        QList<QUrl> opened;
        MarkdownView view(QStringLiteral("[web](https://example.org)"));
        view.setOpener([&](const QUrl& url) { opened.append(url); });
        Q_EMIT view.linkActivated(QStringLiteral("file:///tmp/x"));
        Q_EMIT view.linkActivated(QStringLiteral("javascript:alert(1)"));
        Q_EMIT view.linkActivated(QStringLiteral("https://example.org"));
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org"))});
    }
};

QTEST_MAIN(HistoryBrowserTest)
#include "tst_historybrowser.moc"
