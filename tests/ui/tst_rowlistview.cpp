// The painted list of rows under the transcript pane, the history and the Knowledge page: rows
// stack with their spacing and margins at the heights the delegate gives for the width; a new
// width measures the rows in view at once and the rest in idle time, never the same width
// twice; a change measures its own row; what the user reads stays where it is while rows above
// it come, go or change; a hidden list measures nothing; a list that fits its content is as
// tall as all its rows. It is a list view whose own layout asks the delegate nothing; a list
// that selects keeps its current row on rows that can be selected, and Tab and Escape pass on.
// A double click selects a word by one rule in every list.
#include "ui/RowInteraction.h"
#include "ui/RowListView.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace cw;

namespace {

constexpr int spacing = 6;
const QMargins margins(2, 3, 4, 5);

// Lines of 10 px plus 4 px of padding; a character takes 8 px of the width.
int expectedHeight(const QString& text, int width)
{
    const int perLine = std::max(1, width / 8);
    return 4 + 10 * std::max(1, int((text.size() + perLine - 1) / perLine));
}

class LinesDelegate : public QAbstractItemDelegate {
public:
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        ++asked;
        return {option.rect.width(), expectedHeight(index.data().toString(), option.rect.width()) + extra.value(index.row())};
    }
    // Every size asked for, by the list's rows or by anything else.
    mutable quint64 asked = 0;
    // Height a row has beyond its text's (a part of it opened), by row.
    QHash<int, int> extra;
};

// A window that notes the Escape presses that reach it.
class Window : public QWidget {
public:
    int escapes = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            ++escapes;
        QWidget::keyPressEvent(event);
    }
};

QStringList texts(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("row %1 ").arg(i) + QString(QLatin1Char('x')).repeated((i * 37) % 90);
    return out;
}

struct Fixture {
    QStringListModel model;
    LinesDelegate delegate;
    RowListView view;

    explicit Fixture(int rows, QSize size = {300, 200})
    {
        model.setStringList(texts(rows));
        view.setItemDelegate(&delegate);
        view.setSpacing(spacing);
        view.setContentMargins(margins);
        view.setModel(&model);
        view.resize(size);
    }
    void settle()
    {
        QElapsedTimer waited;
        waited.start();
        while (view.hasEstimates() && waited.elapsed() < 5000)
            QCoreApplication::processEvents();
    }
    int width() const { return view.viewport()->width() - margins.left() - margins.right(); }
    QModelIndex at(int row) const { return model.index(row); }
    int value() const { return view.verticalScrollBar()->value(); }
    // The rows whose place overlaps the viewport.
    QList<int> inView() const
    {
        QList<int> rows;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QRect place = view.visualRect(at(row));
            if (place.bottom() >= 0 && place.top() < view.viewport()->height())
                rows << row;
        }
        return rows;
    }
    // Every row right below the one before, as tall as its text needs at the width.
    bool stacked() const
    {
        int bottom = margins.top() - spacing - value();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QRect place = view.visualRect(at(row));
            if (place.top() != bottom + spacing || place.left() != margins.left() || place.width() != width()
                || place.height() != expectedHeight(at(row).data().toString(), width()) + delegate.extra.value(row))
                return false;
            bottom = place.bottom() + 1;
        }
        return view.contentHeight() == (model.rowCount() ? bottom + value() + margins.bottom() : 0);
    }
};

} // namespace

class RowListViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aNewWidthMeasuresTheRowsInViewFirst()
    {
        Fixture f(400);
        f.view.show();
        f.settle();
        QVERIFY(f.stacked());
        QCOMPARE(f.view.indexAt(f.view.visualRect(f.at(3)).center()), f.at(3));
        QVERIFY(!f.view.indexAt(QPoint(f.view.visualRect(f.at(3)).left() + 5, f.view.visualRect(f.at(4)).top() - 1)).isValid());

        for (const int width : {220, 180}) {
            const quint64 before = f.view.measureCount();
            f.view.resize(width, 200);
            // Only what shows is measured in the resize itself; it shows at its true height.
            const QList<int> shown = f.inView();
            QVERIFY(!shown.isEmpty());
            QVERIFY2(f.view.measureCount() - before <= quint64(shown.size()) + 2,
                     qPrintable(QStringLiteral("%1 measured for %2 rows in view").arg(f.view.measureCount() - before).arg(shown.size())));
            for (int row : shown)
                QCOMPARE(f.view.visualRect(f.at(row)).height(), expectedHeight(f.at(row).data().toString(), f.width()));
            QVERIFY(f.view.hasEstimates());
            // The rest follows while the thread is idle.
            f.settle();
            QVERIFY(!f.view.hasEstimates());
            QVERIFY(f.stacked());
            QCOMPARE(f.view.verticalScrollBar()->maximum(), f.view.contentHeight() - f.view.viewport()->height());
        }
        // Widths seen before are not measured again.
        const quint64 before = f.view.measureCount();
        f.view.resize(220, 200);
        f.view.resize(300, 200);
        f.settle();
        QCOMPARE(f.view.measureCount(), before);
        QVERIFY(f.stacked());
    }

    void whatTheUserReadsStaysInPlace()
    {
        struct Step {
            const char* what;
            std::function<void(Fixture&)> change;
        };
        const QList<Step> steps{
            {"rows leave at the start", [](Fixture& f) { f.model.removeRows(0, 3); }},
            {"rows arrive at the start",
             [](Fixture& f) {
                 f.model.insertRows(0, 2);
                 f.model.setData(f.at(0), QString(QLatin1Char('y')).repeated(200));
             }},
            {"a row above grows", [](Fixture& f) { f.model.setData(f.at(1), QString(QLatin1Char('z')).repeated(300)); }},
            {"rows arrive at the end", [](Fixture& f) { f.model.insertRows(f.model.rowCount(), 4); }},
            {"a new width", [](Fixture& f) { f.view.resize(240, 200); }},
        };
        for (const bool follows : {false, true}) {
            for (const Step& step : steps) {
                Fixture f(120);
                f.view.show();
                f.settle();
                f.view.setFollowsEnd(follows);
                if (!follows)
                    f.view.verticalScrollBar()->setValue(f.view.rowTop(60) + 7);
                const QString top = f.at(f.view.indexAt(QPoint(10, 1)).row()).data().toString();
                const int y = f.view.visualRect(f.at(f.view.indexAt(QPoint(10, 1)).row())).top();
                step.change(f);
                f.settle();
                const QString what = QStringLiteral("%1, %2").arg(QLatin1String(step.what),
                                                                  follows ? QStringLiteral("following the end")
                                                                          : QStringLiteral("scrolled by hand"));
                QVERIFY2(f.stacked(), qPrintable(what));
                if (follows) {
                    QVERIFY2(f.value() == f.view.verticalScrollBar()->maximum(), qPrintable(what));
                    QVERIFY2(f.view.visualRect(f.at(f.model.rowCount() - 1)).bottom() + 1 + margins.bottom()
                                 == f.view.viewport()->height(),
                             qPrintable(what));
                } else {
                    const int row = int(f.model.stringList().indexOf(top));
                    QVERIFY2(row >= 0 && f.view.visualRect(f.at(row)).top() == y, qPrintable(what));
                }
            }
        }
    }

    void aChangeMeasuresItsRowAndAHiddenListNothing()
    {
        Fixture f(300);
        f.view.show();
        f.settle();
        quint64 before = f.view.measureCount();
        f.model.setData(f.at(f.inView().constLast()), QStringLiteral("changed"));
        QCOMPARE(f.view.measureCount(), before + 1);
        // A row far below the view changes: measured when its turn comes, still once.
        f.model.setData(f.at(250), QStringLiteral("changed too"));
        f.settle();
        QCOMPARE(f.view.measureCount(), before + 2);
        QVERIFY(f.stacked());

        f.view.hide();
        before = f.view.measureCount();
        f.model.insertRows(0, 5);
        f.model.setData(f.at(9), QString(QLatin1Char('w')).repeated(120));
        f.view.resize(250, 200);
        QCoreApplication::processEvents();
        QCOMPARE(f.view.measureCount(), before);
        f.view.show();
        QVERIFY(f.view.measureCount() - before <= quint64(f.inView().size()) + 2);
        f.settle();
        QVERIFY(f.stacked());
    }

    void aListThatFitsIsAsTallAsItsRows()
    {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        QStringListModel model(texts(30));
        LinesDelegate delegate;
        auto* view = new RowListView(&page);
        view->setItemDelegate(&delegate);
        view->setSpacing(spacing);
        view->setContentMargins(margins);
        view->setFitsContent(true);
        view->setModel(&model);
        layout->addWidget(view);
        layout->addStretch(1);
        page.resize(300, 4000);
        page.show();
        QCoreApplication::processEvents();
        const auto expected = [&](int width) {
            int sum = margins.top() + margins.bottom() + spacing * (model.rowCount() - 1);
            for (const QString& text : model.stringList())
                sum += expectedHeight(text, width - margins.left() - margins.right());
            return sum;
        };
        QCOMPARE(view->height(), expected(300));
        QVERIFY(!view->hasEstimates());
        QVERIFY(!view->verticalScrollBar()->isVisible());
        // A width asked for by a layout is measured once and kept for when it comes.
        QCOMPARE(view->heightForWidth(200), expected(200));
        const quint64 before = view->measureCount();
        page.resize(200, 4000);
        QCoreApplication::processEvents();
        QCOMPARE(view->height(), expected(200));
        QCOMPARE(view->measureCount(), before);
        model.setData(model.index(4), QString(QLatin1Char('q')).repeated(400));
        QCoreApplication::processEvents();
        // That row alone: at its width, and at the (at most two) others the layout last tried.
        QVERIFY(view->measureCount() - before >= 1 && view->measureCount() - before <= 3);
        QCOMPARE(view->height(), expected(200));
        model.removeRows(0, 30);
        QCoreApplication::processEvents();
        QCOMPARE(view->height(), 0);
    }

    // A delegate that says a row's size changed (sizeHintChanged) has that row measured again,
    // and that row only: at once in view, while idle out of it; the rows below move with it.
    // One that names no row has them all measured again.
    void aRowTheDelegateResizesIsMeasuredAgain()
    {
        Fixture f(200);
        f.view.show();
        f.settle();
        struct Case {
            const char* what;
            std::function<int()> row; // -1: no row named
            int grows;
            quint64 measured;
        };
        const QList<Case> cases{
            {"a row in view", [&] { return f.inView().at(2); }, 30, 1},
            {"a row out of view", [&] { return 150; }, 40, 1},
            {"a row that shrinks back", [&] { return f.inView().at(2); }, -30, 1},
            {"no row named", [] { return -1; }, 0, 200},
        };
        for (const Case& c : cases) {
            const int row = c.row();
            if (row >= 0)
                f.delegate.extra[row] += c.grows;
            const quint64 before = f.view.measureCount();
            Q_EMIT f.delegate.sizeHintChanged(row >= 0 ? f.at(row) : QModelIndex());
            if (row >= 0 && f.inView().contains(row))
                QVERIFY2(f.view.isMeasured(row) && f.view.rowHeight(row) == f.view.visualRect(f.at(row)).height(), c.what);
            f.settle();
            QVERIFY2(f.stacked(), c.what);
            QVERIFY2(f.view.measureCount() - before == c.measured,
                     qPrintable(QStringLiteral("%1: %2 measured").arg(QLatin1String(c.what)).arg(f.view.measureCount() - before)));
        }
    }

    // The list view's own layout of the rows, kept for its accessibility and its scrolling,
    // asks the delegate for no size: a long list's rows cost it nothing when they change.
    void theListViewsOwnLayoutMeasuresNothing()
    {
        Fixture f(10000);
        f.view.show();
        f.settle();
        QCOMPARE(f.view.measureCount(), quint64(10000));
        const quint64 askedBefore = f.delegate.asked;
        const quint64 measuredBefore = f.view.measureCount();
        f.model.insertRows(f.model.rowCount(), 3);
        QCoreApplication::processEvents();
        f.model.removeRows(0, 2);
        QCoreApplication::processEvents();
        f.model.setData(f.at(40), QStringLiteral("changed"));
        QCoreApplication::processEvents();
        f.view.resize(260, 200);
        f.settle();
        const quint64 byTheRows = f.view.measureCount() - measuredBefore;
        const quint64 byOthers = f.delegate.asked - askedBefore - byTheRows;
        QCOMPARE(byOthers, quint64(0));
    }

    // A list that selects moves its current row with the keys over rows that cannot be
    // selected (a day's heading), and a click on one changes nothing; Tab and Shift+Tab leave
    // the list, and Escape goes on to the window.
    void aSelectingListKeepsToItsRowsAndLetsKeysPass()
    {
        QStandardItemModel model;
        for (const char* text : {"# Today", "one", "two", "# Earlier", "three"}) {
            auto* item = new QStandardItem(QString::fromLatin1(text));
            item->setEditable(false);
            if (text[0] == '#')
                item->setFlags(Qt::ItemIsEnabled);
            model.appendRow(item);
        }
        Window window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        LinesDelegate delegate;
        auto* list = new RowListView(&window);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setFocusPolicy(Qt::StrongFocus);
        list->setItemDelegate(&delegate);
        list->setModel(&model);
        auto* after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(list);
        layout->addWidget(after);
        window.resize(300, 300);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto current = [&] { return list->currentIndex().data().toString(); };
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(current(), QStringLiteral("one"));
        struct Step {
            Qt::Key key;
            const char* lands;
        };
        const QList<Step> steps{{Qt::Key_Down, "two"},  {Qt::Key_Down, "three"}, {Qt::Key_Down, "three"},
                                {Qt::Key_Home, "one"},  {Qt::Key_Up, "one"},     {Qt::Key_End, "three"},
                                {Qt::Key_Up, "two"},    {Qt::Key_PageDown, "three"}};
        for (const Step& step : steps) {
            QTest::keyClick(list, step.key);
            QVERIFY2(current() == QLatin1String(step.lands), qPrintable(QKeySequence(step.key).toString() + QStringLiteral(": ") + current()));
            QVERIFY2(list->selectionModel()->isSelected(list->currentIndex()), step.lands);
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model.index(3, 0)).center());
        QCOMPARE(current(), QStringLiteral("three"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model.index(1, 0)).center());
        QCOMPARE(current(), QStringLiteral("one"));

        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(after));
        QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        QTest::keyClick(list, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(before));
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, Qt::Key_Escape);
        QCOMPARE(window.escapes, 1);
    }

    // A double click selects the word the pointer is in or at the end of; between words, the
    // run of spaces or the sign there. One rule in every list.
    void aDoubleClickSelectsAWord()
    {
        const QString text = QStringLiteral("Walk me through the design, please. 和数据库分片");
        struct Case {
            int position;
            QString word;
        };
        const QList<Case> cases{
            {0, QStringLiteral("Walk")},      {2, QStringLiteral("Walk")},   {4, QStringLiteral("Walk")},
            {20, QStringLiteral("design")},   {26, QStringLiteral("design")}, {27, QStringLiteral(" ")},
            {34, QStringLiteral("please")},   {35, QStringLiteral(" ")},     {int(text.size()), QStringLiteral("片")},
        };
        for (const Case& c : cases) {
            const auto [start, end] = TextSelection::wordAt(text, c.position);
            QVERIFY2(text.mid(start, end - start) == c.word,
                     qPrintable(QStringLiteral("at %1: \"%2\"").arg(c.position).arg(text.mid(start, end - start))));
        }
        QCOMPARE(TextSelection::wordAt(QString(), 0), (std::pair{0, 0}));
    }

    // The list view's own layout of the rows, laid out again only when rows come or go, is
    // what its scrolling reads: after a row's data changed, rows came, rows went or the list
    // was made anew, a scroll by hand still moves what shows, also one in the same turn as the
    // change, before that layout's turn came (a list made anew has none until then): the first
    // frame after the scroll shows it.
    void aScrollMovesWhatShowsAfterChanges()
    {
        Fixture f(200);
        f.view.show();
        f.settle();
        struct PaintSpy : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    painted += static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } spy;
        f.view.viewport()->installEventFilter(&spy);
        struct Step {
            const char* what;
            std::function<void()> change;
        };
        const QList<Step> steps{
            {"a row's data changed", [&] { f.model.setData(f.at(f.inView().constFirst()), QStringLiteral("changed")); }},
            {"rows came", [&] { f.model.insertRows(f.model.rowCount(), 3); }},
            {"rows went", [&] { f.model.removeRows(0, 2); }},
            {"the list was made anew", [&] { f.model.setStringList(texts(200)); }},
        };
        for (const bool waited : {true, false}) {
            for (const Step& step : steps) {
                step.change();
                if (waited) {
                    f.settle();
                    QCoreApplication::processEvents();
                }
                spy.painted = QRegion();
                const int by = waited ? 20 : 1;
                f.view.verticalScrollBar()->setValue(f.value() + by);
                // The next frame (painted before any timer runs) shows the rows moved: at least
                // what the scroll brought into view is drawn.
                QCoreApplication::sendPostedEvents();
                const QRect exposed(0, f.view.viewport()->height() - by, f.view.viewport()->width(), by);
                QVERIFY2((QRegion(exposed) - spy.painted).isEmpty(),
                         qPrintable(QLatin1String(step.what) + (waited ? QString() : QStringLiteral(", in the same turn"))));
                QCoreApplication::processEvents();
            }
        }
    }
};

QTEST_MAIN(RowListViewTest)
#include "tst_rowlistview.moc"
