// The keyboard after the Knowledge page's document chooser, with a screen reader listening: the
// page in a window of its own on the harness's X server with openbox, the desktop's accessibility bus
// enabled and a client registered on it for the events a screen reader hears, keys typed
// through the X server. A path typed into the chooser (its completion pop-up open) and Return
// import the document, and the page's window has the keyboard again on the control that opened the
// chooser: active, focused, and Tab goes on from there. (Qt 6.4 can leave no window active once
// a dialog closes from its completion pop-up while a client listens.)

#include "core/ServiceVerification.h"
#include "settings/FakeServicesHost.h"
#include "settings/KnowledgeImportZone.h"
#include "settings/KnowledgePage.h"
#include "support/ScreenReader.h"
#include "support/Services.h"
#include "support/X11Tray.h"
#include "support/TempHome.h"
#include "support/X11WindowManager.h"
#include "ui/AppStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

void xdotool(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

void press(const QString& keys) { xdotool({QStringLiteral("key"), keys}); }

void type(const QString& text) { xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}); }

} // namespace

class ChooserKeysX11Test : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;
    X11WindowManager m_windowManager;
    std::unique_ptr<cw::testing::FakeServicesHost> m_host;
    std::unique_ptr<KnowledgePage> m_page;
    ScreenReader m_reader;

