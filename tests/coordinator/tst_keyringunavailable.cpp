#include "CoordinatorFixture.h"

#include "core/KeychainAccessError.h"
#include "platform/secret/SystemCredentialStorage.h"
#include "support/DebugLogText.h"

#include <QDirIterator>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

const QString typedKey = QStringLiteral("sk-nowhere-5d21e8");

bool anyFileHolds(const QString& folder, const QByteArray& bytes)
{
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes))
            return true;
    }
    return false;
}

} // namespace

// A desktop without any Secret Service: saving a key fails with the keyring's own message,
// and the key is written nowhere else (no file, no log line, nothing shown).
class KeyringUnavailableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveFailsAndWritesNowhere()
    {
        TempHome home;
        CredentialVault vault(std::make_shared<SystemCredentialStorage>(), DefaultsStore::standardSuite, std::nullopt);
        AppCoordinator::Options o;
        o.vault = &vault;
        AppCoordinator c(o);
        cw::test::waitFor(c.startupFinished());
        c.updateSettings([](AppSettings& s) { s.listeningService = ListeningService::openAI; });
        QTRY_VERIFY_WITH_TIMEOUT(!c.isCheckingKey(), 20000);
        const QString unavailable = KeychainAccessError(KeychainAccessError::Status::unavailable).errorDescription();
        QCOMPARE(c.keyStatus(), unavailable);

        QString failure;
        try {
            cw::test::waitFor(c.saveCredential(typedKey, false));
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        QCOMPARE(failure, unavailable);
        QVERIFY(!c.hasAPIKey());
        QVERIFY(!c.cachedKey());
        c.saveSession();
        c.finishSavingSession();
        QVERIFY(!debugLogText().contains(typedKey));
        QVERIFY(!anyFileHolds(home.path(), typedKey.toUtf8()));
        for (const QString& shown : {c.statusMessage(), c.keyStatus(), c.analysisKeyStatus()})
            QVERIFY(!shown.contains(typedKey));
    }
};

int main(int argc, char* argv[])
{
    // Before anything opens the session bus: one that is not there, as on a desktop
    // without any keyring service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/cuewright-no-bus");
    QCoreApplication app(argc, argv);
    KeyringUnavailableTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_keyringunavailable.moc"
