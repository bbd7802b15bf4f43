// The program's two filters of accessibility events on their way to the bus, whichever order
// they were set in (this test runs twice: as the program sets them, the names' filter first, and
// with CUEWRIGHT_TEST_LISTS_FIRST the other way round): a table's model change is applied to it
// once, and each filter still works after its first event. Each filter was a handler of its own
// that passed events on by standing aside for a call: in the program's order every model change
// was applied twice, in the other the names' filter was gone after its first event.

#include "support/ScreenReader.h"
#include "support/Services.h"
#include "ui/AccessibleText.h"
#include "ui/RowListAccessible.h"
#include "ui/RowListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

using namespace cw;
using cw::test::ScreenReader;

namespace {

constexpr const char* countingName = "counting-table";
int modelChanges = 0;

// A table that counts the model changes applied to it.
class CountingTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit CountingTable(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Table) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    void modelChange(QAccessibleTableModelChangeEvent*) override { ++modelChanges; }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int, int) const override { return nullptr; }
    int selectedCellCount() const override { return 0; }
    QList<QAccessibleInterface*> selectedCells() const override { return {}; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return 0; }
    int rowCount() const override { return 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
};

QAccessibleInterface* countingFactory(const QString&, QObject* object)
{
    return object && object->isWidgetType() && object->objectName() == QLatin1String(countingName)
               ? new CountingTable(static_cast<QWidget*>(object))
               : nullptr;
}

} // namespace

class AccessibleEventsTest : public QObject {
    Q_OBJECT

    ScreenReader m_reader;

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        // Qt applies a model change and tells the bus only while a screen reader listens.
        const QString fault = m_reader.start();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        QAccessible::installFactory(countingFactory);
        if (qEnvironmentVariableIntValue("CUEWRIGHT_TEST_LISTS_FIRST")) {
            RowListAccessible::install();
            AccessibleText::install();
        } else {
            // As the program sets them: its style sets the names' filter before any list is made.
            AccessibleText::install();
            RowListAccessible::install();
        }
    }

    void cleanupTestCase() { m_reader.stop(); }

    // Each model change told of a table is applied to it once.
    void aModelChangeIsAppliedOnce()
    {
        QWidget table;
        table.setObjectName(QLatin1String(countingName));
        modelChanges = 0;
        for (int change = 1; change <= 3; ++change) {
            QAccessibleTableModelChangeEvent event(&table, QAccessibleTableModelChangeEvent::RowsInserted);
            event.setFirstRow(0);
            event.setLastRow(0);
            QAccessible::updateAccessibility(&event);
            QCOMPARE(modelChanges, change);
        }
    }

    // Round after round, what the bus hears: nothing of the name of a label that never showed
    // (the names' filter), and the keyboard coming to a list as the focus of its current row
    // (the lists' filter).
    void eachFilterWorksAfterItsFirstEvent()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* field = new QLineEdit(&window);
        field->setAccessibleName(QStringLiteral("Search"));
        auto* list = new RowListView(&window);
        QStringListModel rows({QStringLiteral("First"), QStringLiteral("Second")});
        list->setModel(&rows);
        list->setCurrentIndex(rows.index(1));
        auto* unseen = new QLabel(&window);
        unseen->hide();
        column->addWidget(field);
        column->addWidget(list);
        column->addWidget(unseen);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY_WITH_TIMEOUT(m_reader.findProgram(), 10000);
        const QString listening = m_reader.listen();
        QVERIFY2(listening.isEmpty(), qPrintable(listening));
        const auto leave = qScopeGuard([this] { m_reader.unlisten(); });
        const QString unseenPath = ScreenReader::path(unseen);
        for (int round = 1; round <= 3; ++round) {
            field->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(field->hasFocus());
            m_reader.settle();
            m_reader.clear();
            unseen->setAccessibleName(QStringLiteral("Not shown %1").arg(round));
            list->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(list->hasFocus());
            QTRY_VERIFY((m_reader.settle(), m_reader.focusCount() > 0));
            QStringList renamed;
            for (const ScreenReader::Event& event : m_reader.events(QStringLiteral("object:property-change"), QStringLiteral("accessible-name")))
                if (event.path == unseenPath)
                    renamed << event.told();
            QVERIFY2(renamed.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(renamed.join(u'\n'))));
            QVERIFY2(m_reader.spokenFocus() == QStringList{QStringLiteral("list item|Second")},
                     qPrintable(QStringLiteral("round %1: heard\n%2").arg(round).arg(m_reader.told())));
        }
    }
};

QTEST_MAIN(AccessibleEventsTest)
#include "tst_accessibleevents.moc"