private Q_SLOTS:
    void initTestCase()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_X11", "The X server");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QFAIL("xdotool is missing (scripts/setup installs it)");
        m_windowManager.start();
        QVERIFY2(m_windowManager.running(), "no window manager runs: openbox did not start");
        m_home = std::make_unique<TempHome>();

        // A screen reader starting up: the desktop's accessibility switched on, and a client on
        // its bus registered for focus, state and window events, which it then receives.
        QString fault = m_reader.start();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        fault = m_reader.listen({QStringLiteral("focus:"), QStringLiteral("object:state-changed:"),
                                 QStringLiteral("object:children-changed:"), QStringLiteral("window:")});
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);

        AppStyle::install(*qApp);
        // Indexing verified, so the page takes documents.
        m_host = std::make_unique<cw::testing::FakeServicesHost>();
        m_host->keys[0] = true;
        m_host->embedding = ServiceVerification::ready();
    }

    void cleanupTestCase()
    {
        m_page.reset();
        // The screen reader leaves: the other programs of the suite run without one.
        m_reader.stop();
    }

    // Return in the chooser imports the document and gives the window the keyboard back, on the
    // control that opened the chooser when the import starts no batch; a batch disables that
    // control, and the keyboard waits on the batch's progress, heard there, until the batch ends
    // and it comes back to the control (unless the user moved it meanwhile). Never on the
    // evidence stepper beyond, where an arrow key would change a setting unheard.
    void returnInTheChooserGivesTheWindowTheKeyboardBack_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::newRow("no batch") << false;
        QTest::newRow("a batch") << true;
    }

    void returnInTheChooserGivesTheWindowTheKeyboardBack()
    {
        QFETCH(bool, batch);
        const QString document = QDir(m_home->path()).filePath(QStringLiteral("brief-notes.md"));
        {
            QFile file(document);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("# Notes\n\nThe ledger keeps every change.\n");
        }
        // A window of its own each time, as a window manager activates a new one.
        m_page = std::make_unique<KnowledgePage>(*m_host);
        m_page->resize(620, 700);
        KnowledgePage* view = m_page.get();
        const auto hide = qScopeGuard([&] {
            m_page.reset();
            m_host->onImport = nullptr;
            m_host->change([](cw::testing::FakeServicesHost& host) { host.indexing = false; });
        });
        m_host->onImport = [this, batch](const QList<QUrl>& files) {
            if (batch)
                m_host->change([&](cw::testing::FakeServicesHost& host) {
                    host.indexing = true;
                    host.batch = int(files.size());
                    host.completed = 0;
                    host.progress = 0;
                });
        };
        view->show();
        view->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == view, 10000);
        QWidget* zone = nullptr;
        QTRY_VERIFY((zone = view->findChild<QWidget*>(QStringLiteral("knowledge-import-zone"))) && zone->isVisible()
                    && zone->isEnabled());
        auto* progress = view->findChild<IndexingProgressView*>(QStringLiteral("knowledge-index-progress"));
        QVERIFY(progress);
        zone->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(zone->hasFocus());

        press(QStringLiteral("space"));
        QPointer<QFileDialog> chooser;
        QTRY_VERIFY((chooser = view->findChild<QFileDialog*>(QStringLiteral("knowledge-chooser"))) && chooser->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == chooser, 10000);
        // The path typed, the completion pop-up open on the last characters, then Return.
        type(document.chopped(3));
        QTRY_VERIFY(QApplication::activePopupWidget());
        type(QStringLiteral(".md"));
        m_reader.settle();
        m_reader.clear();
        press(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!chooser, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->imports.isEmpty(), 10000);
        QCOMPARE(m_host->imports.constLast(), QList<QUrl>{QUrl::fromLocalFile(document)});

        // Settings has the keyboard, where it belongs, as the screen reader is told.
        const auto where = [] {
            QWidget* active = QApplication::activeWindow();
            QWindow* focused = QGuiApplication::focusWindow();
            QWidget* widget = QApplication::focusWidget();
            return QStringLiteral("active: %1, focus window: %2, popup: %3, focus: %4")
                .arg(active ? QString::fromLatin1(active->metaObject()->className()) + active->objectName() : QStringLiteral("none"),
                     focused ? focused->objectName() + QString::fromLatin1(focused->metaObject()->className()) : QStringLiteral("none"),
                     QApplication::activePopupWidget() ? QStringLiteral("open") : QStringLiteral("none"),
                     widget ? QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
                                  + widget->objectName()
                            : QStringLiteral("none"));
        };
        QWidget* belongs = batch ? static_cast<QWidget*>(progress) : zone;
        QTRY_VERIFY2_WITH_TIMEOUT(QApplication::activeWindow() == view, qPrintable(where()), 10000);
        QTRY_VERIFY2(QApplication::focusWidget() == belongs, qPrintable(where()));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(view);
        QVERIFY(window && window->state().active);
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(belongs);
        QVERIFY(control && control->state().focused);
        const QString opener = QStringLiteral("push button|Import documents…");
        const QString heard = batch ? QStringLiteral("progress bar|Documents completed: 0 / 1") : opener;
        QTRY_VERIFY2((m_reader.settle(), m_reader.spokenFocus().value(m_reader.spokenFocus().size() - 1) == heard),
                     qPrintable(m_reader.spokenFocus().join(u'\n')));
        for (const QString& focused : m_reader.spokenFocus())
            QVERIFY2(!focused.startsWith(QStringLiteral("spin box|")), qPrintable(m_reader.spokenFocus().join(u'\n')));

        if (batch) {
            // The batch ends: the keyboard is back on the control that started it, heard there.
            m_reader.clear();
            m_host->change([](cw::testing::FakeServicesHost& host) {
                host.indexing = false;
                host.completed = host.batch;
                host.progress = 1;
            });
            QTRY_VERIFY2(QApplication::focusWidget() == zone, qPrintable(where()));
            QTRY_COMPARE((m_reader.settle(), m_reader.spokenFocus()), QStringList{opener});

            // Another batch, left by the user: the end of it leaves the keyboard where the user took it.
            m_host->change([](cw::testing::FakeServicesHost& host) { host.indexing = true; });
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(progress));
            press(QStringLiteral("Tab"));
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != progress);
            QWidget* moved = QApplication::focusWidget();
            m_host->change([](cw::testing::FakeServicesHost& host) { host.indexing = false; });
            QCoreApplication::processEvents();
            QCOMPARE(QApplication::focusWidget(), moved);
            zone->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(zone->hasFocus());
        }
        press(QStringLiteral("Tab"));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != zone
                    && QApplication::focusWidget()->window() == view);
    }
};

QTEST_MAIN(ChooserKeysX11Test)
#include "tst_chooserkeys_x11.moc"
