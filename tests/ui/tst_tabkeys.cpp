// Tab in the forms of our windows: a multi-line box passes it on and never keeps a tab
// character however one arrives, and the order Tab walks follows the layouts, whatever the
// order the controls were made in.

#include "ui/BlockReplacer.h"
#include "ui/MultiLineBox.h"
#include "ui/TabOrder.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

using namespace cw;

namespace {

// The controls Tab gives the focus to, from `from`, once round (a control's inner part counts
// as the control).
QStringList tabWalk(QWidget* from)
{
    QStringList names;
    from->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20; ++i) {
        QWidget* focused = QApplication::focusWidget();
        while (focused && focused->objectName().isEmpty())
            focused = focused->parentWidget();
        if (!focused || names.contains(focused->objectName()))
            break;
        names << focused->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return names;
}

template <class T> T* named(QWidget* parent, const char* name)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

class TabKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void multiLineBoxKeepsNoTab_data()
    {
        QTest::addColumn<QString>("input");
        // A drop arrives by the same way as a paste.
        QTest::newRow("pasted text") << "paste";
        QTest::newRow("input method") << "input method";
    }

    void multiLineBoxKeepsNoTab()
    {
        QFETCH(QString, input);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* box = new MultiLineBox(&window);
        column->addWidget(box);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("a"));
        if (input == QLatin1String("paste")) {
            QGuiApplication::clipboard()->setText(QStringLiteral(" x\ty "));
            box->paste();
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral(" x\ty "));
            QApplication::sendEvent(box, &commit);
        }
        QTest::keyClicks(box, QStringLiteral("b"));
        QCOMPARE(box->toPlainText(), QStringLiteral("a x y b"));
    }

    // Text the program puts in (a setting stored by an earlier version) is shown as it is.
    void multiLineBoxShowsSetTextAsItIs()
    {
        MultiLineBox box;
        box.setPlainText(QStringLiteral("\t\tkept"));
        QCOMPARE(box.toPlainText(), QStringLiteral("\t\tkept"));
    }

    void tabFollowsTheLayouts()
    {
        QWidget window;
        // Made in an order unlike the one they are laid out in.
        auto* last = named<QPushButton>(&window, "last");
        auto* area = new QScrollArea(&window);
        area->setFocusPolicy(Qt::NoFocus);
        auto* page = new QWidget;
        auto* inPage = named<QLineEdit>(page, "in page");
        auto* pageColumn = new QVBoxLayout(page);
        pageColumn->addWidget(inPage);
        auto* right = named<QPushButton>(&window, "right");
        auto* spin = named<QSpinBox>(&window, "spin");
        auto* left = named<QLineEdit>(&window, "left");
        auto* first = named<QPushButton>(&window, "first");
        auto* untouched = named<QPushButton>(&window, "outside any layout");
        Q_UNUSED(untouched);

        auto* column = new QVBoxLayout(&window);
        column->addWidget(first);
        auto* row = new QHBoxLayout;
        row->addWidget(left);
        row->addWidget(spin);
        row->addWidget(right);
        column->addLayout(row);
        area->setWidget(page);
        column->addWidget(area);
        column->addWidget(last);

        TabOrder::followLayout(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QStringList walk = tabWalk(first);
        walk.removeAll(QStringLiteral("outside any layout"));
        QCOMPARE(walk, (QStringList{QStringLiteral("first"), QStringLiteral("left"), QStringLiteral("spin"),
                                    QStringLiteral("right"), QStringLiteral("in page"), QStringLiteral("last")}));
    }

    // A block made anew (a header after an export, a section after a setting changed) takes
    // the old one's place in the Tab order, and the focus stays where it was: on the new
    // block's control of the same name, on its first control when that one is gone, on the
    // control after it when the block goes. A control placed by hand over another (a field's
    // clear button) comes right after it.
    void replacedBlockKeepsTheFocusAndTheDrawnOrder_data()
    {
        QTest::addColumn<QStringList>("replacement"); // the new block's buttons; none: the block goes
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QStringList>("walk");
        const QStringList both{QStringLiteral("copy"), QStringLiteral("export")};
        QTest::newRow("the same controls") << both << "export"
                                           << QStringList{"export", "last", "first", "field", "clear", "copy"};
        QTest::newRow("the focused control gone") << QStringList{QStringLiteral("copy")} << "copy"
                                                  << QStringList{"copy", "last", "first", "field", "clear"};
        QTest::newRow("the block gone") << QStringList() << "last" << QStringList{"last", "first", "field", "clear"};
    }

    void replacedBlockKeepsTheFocusAndTheDrawnOrder()
    {
        QFETCH(QStringList, replacement);
        QFETCH(QString, focused);
        QFETCH(QStringList, walk);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* first = named<QPushButton>(&window, "first");
        column->addWidget(first);
        auto* field = named<QLineEdit>(&window, "field");
        column->addWidget(field);
        named<QPushButton>(field, "clear"); // placed by hand inside the field
        const auto block = [&window](const QStringList& names) {
            auto* out = new QWidget(&window);
            auto* row = new QHBoxLayout(out);
            for (const QString& name : names) {
                auto* button = new QPushButton(name, out);
                button->setObjectName(name);
                row->addWidget(button);
            }
            return out;
        };
        QWidget* old = block({QStringLiteral("copy"), QStringLiteral("export")});
        column->addWidget(old);
        column->addWidget(named<QPushButton>(&window, "last"));
        TabOrder::followLayout(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        old->findChild<QPushButton*>(QStringLiteral("export"))->setFocus(Qt::TabFocusReason);

        QPointer<QWidget> gone = old;
        QWidget* made = replacement.isEmpty() ? nullptr : block(replacement);
        BlockReplacer::replace(old, made);
        QVERIFY(!window.isAncestorOf(gone));
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        if (made)
            QVERIFY(made->isAncestorOf(QApplication::focusWidget()));
        QCOMPARE(tabWalk(QApplication::focusWidget()), walk);
        QTRY_VERIFY(!gone); // deleted once the event that asked for it is over
    }

    // The replacement takes the block's item as it was: a block that took the spare room (a
    // stretch) or sat to one side (an alignment) keeps doing so, in a column and in a grid.
    void replacedBlockKeepsItsStretchAndAlignment()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->addWidget(new QPushButton(QStringLiteral("above"), &window));
        auto* old = new QPushButton(QStringLiteral("old"), &window);
        column->addWidget(old, 2, Qt::AlignRight);
        auto* row = new QHBoxLayout;
        auto* inner = new QPushButton(QStringLiteral("inner"), &window);
        row->addWidget(inner, 3, Qt::AlignBottom);
        column->addLayout(row);
        window.show();
        auto* made = new QPushButton(QStringLiteral("made"), &window);
        BlockReplacer::replace(old, made);
        QCOMPARE(column->indexOf(made), 1);
        QCOMPARE(column->stretch(1), 2);
        QCOMPARE(column->itemAt(1)->alignment(), Qt::AlignRight);
        auto* innerMade = new QPushButton(QStringLiteral("inner made"), &window);
        BlockReplacer::replace(inner, innerMade);
        QCOMPARE(row->indexOf(innerMade), 0);
        QCOMPARE(row->stretch(0), 3);
        QCOMPARE(row->itemAt(0)->alignment(), Qt::AlignBottom);
    }

    // A block drawn before every other control, made anew, comes first in the Tab order too.
    void blockDrawnFirstComesFirst()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* old = named<QPushButton>(&window, "old");
        column->addWidget(old);
        column->addWidget(named<QPushButton>(&window, "second"));
        column->addWidget(named<QPushButton>(&window, "third"));
        TabOrder::followLayout(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        BlockReplacer::replace(old, named<QPushButton>(&window, "made"));
        QCOMPARE(tabWalk(window.findChild<QWidget*>(QStringLiteral("made"))),
                 (QStringList{QStringLiteral("made"), QStringLiteral("second"), QStringLiteral("third")}));
    }
};

QTEST_MAIN(TabKeysTest)
#include "tst_tabkeys.moc"
