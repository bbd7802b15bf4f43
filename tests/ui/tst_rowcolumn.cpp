// The hand-placed column of rows used by the live transcript and the history timeline: after
// each change (rows joining, leaving, moving, growing by their own text, a new width, a new
// font, rows joining while hidden) every row sits right below the one before it, as wide as
// the column and as tall as its text needs, and the column reports the height of them all.
#include "ui/HeightOnlyLabel.h"
#include "ui/RowColumn.h"

#include <QLabel>
#include <QMouseEvent>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

using namespace cw;

namespace {

constexpr int spacing = 6;

QString words(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("word%1").arg(i);
    return out.join(QLatin1Char(' '));
}

QWidget* makeRow(const QString& text, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* label = new QLabel(text, row);
    label->setWordWrap(true);
    label->setObjectName(QStringLiteral("text"));
    layout->addWidget(label);
    return row;
}

QLabel* textOf(QWidget* row) { return row->findChild<QLabel*>(QStringLiteral("text")); }

// A wrapped label that notes the widths it was measured at.
class CountingLabel : public QLabel {
public:
    using QLabel::QLabel;
    int heightForWidth(int width) const override
    {
        asked.insert(width);
        return QLabel::heightForWidth(width);
    }
    mutable QSet<int> asked;
};

} // namespace

class RowColumnTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsStayStackedThroughEveryChange()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* column = new RowColumn(spacing, &host);
        layout->addWidget(column);
        layout->addStretch(1);
        host.resize(300, 3000);
        host.show();

        struct Step {
            const char* what;
            std::function<void()> change;
        };
        const QList<Step> steps{
            {"rows appended",
             [&] {
                 for (int i = 0; i < 6; ++i)
                     column->appendRow(makeRow(words(3 + i * 9), column->rowParent()));
             }},
            {"a row's text grows on its own", [&] { textOf(column->rowAt(2))->setText(words(120)); }},
            {"a row's text shrinks on its own", [&] { textOf(column->rowAt(2))->setText(words(1)); }},
            {"two rows change in one pass",
             [&] {
                 textOf(column->rowAt(1))->setText(words(60));
                 textOf(column->rowAt(4))->setText(words(2));
             }},
            {"the first row leaves", [&] { column->removeRow(column->rowAt(0)); }},
            {"the first row leaves again", [&] { column->removeRow(column->rowAt(0)); }},
            {"a middle row leaves", [&] { column->removeRow(column->rowAt(1)); }},
            {"a row joins at the start", [&] { column->insertRow(0, makeRow(words(40), column->rowParent())); }},
            {"a row joins in the middle", [&] { column->insertRow(2, makeRow(words(15), column->rowParent())); }},
            {"a row moves", [&] { column->moveRow(column->rowAt(0), column->count() - 1); }},
            {"the width changes", [&] { host.resize(180, 3000); }},
            {"every row gets a new font",
             [&] {
                 QFont font = host.font();
                 font.setPointSizeF(font.pointSizeF() * 1.6);
                 for (qsizetype i = 0; i < column->count(); ++i)
                     textOf(column->rowAt(i))->setFont(font);
             }},
            {"rows join while the column is hidden",
             [&] {
                 host.hide();
                 column->appendRow(makeRow(words(30), column->rowParent()));
                 column->appendRow(makeRow(words(5), column->rowParent()));
                 host.show();
             }},
            {"every row leaves", [&] {
                 while (column->count() > 0)
                     column->removeRow(column->rowAt(0));
             }},
            {"rows join again", [&] { column->appendRow(makeRow(words(20), column->rowParent())); }},
        };
        for (const Step& step : steps) {
            step.change();
            // A change of text reaches the row's height through a few posted layout requests.
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
            int top = 0;
            int total = 0;
            for (qsizetype i = 0; i < column->count(); ++i) {
                QWidget* row = column->rowAt(i);
                const QRect at(row->mapTo(column, QPoint(0, 0)), row->size());
                QVERIFY2(row->isVisible(), step.what);
                QVERIFY2(at.top() == top, qPrintable(QStringLiteral("%1: row %2 at %3, not %4")
                                                         .arg(QLatin1String(step.what)).arg(i).arg(at.top()).arg(top)));
                QVERIFY2(at.width() == column->width(), step.what);
                QVERIFY2(at.height() == row->heightForWidth(column->width()), step.what);
                QVERIFY2(column->rowTop(i) == top, step.what);
                top = at.bottom() + 1 + spacing;
                total = at.bottom() + 1;
            }
            QVERIFY2(column->heightForWidth(column->width()) == total, step.what);
            QVERIFY2(column->height() == total, step.what);
        }
    }

    // A row whose text changes is measured again at once only at the width the rows are
    // placed at; at another width the column was asked about, when that width is asked for
    // again, and then the column's height there is right. A streamed answer changes its row a
    // hundred times, and a scroll area asks at a second width while it decides on its bar.
    void changedRowIsMeasuredWhereItIsPlaced()
    {
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* column = new RowColumn(spacing, &host);
        layout->addWidget(column);
        layout->addStretch(1);
        QList<CountingLabel*> labels;
        for (int i = 0; i < 4; ++i) {
            auto* row = new QWidget(column->rowParent());
            auto* rowLayout = new QVBoxLayout(row);
            rowLayout->setContentsMargins(0, 2, 0, 2);
            auto* label = new CountingLabel(words(10 + 10 * i), row);
            label->setWordWrap(true);
            rowLayout->addWidget(label);
            labels.append(label);
            column->appendRow(row);
        }
        host.resize(300, 3000);
        host.show();
        const auto settle = [] {
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
        };
        settle();
        const int placed = column->width();
        const QList<int> others{150, 250};
        for (int width : others)
            column->heightForWidth(width);
        for (CountingLabel* label : labels)
            label->asked.clear();

        labels.at(2)->setText(words(90));
        settle();
        QCOMPARE(labels.at(2)->asked, QSet<int>{placed});
        for (CountingLabel* label : {labels.at(0), labels.at(1), labels.at(3)})
            QVERIFY(label->asked.isEmpty());
        QCOMPARE(column->rowAt(3)->y(), column->rowAt(2)->y() + column->rowAt(2)->height() + spacing);

        for (int width : others) {
            int expected = spacing * int(column->count() - 1);
            for (qsizetype i = 0; i < column->count(); ++i)
                expected += column->rowAt(i)->heightForWidth(width);
            QCOMPARE(column->heightForWidth(width), expected);
        }
    }

    // A label that keeps its heights gives the height a plain label gives, through changes of
    // text, width and font, once laid out as before; one that draws its text from a document
    // of its own (selectable or rich text) also draws exactly what the plain label draws, and
    // follows a change of colour.
    void keptHeightsFollowTextWidthAndFont_data()
    {
        QTest::addColumn<bool>("selectable");
        QTest::addColumn<bool>("rich");
        QTest::newRow("plain") << false << false;
        QTest::newRow("selectable") << true << false;
        QTest::newRow("rich") << true << true;
        QTest::newRow("rich, not selectable") << false << true;
    }
    void keptHeightsFollowTextWidthAndFont()
    {
        QFETCH(bool, selectable);
        QFETCH(bool, rich);
        HeightOnlyLabel<QLabel> kept;
        QLabel plain;
        for (QLabel* label : {static_cast<QLabel*>(&kept), &plain}) {
            label->setWordWrap(true);
            label->setTextFormat(rich ? Qt::RichText : Qt::PlainText);
            if (selectable)
                label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
        }
        const auto text = [&](int count) {
            return rich ? QStringLiteral("<b>%1</b> <a href=\"https://example.com\">%2</a> <i>%3</i>")
                              .arg(words(count / 3), words(count / 3), words(count - 2 * (count / 3)))
                        : words(count);
        };
        struct Step {
            const char* what;
            std::function<void(QLabel&)> change;
        };
        const QList<Step> steps{
            {"short text", [&](QLabel& l) { l.setText(text(3)); }},
            {"longer text", [&](QLabel& l) { l.setText(text(80)); }},
            {"narrower", [](QLabel& l) { l.resize(120, l.height()); }},
            {"bigger font",
             [](QLabel& l) {
                 QFont font = l.font();
                 font.setPointSizeF(font.pointSizeF() * 2);
                 l.setFont(font);
             }},
            {"text grows again", [&](QLabel& l) { l.setText(text(81)); }},
            {"another colour",
             [](QLabel& l) {
                 QPalette palette = l.palette();
                 palette.setColor(QPalette::WindowText, QColor(200, 30, 60));
                 l.setPalette(palette);
             }},
            {"wider", [](QLabel& l) { l.resize(333, l.heightForWidth(333)); }},
        };
        for (const Step& step : steps) {
            step.change(kept);
            step.change(plain);
            for (int width : {90, 200, 333})
                QVERIFY2(kept.heightForWidth(width) == plain.heightForWidth(width), step.what);
            // Drawn at the label's own width and at the height it asks for there.
            for (QLabel* label : {static_cast<QLabel*>(&kept), &plain})
                label->resize(label->width(), label->heightForWidth(label->width()));
            QCOMPARE(kept.size(), plain.size());
            QVERIFY2(kept.grab().toImage() == plain.grab().toImage(), step.what);
        }
        QCOMPARE(kept.sizeHint().width(), 333);
        if (!selectable)
            return;
        // The mouse selects, and a selection shows, as on the plain label.
        const QImage unselected = kept.grab().toImage();
        const QPoint from(2, kept.height() / 2);
        const QPoint to(kept.width() - 2, kept.height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, from, kept.mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&kept, &press);
        QMouseEvent move(QEvent::MouseMove, to, kept.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&kept, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, kept.mapToGlobal(to), Qt::LeftButton, {}, {});
        QCoreApplication::sendEvent(&kept, &release);
        QVERIFY(kept.hasSelectedText());
        QVERIFY(!kept.selectedText().isEmpty());
        kept.setSelection(0, 12);
        plain.setSelection(0, 12);
        QVERIFY(kept.hasSelectedText());
        QVERIFY(kept.grab().toImage() != unselected);
        QVERIFY(kept.grab().toImage() == plain.grab().toImage());
    }
};

QTEST_MAIN(RowColumnTest)
#include "tst_rowcolumn.moc"
