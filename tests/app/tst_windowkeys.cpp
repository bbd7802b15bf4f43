// Return in one of our windows: a text field's Return is the field's own (it does what the
// field does with it, or nothing), so is a combo box's; on a focused button Return presses that
// button, as Space does; only Return on a control without a use for it presses the window's
// default button. The same window each time, with one control of each kind and a default button
// that counts its presses.

#include "app/WindowKeys.h"
#include "ui/AccessibleControls.h"
#include "ui/Switch.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace cw;

class WindowKeysTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void returnPressesTheFocusedButtonElseTheDefaultOutsideFields_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("pressesDefault");
        QTest::addColumn<bool>("fieldActs");
        // The focused control's own press: a click, a toggle, its menu opened.
        QTest::addColumn<bool>("pressed");
        const int ret = Qt::Key_Return;
        const int enter = Qt::Key_Enter;
        QTest::newRow("field with an action") << "acting field" << ret << false << true << false;
        QTest::newRow("field with an action, keypad Enter") << "acting field" << enter << false << true << false;
        QTest::newRow("field without an action") << "plain field" << ret << false << false << false;
        // The field's action moves the focus on before the key comes back up unused.
        QTest::newRow("field that hands the focus on") << "handing field" << ret << false << true << false;
        // ... or hides the field and lets it go: the key is still the field's.
        QTest::newRow("field that goes away") << "vanishing field" << ret << false << true << false;
        QTest::newRow("spin box") << "spin box" << ret << false << false << false;
        QTest::newRow("editable combo box") << "editable combo" << ret << false << false << false;
        // A combo box's choice is being made: the window does not move on.
        QTest::newRow("closed combo box") << "closed combo" << ret << false << false << false;
        // Every kind of button takes Return as Space, and the default button stays unpressed.
        QTest::newRow("push button") << "push button" << ret << false << false << true;
        QTest::newRow("push button, keypad Enter") << "push button" << enter << false << false << true;
        QTest::newRow("check box") << "check box" << ret << false << false << true;
        QTest::newRow("switch") << "switch" << ret << false << false << true;
        QTest::newRow("disclosure tool button") << "disclosure" << ret << false << false << true;
        QTest::newRow("menu button showing its choice") << "choice button" << ret << false << false << true;
        // The default button itself is pressed once.
        QTest::newRow("default button") << "default button" << ret << true << false << false;
        QTest::newRow("nothing focused") << QString() << ret << true << false << false;
    }

    void returnPressesTheFocusedButtonElseTheDefaultOutsideFields()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(bool, pressesDefault);
        QFETCH(bool, fieldActs);
        QFETCH(bool, pressed);

        QWidget window;
        auto* column = new QVBoxLayout(&window);
        int acted = 0;
        auto* acting = new QLineEdit(&window);
        acting->setObjectName(QStringLiteral("acting field"));
        connect(acting, &QLineEdit::returnPressed, &window, [&acted] { ++acted; });
        auto* plain = new QLineEdit(&window);
        plain->setObjectName(QStringLiteral("plain field"));
        int pushes = 0;
        auto* push = new QPushButton(QStringLiteral("Other"), &window);
        push->setObjectName(QStringLiteral("push button"));
        connect(push, &QPushButton::clicked, &window, [&pushes] { ++pushes; });
        auto* handing = new QLineEdit(&window);
        handing->setObjectName(QStringLiteral("handing field"));
        connect(handing, &QLineEdit::returnPressed, &window, [&acted, push] {
            ++acted;
            push->setFocus(Qt::OtherFocusReason);
        });
        auto* spin = new QSpinBox(&window);
        spin->setObjectName(QStringLiteral("spin box"));
        auto* combo = new QComboBox(&window);
        combo->setObjectName(QStringLiteral("editable combo"));
        combo->setEditable(true);
        auto* closed = new QComboBox(&window);
        closed->setObjectName(QStringLiteral("closed combo"));
        closed->addItems({QStringLiteral("Low"), QStringLiteral("High")});
        auto* choice = new QToolButton(&window);
        choice->setObjectName(QStringLiteral("choice button"));
        choice->setText(QStringLiteral("Low"));
        choice->setPopupMode(QToolButton::InstantPopup);
        choice->setMenu(new QMenu(choice));
        choice->menu()->addAction(QStringLiteral("High"));
        choice->setFocusPolicy(Qt::StrongFocus);
        AccessibleControls::setChoiceButton(choice);
        int menus = 0;
        // The button's menu runs a loop of its own: it is closed from inside that loop.
        connect(choice->menu(), &QMenu::aboutToShow, &window, [&menus, choice] {
            ++menus;
            QTimer::singleShot(0, choice->menu(), &QMenu::close);
        });
        // Hidden, the field hands the focus to the check box after it.
        QPointer<QLineEdit> vanishing = new QLineEdit(&window);
        vanishing->setObjectName(QStringLiteral("vanishing field"));
        connect(vanishing, &QLineEdit::returnPressed, &window, [&acted, vanishing] {
            ++acted;
            vanishing->deleteLater();
            vanishing->hide();
        });
        auto* check = new QCheckBox(QStringLiteral("Check"), &window);
        check->setObjectName(QStringLiteral("check box"));
        auto* onOff = new Switch(&window);
        onOff->setObjectName(QStringLiteral("switch"));
        onOff->setCheckable(true);
        auto* disclosure = new QToolButton(&window);
        disclosure->setObjectName(QStringLiteral("disclosure"));
        disclosure->setCheckable(true);
        disclosure->setFocusPolicy(Qt::StrongFocus);
        auto* continueButton = new QPushButton(QStringLiteral("Continue"), &window);
        continueButton->setObjectName(QStringLiteral("default button"));
        continueButton->setDefault(true);
        int pressedDefault = 0;
        connect(continueButton, &QPushButton::clicked, &window, [&pressedDefault] { ++pressedDefault; });
        for (QWidget* w : std::initializer_list<QWidget*>{acting, plain, push, handing, spin, combo, closed, choice, vanishing,
                                                          check, onOff, disclosure, continueButton})
            column->addWidget(w);
        WindowKeys::install(&window, WindowKeys::Escape::closes);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QWidget* target = &window;
        if (!control.isEmpty()) {
            target = window.findChild<QWidget*>(control);
            QVERIFY(target);
            target->setFocus(Qt::OtherFocusReason);
            QCOMPARE(window.focusWidget(), target);
        } else {
            window.setFocus(Qt::OtherFocusReason);
            QVERIFY(!window.focusWidget() || window.focusWidget() == &window);
        }
        // As the platform delivers it: to whatever holds the focus.
        QTest::keyClick(window.focusWidget() ? window.focusWidget() : &window, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(pressedDefault, pressesDefault ? 1 : 0);
        QCOMPARE(acted, fieldActs ? 1 : 0);
        // The focused button's own press, and no other button's.
        const QHash<QString, int> presses{{QStringLiteral("push button"), pushes},
                                          {QStringLiteral("choice button"), menus},
                                          {QStringLiteral("check box"), int(check->isChecked())},
                                          {QStringLiteral("switch"), int(onOff->isChecked())},
                                          {QStringLiteral("disclosure"), int(disclosure->isChecked())}};
        QCOMPARE(presses.value(control), pressed ? 1 : 0);
        int all = 0;
        for (int each : presses)
            all += each;
        QCOMPARE(all, pressed ? 1 : 0);
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(WindowKeysTest)
#include "tst_windowkeys.moc"
