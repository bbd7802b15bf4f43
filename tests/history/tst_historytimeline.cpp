#include "HistoryFixtures.h"
#include "TimelineView.h"

#include "history/HistoryMessage.h"
#include "history/HistoryRules.h"
#include "history/HistoryTimeline.h"
#include "history/HistoryTimelineDelegate.h"
#include "history/HistoryTimelineModel.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace cw;
using namespace cw::test;

namespace {

// A session of `lineCount` lines of varied length, with an answer (Markdown, an evidence
// section, two sources) after every 25th line.
SessionRecord longSession(int lineCount)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(-4 * 3600);
    QList<SessionLine> lines;
    for (int i = 0; i < lineCount; ++i)
        lines.append(line(10000 + i, i % 3 ? Speaker::them : Speaker::you, start.addSecs(i * 3),
                          QString(QStringLiteral("Line %1 of a long talk. ")).repeated(1 + i % 9).arg(i)));
    SessionRecord record(fixedID(9), start, start.addSecs(lineCount * 3 + 5), lines);
    QList<SessionAnswer> answers;
    for (int a = 0; a < lineCount / 25; ++a)
        answers.append(answer(500 + a, start.addSecs(a * 75 + 1), QStringLiteral("Why this design?"),
                              QString(QStringLiteral("Because of **reasons** [S1]. ")).repeated(20 + a % 5)
                                  + QStringLiteral("\n\n### Evidence & notes\nThe handbook says so [S2]."),
                              {SessionCitation{1, QStringLiteral("d1"), QStringLiteral("Handbook"), 3, 0,
                                               QStringLiteral("A passage.")},
                               SessionCitation{2, QStringLiteral("d2"), QStringLiteral("Runbook"), std::nullopt, 1,
                                               QStringLiteral("Another passage.")}}));
    record.answers = answers;
    return record;
}

// The timeline in a window of its own, shown (or not) as the history window shows it. Where an
// item and its parts are is read as the user sees it: the list's rows, laid out by its delegate.
struct Shown {
    std::unique_ptr<QWidget> window;
    HistoryTimeline* timeline = nullptr;

    explicit Shown(const SessionRecord& record, std::optional<QString> bookmark = std::nullopt,
                   AppLanguage language = AppLanguage::english, bool show = true)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        timeline = new HistoryTimeline(record, HistoryTimelineRules(HistoryRules(language, {})), std::move(bookmark),
                                       window.get());
        layout->addWidget(timeline);
        window->resize(560, 420);
        if (show) {
            window->show();
            QCoreApplication::processEvents();
        }
    }
    QScrollBar* bar() const { return timeline->verticalScrollBar(); }
    TimelineView view() const { return {timeline}; }
    HistoryTimelineModel* model() const { return view().model(); }
    HistoryTimelineDelegate* delegate() const { return view().delegate(); }
    QWidget* viewport() const { return timeline->viewport(); }
    int width() const { return timeline->viewport()->width() - 36; }
    QString id(int row) const { return model()->id(row); }
    void settle() const
    {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }
    void pageDown() const
    {
        bar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        settle();
    }
    void scrollTo(const QString& id) const { view().scrollTo(id); }
    std::pair<int, int> rowsInView() const { return view().rowsInView(); }
    int measuredRows() const { return view().measuredRows(); }
    QRect itemRect(const QString& id) const { return view().itemRect(id); }
    const HistoryMessage& laidOut(const QString& id) const { return view().laidOut(id); }
    QRect copyButtonRect(const QString& id) const { return view().copyButtonRect(id); }
    QRect disclosureRect(const QString& id, int disclosure) const { return view().disclosureRect(id, disclosure); }
    bool isOpen(const QString& id, int disclosure) const { return view().isOpen(id, disclosure); }
    QString linkAt(const QString& id, const QPoint& point) const { return view().linkAt(id, point); }
    QString copied() const { return view().copied(); }
    QString top() const { return view().top(); }
    // The rows in view: each right below the one before, as tall as its own layout.
    void verifyStacked(const char* what) const
    {
        const auto [first, last] = rowsInView();
        QVERIFY2(first <= last, what);
        int bottom = -1;
        for (int row = first; row <= last; ++row) {
            const QRect rect = itemRect(id(row));
            const QString where = QStringLiteral("%1: row %2").arg(QLatin1String(what)).arg(row);
            QVERIFY2(!rect.isEmpty(), qPrintable(where));
            if (row > first)
                QVERIFY2(rect.top() == bottom + 1 + 18, qPrintable(where));
            QVERIFY2(rect.height() == delegate()->layout(row, width()).height(), qPrintable(where));
            QVERIFY2(rect.left() == 18 && rect.width() == width(), qPrintable(where));
            bottom = rect.bottom();
        }
    }
    QPoint centreOf(const QRect& rect) const { return rect.center(); }
};

