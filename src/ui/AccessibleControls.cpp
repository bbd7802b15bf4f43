#include "ui/AccessibleControls.h"

#include "ui/PlainText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace cw::AccessibleControls {

namespace {

constexpr const char* kindProperty = "cw_accessibleKind";
constexpr const char* selectedProperty = "cw_accessibleSelected";
constexpr int choiceKind = 1;
constexpr int pageTabKind = 2;

// A combo box as a screen reader should get it: its name is its label (the name it was given,
// or the label that has it as buddy), its value the text it shows. Qt's own on Linux speaks the
// value as the name, so "Follow system" is heard where "Interface language" is meant.
class ComboBoxAccessible : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox* combo() const { return qobject_cast<QComboBox*>(object()); }

    QString value() const
    {
        const QComboBox* box = combo();
        if (!box)
            return {};
        return box->isEditable() && box->lineEdit() ? box->lineEdit()->text() : box->currentText();
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            // Never nothing: without a label the value is better than silence.
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? value() : name;
        }
        case QAccessible::Value:
            return value();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const QComboBox* box = combo()) {
            s.expandable = true;
            s.expanded = box->view() && box->view()->isVisible();
            s.editable = box->isEditable();
        }
        return s;
    }

    // The drop-down list, and the text field of an editable combo.
    int childCount() const override
    {
        const QComboBox* box = combo();
        return box ? (box->isEditable() ? 2 : 1) : 0;
    }

    QAccessibleInterface* child(int index) const override
    {
        QComboBox* box = combo();
        if (!box)
            return nullptr;
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box->view());
        if (index == 1 && box->isEditable())
            return QAccessible::queryAccessibleInterface(box->lineEdit());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QComboBox* box = combo();
        if (!box || !child)
            return -1;
        if (child->object() == box->view())
            return 0;
        if (box->isEditable() && child->object() == box->lineEdit())
            return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        QComboBox* box = combo();
        if (box && box->isEditable() && box->lineEdit()
            && QRect(box->lineEdit()->mapToGlobal(QPoint(0, 0)), box->lineEdit()->size()).contains(x, y))
            return child(1);
        return nullptr;
    }

    // An editable combo's field types, though the combo holds the focus.
    QAccessibleInterface* focusChild() const override
    {
        const QComboBox* box = combo();
        return box && box->isEditable() ? child(1) : nullptr;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    QString localizedActionDescription(const QString& action) const override
    {
        if (action == showMenuAction() || action == pressAction())
            return QComboBox::tr("Open the combo box selection popup");
        return QAccessibleWidget::localizedActionDescription(action);
    }

    void doAction(const QString& action) override
    {
        QComboBox* box = combo();
        if (!box || (action != showMenuAction() && action != pressAction()))
            return;
        if (box->view() && box->view()->isVisible())
            box->hidePopup();
        else
            box->showPopup();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A button whose menu picks a value (a model, a depth, a speed) and whose text shows it: named
// by what it picks, the pick as its value.
class ChoiceButtonAccessible : public QAccessibleWidget {
public:
    explicit ChoiceButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::ButtonMenu) {}

    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(object()); }

    QString text(QAccessible::Text t) const override
    {
        const QAbstractButton* b = button();
        if (!b)
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? withoutMnemonics(b->text()) : name;
        }
        case QAccessible::Value:
            return withoutMnemonics(b->text());
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        if (const auto* tool = qobject_cast<const QToolButton*>(button()))
            s.expanded = tool->menu() && tool->menu()->isVisible();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }

    void doAction(const QString& action) override
    {
        auto* tool = qobject_cast<QToolButton*>(button());
        if (!tool || (action != showMenuAction() && action != pressAction()))
            return;
        // The menu runs a loop of its own: started once the request that asked for it is answered.
        QMetaObject::invokeMethod(tool, &QToolButton::showMenu, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A row that opens one page of its window, as the tab of that page: selected while it shows.
class PageTabAccessible : public QAccessibleWidget {
public:
    explicit PageTabAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::PageTab) {}

    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(object()); }

    QString text(QAccessible::Text t) const override
    {
        const QAbstractButton* b = button();
        if (!b)
            return {};
        if (t == QAccessible::Name) {
            const QString name = QAccessibleWidget::text(t);
            return name.isEmpty() ? withoutMnemonics(b->text()) : name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = button() && isSelected(button());
        return s;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (QAbstractButton* b = button())
                b->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant kind = object->property(kindProperty);
    if (kind.isValid()) {
        if (auto* button = qobject_cast<QAbstractButton*>(object)) {
            if (kind.toInt() == choiceKind)
                return new ChoiceButtonAccessible(button);
            if (kind.toInt() == pageTabKind)
                return new PageTabAccessible(button);
        }
    }
    if (auto* box = qobject_cast<QComboBox*>(object))
        return new ComboBoxAccessible(box);
    return nullptr;
}

} // namespace

void install() { QAccessible::installFactory(factory); }

void setChoiceButton(QAbstractButton* button) { button->setProperty(kindProperty, choiceKind); }

void setChoice(QAbstractButton* button, const QString& text)
{
    if (button->text() == text)
        return;
    button->setText(text);
    QAccessibleValueChangeEvent event(button, withoutMnemonics(text));
    QAccessible::updateAccessibility(&event);
}

void setPageTab(QAbstractButton* button) { button->setProperty(kindProperty, pageTabKind); }

void setSelected(QAbstractButton* button, bool selected)
{
    if (isSelected(button) == selected)
        return;
    button->setProperty(selectedProperty, selected);
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

bool isSelected(const QAbstractButton* button) { return button->property(selectedProperty).toBool(); }

} // namespace cw::AccessibleControls
