// Showing a saved file through a file manager on the session bus: the answer comes later, on
// the event loop, whatever the file manager does (confirms, refuses, is absent, or never
// answers), and the folder is opened instead only where no file manager took the request.

#include "diagnostics/FileReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

using namespace cw;

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

// A file manager on its own bus connection that confirms, refuses or never answers.
class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    enum class Mode { confirms, refuses, silent };
    Mode mode = Mode::confirms;
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&)
    {
        shown << uris;
        if (mode == Mode::refuses)
            sendErrorReply(QDBusError::Failed, QStringLiteral("cannot show it"));
        else if (mode == Mode::silent)
            setDelayedReply(true); // and never replies
    }
};

// Stands in for the desktop's handler of folders.
class FolderOpener : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class FileRevealTest : public QObject {
    Q_OBJECT

    FolderOpener m_folders;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (scripts/test starts one)");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_folders, "open");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void answers_data()
    {
        QTest::addColumn<QString>("fileManager");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("folderOpened");
        QTest::newRow("confirms") << "confirms" << true << false;
        // The file manager turned it down, or there is none: the folder opens instead.
        QTest::newRow("refuses") << "refuses" << true << true;
        QTest::newRow("absent") << "absent" << true << true;
        // No answer in time: not shown, and no folder on top of a file manager that may
        // still show it.
        QTest::newRow("never answers") << "silent" << false << false;
    }
    void answers()
    {
        QFETCH(QString, fileManager);
        QFETCH(bool, shown);
        QFETCH(bool, folderOpened);
        m_folders.opened.clear();
        FakeFileManager fake;
        fake.mode = fileManager == "refuses" ? FakeFileManager::Mode::refuses
                    : fileManager == "silent" ? FakeFileManager::Mode::silent
                                              : FakeFileManager::Mode::confirms;
        const QString connectionName = QStringLiteral("fake-file-manager-") + QTest::currentDataTag();
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        const auto disconnect = qScopeGuard([&] {
            bus.unregisterService(fileManagerService);
            QDBusConnection::disconnectFromBus(connectionName);
        });
        if (fileManager != "absent") {
            QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
            QVERIFY2(bus.registerService(fileManagerService), "another file manager holds the name");
        } else {
            QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(fileManagerService).value());
        }

        const QString path = QStringLiteral("/tmp/some folder/out.zip");
        QObject context;
        std::optional<bool> result;
        bool loopRan = false;
        revealFile(path, &context, [&](bool answer) { result = answer; }, 500);
        // The caller is never held: the answer comes from the event loop, after other work.
        QVERIFY(!result);
        QTimer::singleShot(0, [&] { loopRan = !result; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QVERIFY(loopRan);
        QCOMPARE(*result, shown);
        QCOMPARE(fake.shown, fileManager == "absent" ? QStringList() : QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)});
        QCOMPARE(m_folders.opened, folderOpened ? QList<QUrl>{QUrl::fromLocalFile("/tmp/some folder")} : QList<QUrl>());
    }

    // A caller gone before the answer hears nothing (the sheet may be closed meanwhile).
    void noAnswerAfterTheCallerIsGone()
    {
        FakeFileManager fake;
        fake.mode = FakeFileManager::Mode::silent;
        const QString connectionName = QStringLiteral("fake-file-manager-gone");
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        const auto disconnect = qScopeGuard([&] {
            bus.unregisterService(fileManagerService);
            QDBusConnection::disconnectFromBus(connectionName);
        });
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(fileManagerService));
        auto gone = std::make_unique<QObject>();
        bool heard = false;
        revealFile(QStringLiteral("/tmp/a.zip"), gone.get(), [&](bool) { heard = true; }, 300);
        gone.reset();
        // A second request, started later with the same time limit, ends after the first would have.
        QObject context;
        std::optional<bool> later;
        revealFile(QStringLiteral("/tmp/b.zip"), &context, [&](bool answer) { later = answer; }, 300);
        QTRY_VERIFY_WITH_TIMEOUT(later.has_value(), 10000);
        QCOMPARE(*later, false);
        QVERIFY(!heard);
    }
};

QTEST_MAIN(FileRevealTest)
#include "tst_filereveal.moc"
