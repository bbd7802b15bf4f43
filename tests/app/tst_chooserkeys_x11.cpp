// The keyboard after the Knowledge page's document chooser, with a screen reader listening: the
// page in a window of its own on the harness's X server with openbox, the desktop's accessibility bus
// enabled and a client registered on it for the events a screen reader hears, keys typed
// through the X server. A path typed into the chooser (its completion pop-up open) and Return
// import the document, and the page's window has the keyboard again on the control that opened the
// chooser: active, focused, and Tab goes on from there. (Qt 6.4 can leave no window active once
// a dialog closes from its completion pop-up while a client listens.)

#include "core/ServiceVerification.h"
#include "settings/FakeServicesHost.h"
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
        m_page = std::make_unique<KnowledgePage>(*m_host);
        m_page->resize(620, 700);
    }

    void cleanupTestCase()
    {
        m_page.reset();
        // The screen reader leaves: the other programs of the suite run without one.
        m_reader.stop();
    }

    void returnInTheChooserGivesTheWindowTheKeyboardBack()
    {
        const QString document = QDir(m_home->path()).filePath(QStringLiteral("brief-notes.md"));
        {
            QFile file(document);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("# Notes\n\nThe ledger keeps every change.\n");
        }
        KnowledgePage* view = m_page.get();
        view->show();
        view->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == view, 10000);
        QWidget* zone = nullptr;
        QTRY_VERIFY((zone = view->findChild<QWidget*>(QStringLiteral("knowledge-import-zone"))) && zone->isVisible()
                    && zone->isEnabled());
        zone->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(zone->hasFocus());

        press(QStringLiteral("space"));
        QPointer<QFileDialog> chooser;
        QTRY_VERIFY((chooser = view->findChild<QFileDialog*>(QStringLiteral("knowledge-chooser"))) && chooser->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == chooser, 10000);
        m_reader.settle();
        m_reader.clear();
        // The path typed, the completion pop-up open on the last characters, then Return.
        type(document.chopped(3));
        QTRY_VERIFY(QApplication::activePopupWidget());
        type(QStringLiteral(".md"));
        press(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(!chooser, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_host->imports.isEmpty(), 10000);
        QCOMPARE(m_host->imports.constLast(), QList<QUrl>{QUrl::fromLocalFile(document)});
        m_reader.settle();
        QVERIFY2(!m_reader.events().isEmpty(), "the screen reader heard nothing");

        // Settings has the keyboard, on the control that opened the chooser, as the screen reader
        // is told.
        const auto where = [] {
            QWidget* active = QApplication::activeWindow();
            QWindow* focused = QGuiApplication::focusWindow();
            return QStringLiteral("active: %1, focus window: %2, popup: %3")
                .arg(active ? QString::fromLatin1(active->metaObject()->className()) + active->objectName() : QStringLiteral("none"),
                     focused ? focused->objectName() + QString::fromLatin1(focused->metaObject()->className()) : QStringLiteral("none"),
                     QApplication::activePopupWidget() ? QStringLiteral("open") : QStringLiteral("none"));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(QApplication::activeWindow() == view, qPrintable(where()), 10000);
        QTRY_COMPARE(QApplication::focusWidget(), zone);
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(view);
        QVERIFY(window && window->state().active);
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(zone);
        QVERIFY(control && control->state().focused);
        press(QStringLiteral("Tab"));
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != zone
                    && QApplication::focusWidget()->window() == view);
        view->hide();
    }
};

QTEST_MAIN(ChooserKeysX11Test)
#include "tst_chooserkeys_x11.moc"
