// What reaches a screen reader when a view sets its texts again: a name or description set to
// what it already is tells nothing, and of what Qt tells by itself only what a reader can use.
// Views refresh every text on each change of state; each of those calls told the bus, and the
// flood made a screen reader drop the one event that mattered.

#include "support/ScreenReader.h"
#include "support/Services.h"
#include "ui/AccessibleEvents.h"
#include "ui/AccessibleText.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace cw;

namespace {

// The events that get past the steps before this one, as the platform's bridge gets them.
QList<std::pair<QAccessible::Event, QObject*>> told;

void record(QAccessibleEvent* event, const AccessibleEvents::Next& next)
{
    if (event->type() == QAccessible::NameChanged || event->type() == QAccessible::DescriptionChanged)
        told.append({event->type(), event->object()});
    next(event);
}

struct Case {
    const char* what;
    bool shown;                           // the widget has shown before the change
    std::function<void(QPushButton*)> change;
    QList<QAccessible::Event> expected;   // what the bus is told of it
};

// Runs each case on a button of its own, named "Reset Recap" and reading "Reset", as the
// Shortcuts page's are.
void check(const QList<Case>& cases)
{
    for (const Case& c : cases) {
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Reset"), &window);
        button->setAccessibleName(QStringLiteral("Reset Recap"));
        button->setAccessibleDescription(QStringLiteral("Restores Ctrl+Alt+S"));
        if (c.shown) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        told.clear();
        c.change(button);
        QList<QAccessible::Event> events;
        for (const auto& [type, object] : std::as_const(told))
            if (object == button)
                events << type;
        QVERIFY2(events == c.expected, qPrintable(QStringLiteral("%1: told %2 events, expected %3")
                                                      .arg(QLatin1String(c.what))
                                                      .arg(events.size())
                                                      .arg(c.expected.size())));
    }
}

} // namespace

class AccessibleTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        // As when a screen reader listens: Qt tells events only then.
        const QString fault = m_reader.start();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
        AccessibleEvents::setFilter(AccessibleEvents::Step::listener, record);
    }

    void cleanupTestCase()
    {
        AccessibleEvents::setFilter(AccessibleEvents::Step::listener, nullptr);
        m_reader.stop();
    }

    // The setters alone, as every view calls them (before the step below is installed, which
    // would hide a repeat of its own).
    void settersTellOnlyAChange()
    {
        check({
            {"the same name", true, [](QPushButton* b) { AccessibleText::setName(b, QStringLiteral("Reset Recap")); }, {}},
            {"a new name", true, [](QPushButton* b) { AccessibleText::setName(b, QStringLiteral("Reset Follow-up")); },
             {QAccessible::NameChanged}},
            {"the same description", true,
             [](QPushButton* b) { AccessibleText::setDescription(b, QStringLiteral("Restores Ctrl+Alt+S")); }, {}},
            {"a new description", true,
             [](QPushButton* b) { AccessibleText::setDescription(b, QStringLiteral("Restores Ctrl+Alt+X")); },
             {QAccessible::DescriptionChanged}},
        });
    }

    // What Qt tells by itself, once the application holds it back: nothing of a widget no
    // reader has seen yet (a page made anew tells a name for each of its parts before it
    // shows), and a name only when it is a new one.
    void qtsOwnEventsAreHeldToChanges()
    {
        AccessibleText::install();
        check({
            {"a name before it ever shows", false,
             [](QPushButton* b) { b->setAccessibleName(QStringLiteral("Reset Follow-up")); }, {}},
            {"a description before it ever shows", false,
             [](QPushButton* b) { b->setAccessibleDescription(QStringLiteral("Restores Ctrl+Alt+X")); }, {}},
            {"the same name given again", true, [](QPushButton* b) { b->setAccessibleName(QStringLiteral("Reset Recap")); }, {}},
            // Qt tells a new text as a name change even where a name of its own stays.
            {"a new text under a name of its own", true, [](QPushButton* b) { b->setText(QStringLiteral("Restore")); }, {}},
            {"a new name, given twice", true,
             [](QPushButton* b) {
                 b->setAccessibleName(QStringLiteral("Reset Follow-up"));
                 b->setAccessibleName(QStringLiteral("Reset Follow-up"));
             },
             {QAccessible::NameChanged}},
            {"a new description", true,
             [](QPushButton* b) { b->setAccessibleDescription(QStringLiteral("Restores Ctrl+Alt+X")); },
             {QAccessible::DescriptionChanged}},
        });
    }

private:
    cw::test::ScreenReader m_reader;
};

QTEST_MAIN(AccessibleTextTest)
#include "tst_accessibletext.moc"
