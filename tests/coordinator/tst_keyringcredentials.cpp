/*
 * Runs the live key through the real system keyring: save it, read it back with an interactive
 * check, remove it, and check again, expecting found and then missing feedback. CW_REQUIRE_SERVICE
 * guards the test on the Secret Service being present.
 */
#include "CoordinatorFixture.h"

#include "platform/secret/SystemCredentialStorage.h"
#include "support/DebugLogText.h"
#include "support/Services.h"

#include <QDirIterator>
#include <QTest>

using namespace cw;
using namespace cw::test;

namespace {

// A distinctive value, so the final search of the debug log cannot match anything else.
const QString typedKey = QStringLiteral("sk-keyring-test-7f3a9c");

} // namespace

// Saving, checking and removing the live key through the system keyring (the harness's
// GNOME Keyring).
class KeyringCredentialsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveCheckRemove()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "the Secret Service");
        TempHome home;
        // The real system storage, so every read and write goes to the keyring.
        CredentialVault vault(std::make_shared<SystemCredentialStorage>(), DefaultsStore::standardSuite, std::nullopt);
        AppCoordinator::Options o;
        o.vault = &vault;
        AppCoordinator c(o);
        cw::test::waitFor(c.startupFinished());
        c.updateSettings([](AppSettings& s) { s.listeningService = ListeningService::openAI; });
        QTRY_VERIFY(!c.isCheckingKey());

        cw::test::waitFor(c.saveCredential(typedKey, false));
        QVERIFY(c.hasAPIKey());
        // A fresh read through the keyring, as the key editor's check makes it.
        QVERIFY(c.refreshKeyState(true));
        // Keyring calls over the session bus can be slow, so these waits use 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!c.isCheckingKey(), 20000);
        QCOMPARE(c.liveKeyCheckFeedback(), std::optional(CredentialCheckFeedback::found));
        QCOMPARE(c.cachedKey(), std::optional(typedKey));

        cw::test::waitFor(c.removeCredential(false));
        QTRY_VERIFY_WITH_TIMEOUT(!c.isCheckingKey(), 20000);
        QVERIFY(!c.hasAPIKey());
        // After removal the status is the plain unavailable text, with no error.
        QCOMPARE(c.keyStatus(), CredentialState::unavailableMessage);
        QVERIFY(c.refreshKeyState(true));
        QTRY_VERIFY_WITH_TIMEOUT(!c.isCheckingKey(), 20000);
        QCOMPARE(c.liveKeyCheckFeedback(), std::optional(CredentialCheckFeedback::missing));
        QVERIFY(!debugLogText().contains(typedKey));
    }
};

QTEST_GUILESS_MAIN(KeyringCredentialsTest)
#include "tst_keyringcredentials.moc"