void sendMouse(QWidget* target, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent event(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void click(QWidget* target, const QPoint& at)
{
    sendMouse(target, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

// Opens the context menu at `at` and picks its entry with this text.
void chooseFromMenu(QWidget* viewport, const QPoint& at, const QString& text)
{
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QCoreApplication::sendEvent(viewport, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    for (QAction* action : menu->actions())
        if (action->text() == text)
            action->trigger();
    menu->close();
}

} // namespace

class HistoryTimelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows are the notice (only for a session without answers) and the items in time order,
    // found by their ids.
    void rowsAreTheNoticeAndTheItems()
    {
        const QList<SessionRecord> sessions = fixtureSessions();
        struct Case {
            const char* what;
            SessionRecord record;
            QString notice;
        };
        const QList<Case> cases{
            {"answers", sessions[0], {}},
            {"empty answers list", sessions[1], QStringLiteral("No AI answers in this session.")},
            {"record without answers", sessions[3], QStringLiteral("This older record contains transcripts only.")},
        };
        for (const Case& c : cases) {
            const HistoryTimelineModel model(c.record, HistoryTimelineRules(HistoryRules(AppLanguage::english, {})));
            const QList<SessionEvent> events = c.record.timeline();
            const int first = c.notice.isEmpty() ? 0 : 1;
            QVERIFY2(model.rowCount() == events.size() + first, c.what);
            if (first) {
                QVERIFY2(model.id(0) == QStringLiteral("notice"), c.what);
                QVERIFY2(model.data(model.index(0)).toString() == c.notice, c.what);
                QVERIFY2(!model.event(0), c.what);
            }
            for (int i = 0; i < events.size(); ++i) {
                QVERIFY2(model.event(first + i) && *model.event(first + i) == events[i], c.what);
                QVERIFY2(model.rowOf(events[i].id) == first + i, c.what);
                QVERIFY2(model.data(model.index(first + i), HistoryTimelineModel::IdRole).toString() == events[i].id, c.what);
            }
            QVERIFY2(model.rowOf(QStringLiteral("speech-nothing")) == -1, c.what);
        }
    }

    // A screen reader finds the items as a list named by the session's title, each saying who
    // spoke, when and what, as shown (an answer without its Markdown marks).
    void screenReadersFindTheItems()
    {
        Shown shown(fixtureSessions()[0]);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(shown.timeline);
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Cache sharding interview"));
        QCOMPARE(list->childCount(), shown.model()->rowCount());
        const QStringList expected{
            QStringLiteral("Remote speech, %1: How would you shard the cache layer?"),
            QStringLiteral("Recognized question, %1: How would you shard the cache layer?"),
            QStringLiteral("AI answer, %1: Shard by tenant [S1].\nEvidence & notes\nThe handbook covers rebalancing [S2] [S3]."),
            QStringLiteral("Your speech, %1: By tenant, with consistent hashing."),
        };
        for (int row = 0; row < list->childCount(); ++row) {
            const QString time = shown.model()->rules().time(*shown.model()->event(row));
            QCOMPARE(list->child(row)->text(QAccessible::Name), expected[row].arg(time));
        }
    }

    // A bookmark far down a 3,000-line session opens there at once: only the rows in view are
    // measured and laid out, not every row up to it. At the end of the list the bookmarked
    // item cannot reach the top: the list ends at its bottom. An unknown id starts at the top.
    void opensAtTheBookmarkMeasuringOnlyWhatIsInView()
    {
        const SessionRecord record = longSession(3000);
        const QList<SessionEvent> events = record.timeline();
        struct Case {
            const char* what;
            std::optional<QString> bookmark;
            QString top;    // expected at the top; empty: some item before the bookmark
            bool atEnd;
        };
        const QList<Case> cases{
            {"far down", events[2900].id, events[2900].id, false},
            {"last item", events.last().id, QString(), true},
            {"unknown id", QStringLiteral("speech-gone"), events[0].id, false},
            {"none", std::nullopt, events[0].id, false},
        };
        for (const Case& c : cases) {
            Shown shown(record, c.bookmark);
            const QString top = shown.top();
            if (c.top.isEmpty())
                QVERIFY2(top != *c.bookmark && shown.model()->rowOf(top) > 3000, c.what);
            else
                QVERIFY2(top == c.top, c.what);
            QVERIFY2((shown.bar()->value() == shown.bar()->maximum()) == c.atEnd, c.what);
            const auto [first, last] = shown.rowsInView();
            QVERIFY2(shown.measuredRows() <= last - first + 3, c.what);
            QVERIFY2(shown.delegate()->laidOutRows() <= last - first + 3, c.what);
            shown.verifyStacked(c.what);
        }
    }

    // Paging down a long session shows every item in order, each right below the one before
    // and as tall as its content, and reaches the last one; what was read is not kept laid
    // out. Paging back up returns page by page to the first item.
    void pagingShowsEveryItemInOrder()
    {
        const SessionRecord record = longSession(400);
        Shown shown(record);
        const int rows = shown.model()->rowCount();
        int next = 0;
        int pages = 0;
        QList<int> pageTops;
        while (pages++ < 2000) {
            shown.verifyStacked("paging down");
            const auto [first, last] = shown.rowsInView();
            QVERIFY(first <= next); // no item skipped
            next = std::max(next, last + 1);
            pageTops.append(shown.bar()->value());
            if (shown.bar()->value() == shown.bar()->maximum())
                break;
            shown.pageDown();
        }
        QCOMPARE(next, rows);
        const QRect last = shown.itemRect(shown.id(rows - 1));
        QVERIFY(!last.isEmpty() && last.bottom() < shown.viewport()->height());
        QVERIFY(shown.delegate()->laidOutRows() < rows / 4); // not what was read

        // Back up: the pages come back where they were, every row now measured.
        for (qsizetype page = pageTops.size() - 2; page >= 0; --page) {
            shown.bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
            shown.settle();
            shown.verifyStacked("paging up");
        }
        QCOMPARE(shown.bar()->value(), 0);
        QCOMPARE(shown.top(), shown.id(0));
    }

    // A new width measures only the rows in view and keeps the item at the top; a width seen
    // before reuses its heights.
    void aNewWidthMeasuresOnlyWhatIsInView()
    {
        const SessionRecord record = longSession(600);
        Shown shown(record);
        while (shown.bar()->value() < shown.bar()->maximum())
            shown.pageDown();
        const int wide = shown.width();
        const int measuredWide = shown.measuredRows();
        QCOMPARE(measuredWide, shown.model()->rowCount());
        shown.bar()->setValue(shown.bar()->maximum() / 2);
        shown.settle();
        const QString top = *shown.timeline->topItemID();

        shown.window->resize(420, 420);
        shown.settle();
        const int narrow = shown.width();
        QVERIFY(narrow < wide);
        QCOMPARE(*shown.timeline->topItemID(), top);
        const auto [first, last] = shown.rowsInView();
        QVERIFY(shown.measuredRows() <= last - first + 3);
        shown.verifyStacked("narrower");
        // Measured at the new width, as an item laid out afresh there.
        const int row = shown.model()->rowOf(top);
        HistoryMessage fresh(*shown.model()->event(row), shown.model()->rules(), {});
        fresh.layOut(narrow, shown.delegate()->buttons());
        QCOMPARE(shown.itemRect(top).height(), fresh.height());

        const quint64 measuredNarrow = shown.timeline->measureCount();
        shown.window->resize(560, 420);
        shown.settle();
        QCOMPARE(shown.width(), wide);
        QCOMPARE(*shown.timeline->topItemID(), top);
        QCOMPARE(shown.measuredRows(), measuredWide);
        QCOMPARE(shown.timeline->measureCount(), measuredNarrow);
        shown.verifyStacked("wide again");
    }

    // An item's copy button and its menu entry put the item on the clipboard as text, in the
    // window's language.
    void copyButtonAndMenuCopyTheItem()
    {
        struct Case {
            const char* what;
            AppLanguage language;
            QString entry;
        };
        const QList<Case> cases{
            {"english", AppLanguage::english, QStringLiteral("Copy message")},
            {"chinese", AppLanguage::simplifiedChinese, QStringLiteral("复制这条消息")},
        };
        const SessionRecord record = fixtureSessions()[0];
        for (const Case& c : cases) {
            Shown shown(record, std::nullopt, c.language);
            shown.window->resize(560, 700); // every item in view
            shown.settle();
            const bool english = c.language == AppLanguage::english;
            for (int row = 0; row < shown.model()->rowCount(); ++row) {
                const SessionEvent& event = *shown.model()->event(row);
                QGuiApplication::clipboard()->clear();
                click(shown.viewport(), shown.copyButtonRect(event.id).center());
                QVERIFY2(QGuiApplication::clipboard()->text() == event.exported(false, english), c.what);

                QGuiApplication::clipboard()->clear();
                chooseFromMenu(shown.viewport(), shown.itemRect(event.id).topLeft() + QPoint(40, 4), c.entry);
                QVERIFY2(QGuiApplication::clipboard()->text() == event.exported(false, english), c.what);
            }
        }
    }

    // The drawn buttons answer the pointer as real ones: the copy button rises under it and
    // names itself in a tooltip, and a press that leaves a button before its release does
    // nothing.
    void buttonsAnswerThePointer()
    {
        const SessionRecord record = fixtureSessions()[0];
        Shown shown(record);
        const SessionEvent& line = *shown.model()->event(0);
        const QRect copy = shown.copyButtonRect(line.id);
        const QImage before = shown.viewport()->grab(copy).toImage();
        sendMouse(shown.viewport(), QEvent::MouseMove, copy.center(), Qt::NoButton);
        QVERIFY(shown.viewport()->grab(copy).toImage() != before);
        sendMouse(shown.viewport(), QEvent::MouseMove, copy.center() - QPoint(copy.width() * 2, 0), Qt::NoButton);
        QCOMPARE(shown.viewport()->grab(copy).toImage(), before);

        QHelpEvent help(QEvent::ToolTip, copy.center(), shown.viewport()->mapToGlobal(copy.center()));
        QCoreApplication::sendEvent(shown.viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Copy message"));
        QToolTip::hideText();

        const QString answerID = shown.model()->id(2);
        const QRect sources = shown.disclosureRect(answerID, 1);
        sendMouse(shown.viewport(), QEvent::MouseButtonPress, sources.center(), Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseMove, sources.center() + QPoint(0, 40), Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseButtonRelease, sources.center() + QPoint(0, 40), Qt::NoButton);
        QVERIFY(!shown.isOpen(answerID, 1));
        QGuiApplication::clipboard()->clear();
        sendMouse(shown.viewport(), QEvent::MouseButtonPress, copy.center(), Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseButtonRelease, copy.center() - QPoint(copy.width() * 2, 0), Qt::NoButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    // Text is selected by dragging over it or by a double click on a word, and copied with
    // the usual shortcut or the item's menu; a click elsewhere lets it go.
    void textIsSelectedByDraggingAndDoubleClicking()
    {
        const SessionRecord record = fixtureSessions()[0];
        Shown shown(record);
        const SessionEvent& line = *shown.model()->event(0); // "How would you shard the cache layer?"
        const QRect item = shown.itemRect(line.id);
        const QRect text = shown.delegate()->layout(0, shown.width()).textRect(0).translated(item.topLeft());
        const int y = text.center().y();
        sendMouse(shown.viewport(), QEvent::MouseButtonPress, QPoint(text.left(), y), Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseMove, QPoint(text.right(), y), Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseButtonRelease, QPoint(text.right(), y), Qt::NoButton);
        QCOMPARE(shown.copied(), line.content);
        shown.timeline->setFocus();
        QTest::keySequence(shown.timeline, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), line.content);
        // The item's menu offers the selection as well as the whole item.
        QGuiApplication::clipboard()->clear();
        chooseFromMenu(shown.viewport(), QPoint(text.center().x(), y), QStringLiteral("Copy"));
        QCOMPARE(QGuiApplication::clipboard()->text(), line.content);

        // "How" is the first word.
        const QPoint first(text.left() + 4, y);
        sendMouse(shown.viewport(), QEvent::MouseButtonPress, first, Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseButtonRelease, first, Qt::NoButton);
        sendMouse(shown.viewport(), QEvent::MouseButtonDblClick, first, Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseButtonRelease, first, Qt::NoButton);
        QCOMPARE(shown.copied(), QStringLiteral("How"));

        click(shown.viewport(), item.topLeft() + QPoint(40, 4)); // on the header
        QCOMPARE(shown.copied(), QString());
    }

    // Links of an answer open on a click, web addresses only; a drag over a link selects
    // text and opens nothing.
    void onlyWebLinksOpenOnClick()
    {
        SessionRecord record = fixtureSessions()[0];
        (*record.answers)[0].text = QStringLiteral("See [the guide](https://example.org/guide) or [a file](file:///tmp/x).");
        Shown shown(record);
        QList<QUrl> opened;
        shown.timeline->setLinkOpener([&](const QUrl& url) { opened.append(url); });
        const QString answerID = QStringLiteral("answer-") + fixedID(2001).toString(QUuid::WithoutBraces);
        const int row = shown.model()->rowOf(answerID);
        const QRect item = shown.itemRect(answerID);
        const QRect text = shown.delegate()->layout(row, shown.width()).textRect(0).translated(item.topLeft());
        QSet<QString> links;
        QPoint onLink;
        for (int x = text.left(); x <= text.right(); ++x) {
            const QString link = shown.linkAt(answerID, QPoint(x, text.center().y()));
            if (!link.isEmpty()) {
                links.insert(link);
                if (onLink.isNull())
                    onLink = QPoint(x + 2, text.center().y());
            }
        }
        QCOMPARE(links, QSet<QString>{QStringLiteral("https://example.org/guide")});

        sendMouse(shown.viewport(), QEvent::MouseButtonPress, onLink, Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseMove, QPoint(text.right(), onLink.y()), Qt::LeftButton);
        sendMouse(shown.viewport(), QEvent::MouseButtonRelease, QPoint(text.right(), onLink.y()), Qt::NoButton);
        QVERIFY(opened.isEmpty());
        QVERIFY(!shown.copied().isEmpty());

        click(shown.viewport(), onLink);
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/guide"))});
        click(shown.viewport(), QPoint(text.right() - 2, text.center().y()));
        QCOMPARE(opened.size(), 1);
    }

    // An answer's evidence section and its sources start folded; a click opens one (the item
    // grows, the items below move down) and it stays open after the item has left the view
    // and come back; a second click folds it again.
    void disclosuresStartFoldedAndStayOpen()
    {
        const SessionRecord record = longSession(400);
        Shown shown(record);
        const QString answerID = QStringLiteral("answer-") + fixedID(2500).toString(QUuid::WithoutBraces);
        shown.scrollTo(answerID);
        shown.settle();
        QCOMPARE(shown.laidOut(answerID).toggleCount(), 2); // evidence, sources
        QVERIFY(!shown.isOpen(answerID, 0) && !shown.isOpen(answerID, 1));
        const int row = shown.model()->rowOf(answerID);
        const int folded = shown.itemRect(answerID).height();
        QVERIFY(shown.delegate()->layout(row, shown.width()).textRect(1).isEmpty()); // only the answer's own text

        click(shown.viewport(), shown.disclosureRect(answerID, 1).center());
        QVERIFY(shown.isOpen(answerID, 1));
        const int opened = shown.itemRect(answerID).height();
        QVERIFY(opened > folded);
        QCOMPARE(shown.top(), answerID); // it grew downwards
        shown.verifyStacked("sources open");
        // The sources: a label and an excerpt each, selectable.
        QVERIFY(!shown.delegate()->layout(row, shown.width()).textRect(4).isEmpty());

        // Far away and back: the item is laid out afresh, still open.
        shown.bar()->setValue(shown.bar()->maximum());
        shown.settle();
        for (int page = 0; page < 40; ++page)
            shown.bar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        shown.settle();
        shown.scrollTo(answerID);
        shown.settle();
        QVERIFY(shown.isOpen(answerID, 1));
        QCOMPARE(shown.itemRect(answerID).height(), opened);

        click(shown.viewport(), shown.disclosureRect(answerID, 1).center());
        QVERIFY(!shown.isOpen(answerID, 1));
        QCOMPARE(shown.itemRect(answerID).height(), folded);
    }

    // The arrows, Home and End move the current item, which comes into view and is ringed; the
    // page keys scroll by a screen, the current item staying one that shows; a letter moves
    // nothing (no item is looked up by what it says).
    void keysMoveTheCurrentItem()
    {
        Shown shown(longSession(400));
        const int page = shown.viewport()->height();
        shown.bar()->setValue(page * 3);
        shown.settle();
        shown.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shown.window.get()));
        HistoryTimeline* timeline = shown.timeline;
        timeline->clearFocus();
        const int rows = shown.model()->rowCount();
        const auto current = [&] { return timeline->currentIndex().row(); };
        // The whole item shows, or as much of it as the view holds from its top.
        const auto shows = [&](int row) {
            const QRect place = timeline->visualRect(shown.model()->index(row));
            return place.top() >= 0 && (place.bottom() < page || place.top() == 0);
        };
        const auto ringed = [&](int row) { return timeline->interaction()->state(shown.model()->index(row)).current; };
        // Tab onto the list: the item at the top of the view is the current one.
        timeline->setFocus(Qt::TabFocusReason);
        shown.settle();
        const int first = shown.rowsInView().first;
        QVERIFY(first >= 10);
        QCOMPARE(current(), first);
        QVERIFY(ringed(first));

        struct Step {
            const char* what;
            Qt::Key key;
            int presses;
            int lands;
        };
        const QList<Step> steps{
            {"Down", Qt::Key_Down, 1, first + 1},         {"Down thirty times", Qt::Key_Down, 30, first + 31},
            {"Up forty times", Qt::Key_Up, 40, first - 9}, {"End", Qt::Key_End, 1, rows - 1},
            {"Up", Qt::Key_Up, 1, rows - 2},               {"Home", Qt::Key_Home, 1, 0},
        };
        for (const Step& step : steps) {
            for (int press = 0; press < step.presses; ++press)
                QTest::keyClick(timeline, step.key);
            shown.settle();
            QVERIFY2(current() == step.lands, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what)).arg(current())));
            QVERIFY2(shows(current()), step.what);
            QVERIFY2(ringed(current()) && !ringed(step.lands == 0 ? 1 : step.lands - 1), step.what);
        }

        // Home shows the list's top; the page keys scroll a screen.
        QCOMPARE(shown.bar()->value(), 0);
        QTest::keyClick(timeline, Qt::Key_PageDown);
        shown.settle();
        QCOMPARE(shown.bar()->value(), page);
        QVERIFY(timeline->viewport()->rect().intersects(timeline->visualRect(timeline->currentIndex())));
        QVERIFY(ringed(current()));
        QTest::keyClick(timeline, Qt::Key_PageUp);
        shown.settle();
        QCOMPARE(shown.bar()->value(), 0);
        const int before = current();
        QTest::keyClick(timeline, Qt::Key_Y);
        shown.settle();
        QCOMPARE(shown.bar()->value(), 0);
        QCOMPARE(current(), before);
    }

    // The keyboard reaches the items' buttons as it reached real ones: Tab goes from the list
    // through each item's copy button and disclosures, Space presses the one reached, and Tab
    // past the last one leaves the list.
    void theKeyboardReachesTheButtons()
    {
        Shown shown(fixtureSessions()[0]);
        auto* after = new QLineEdit(shown.window.get());
        shown.window->layout()->addWidget(after);
        shown.window->resize(560, 700); // every item in view
        shown.settle();
        shown.timeline->setFocus(Qt::TabFocusReason);
        const HistoryTimelineModel* model = shown.model();
        const QString answerID = model->id(2);
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
            shown.settle();
        };
        press(Qt::Key_Tab); // the first item's copy button
        press(Qt::Key_Space);
        QCOMPARE(QGuiApplication::clipboard()->text(), model->event(0)->exported(false, true));
        press(Qt::Key_Tab);
        press(Qt::Key_Tab); // the answer's copy button
        press(Qt::Key_Space);
        QCOMPARE(QGuiApplication::clipboard()->text(), model->event(2)->exported(false, true));
        press(Qt::Key_Tab);
        press(Qt::Key_Tab); // its sources
        press(Qt::Key_Space);
        QVERIFY(shown.isOpen(answerID, 1) && !shown.isOpen(answerID, 0));
        press(Qt::Key_Tab, Qt::ShiftModifier); // back to its evidence
        press(Qt::Key_Space);
        QVERIFY(shown.isOpen(answerID, 0));
        QVERIFY(shown.timeline->hasFocus());
        press(Qt::Key_Tab);
        press(Qt::Key_Tab); // the last item's copy button
        QVERIFY(shown.timeline->hasFocus());
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after));

        // The list is a stop of its own before its buttons, both ways: Shift+Tab comes back
        // in on the last button, walks back to the list itself, and from there goes on out
        // (to the field, the window's only other control).
        const auto ring = [&] { return shown.timeline->interaction()->focusedButton(); };
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(shown.timeline->hasFocus());
        QCOMPARE(ring(), (RowInteraction::Target{3, 0}));
        for (int presses = 0; presses < 5; ++presses)
            press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(ring(), (RowInteraction::Target{0, 0}));
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QVERIFY(shown.timeline->hasFocus());
        QVERIFY(!ring().valid());
        QVERIFY(shown.timeline->interaction()->state(shown.timeline->currentIndex()).current);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after));
        // Tab into the list lands on the list itself, before the buttons.
        press(Qt::Key_Tab);
        QVERIFY(shown.timeline->hasFocus());
        QVERIFY(!ring().valid());
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after));
    }

    // A timeline that is not shown lays nothing out and keeps a bookmark given to it; shown,
    // it opens there, laying out what is in view.
    void aHiddenTimelineDoesNoWork()
    {
        const SessionRecord record = longSession(3000);
        const QString target = record.timeline()[1500].id;
        Shown shown(record, std::nullopt, AppLanguage::english, false);
        shown.scrollTo(target);
        QCoreApplication::processEvents();
        QCOMPARE(shown.delegate()->laidOutRows(), 0);
        QCOMPARE(shown.top(), target);

        shown.window->show();
        shown.settle();
        QCOMPARE(shown.top(), target);
        const auto [first, last] = shown.rowsInView();
        QVERIFY(shown.delegate()->laidOutRows() <= last - first + 3);
    }
};

QTEST_MAIN(HistoryTimelineTest)
#include "tst_historytimeline.moc"
