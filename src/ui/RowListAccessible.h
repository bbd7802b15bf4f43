#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>

namespace cw {

class RowListView;

// What a screen reader finds in a RowListView: a list of rows, each named by its text (the
// model's accessible text, else its display text), where it is drawn, selected and current as
// the selection model says; and in a row, the buttons the row draws (RowInteraction), each a
// push button named by its label and described as its list says (the row it acts on, where the
// name does not tell), focused while the keyboard's ring is on it. A disclosure's opening or
// closing is a change of its expanded and collapsed states on the bus.
//
// One object has the focus at a time: a button the ring is on, else the current row while the
// list has the keyboard, else the list itself. Each move of the ring or of the current row is
// reported as one focus event of the object it reached; the focus event the list sends as a
// widget when the keyboard comes to it names what inside it has the focus, and is the only one
// that move makes.
//
// Rows and buttons are made when a screen reader first asks for them and kept while they
// exist: a long list costs what is read of it.
class RowListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit RowListAccessible(RowListView* view);
    ~RowListAccessible() override;

    // Makes every RowListView read this way; once is enough.
    static void install();
    // Reports where the focus is inside `view` (a button, the current row or the list), when
    // the view has the keyboard and a screen reader listens. While the keyboard is coming to
    // the list, the list's own focus event is still to come and tells it: nothing is reported
    // then. Once the keyboard `arrived`, it is reported only if that event never came (as when
    // the keyboard comes back from a menu).
    static void focusMoved(RowListView* view, bool arrived = false);
    // Reports that a button of a row was turned on or off (a disclosure opened or closed).
    static void checkedChanged(RowListView* view, int row, int button);

    RowListView* view() const;
    // The object inside the list that has the focus (a row or a button); none for the list.
    QAccessibleInterface* focusedPart() const;

    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override { return 1; }
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

private:
    // Rows made so far, by the row they stand for; those whose row went are let go.
    void sweep() const;

    mutable QHash<int, QAccessible::Id> m_rows;
};

} // namespace cw
