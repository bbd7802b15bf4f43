#include "ui/AccessibleControls.h"

#include "ui/PlainText.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

namespace cw::AccessibleControls {

namespace {

constexpr const char* kindProperty = "cw_accessibleKind";
constexpr const char* selectedProperty = "cw_accessibleSelected";
constexpr int choiceKind = 1;
constexpr int pageTabKind = 2;
constexpr int announcementKind = 3;
constexpr const char* announcementName = "accessible-announcement";

// The choice a control shows, as read-only text. Qt 6.4's bridge drops a `Value` text on its way
// to the bus; Orca takes a combo box's choice from its selected child, or else from its text, so
// this is how the choice is heard.
class ShownText : public QAccessibleTextInterface {
public:
    virtual QString shown() const = 0;

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = shown();
        const int start = qBound(0, startOffset, int(all.size()));
        const int end = endOffset < 0 ? int(all.size()) : qBound(start, endOffset, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

// A combo box as a screen reader should get it: its name is its label (the name it was given,
// or the label that has it as buddy), its value the text it shows. Qt's own on Linux speaks the
// value as the name, so "Follow system" is heard where "Interface language" is meant.
class ComboBoxAccessible : public QAccessibleWidget, public ShownText {
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    // An editable combo's text is its field's.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && combo() && !combo()->isEditable())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString shown() const override { return value(); }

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

// A button whose menu picks a value (a model, a depth, a speed) and whose text shows it: a combo
// box to a screen reader (a push button is heard by its name alone), named by what it picks,
// the pick as its value and its text.
class ChoiceButtonAccessible : public QAccessibleWidget, public ShownText {
public:
    explicit ChoiceButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString shown() const override { return button() ? withoutMnemonics(button()->text()) : QString(); }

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

// A closed combo box whose choice the keys changed (an arrow, Home, End, a letter): Qt's bridge
// tells it as a name change and a selection change of the combo box, both of which a screen
// reader drops, so the new choice is announced once the key has been handled. A choice made in
// the open list is heard there, and again as the combo box takes the focus back.
class ClosedChoiceKeys : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QComboBox*>(watched);
        if (event->type() != QEvent::KeyPress || !box || box->isEditable() || isOpen(box))
            return false;
        const QPointer<QComboBox> guarded(box);
        const int before = box->currentIndex();
        QMetaObject::invokeMethod(
            this,
            [guarded, before] {
                if (guarded && guarded->hasFocus() && !isOpen(guarded) && guarded->currentIndex() != before)
                    announce(guarded->window(), guarded->currentText());
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    static bool isOpen(const QComboBox* box) { return box->view() && box->view()->isVisible(); }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    // A window made of a bare widget (History, Settings, the guide) is a filler to Qt's bridge,
    // so a screen reader does not announce it as a window.
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QWidget") && widget->isWindow()
        && (widget->windowType() == Qt::Window || widget->windowType() == Qt::Dialog))
        return new QAccessibleWidget(widget, widget->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
    // A stack of pages (Settings') shows one page at a time and says nothing of its own: a plain
    // container. Qt makes it a layered pane, which a screen reader speaks at every Tab into a page.
    if (qobject_cast<QStackedWidget*>(object))
        return new QAccessibleWidget(widget, QAccessible::Client);
    const QVariant kind = object->property(kindProperty);
    if (kind.isValid()) {
        if (kind.toInt() == announcementKind)
            return new QAccessibleWidget(widget, QAccessible::Notification);
        if (auto* button = qobject_cast<QAbstractButton*>(object)) {
            if (kind.toInt() == choiceKind)
                return new ChoiceButtonAccessible(button);
            if (kind.toInt() == pageTabKind)
                return new PageTabAccessible(button);
        }
    }
    if (auto* box = qobject_cast<QComboBox*>(object)) {
        // Made once per combo box, when a screen reader first asks for it: every combo box of
        // the program is heard alike.
        static auto* const keys = new ClosedChoiceKeys(qApp);
        box->installEventFilter(keys);
        return new ComboBoxAccessible(box);
    }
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

void announce(QWidget* owner, const QString& text)
{
    auto* notice = owner->findChild<QWidget*>(QLatin1String(announcementName), Qt::FindDirectChildrenOnly);
    if (!notice) {
        // Takes no room and no focus: it exists to be heard.
        notice = new QWidget(owner);
        notice->setObjectName(QLatin1String(announcementName));
        notice->setProperty(kindProperty, announcementKind);
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->setGeometry(0, 0, 0, 0);
        notice->setAccessibleName(text);
        notice->show();
        // Shown now, it told a screen reader so itself: once is enough.
        if (notice->isVisible())
            return;
    }
    notice->setAccessibleName(text);
    // A screen reader speaks a notification as it shows.
    QAccessibleEvent shown(notice, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

} // namespace cw::AccessibleControls
