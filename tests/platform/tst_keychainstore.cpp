/*
 * Tests the Secret Service key store: how each error status reads in English and Chinese, how
 * libsecret GErrors become a status and a reason, and read, save and clear against a real keyring.
 * Tests that use the harness's shared keyring are gated by CW_REQUIRE_SERVICE and remove their
 * item in cleanup. Tests that need a locked keyring or none start a PrivateBus and run the probe
 * program through it, because a process picks its session bus when it first connects. The gdbus
 * and secret-tool helpers count items and plant copies behind the store's back, and init gives
 * every test a new service name.
 */
#include "core/KeychainAccessError.h"
#include "core/L10n.h"
#include "core/SidekinError.h"
#include "platform/secret/KeychainStore.h"
#include "support/DebugLogText.h"
#include "support/Services.h"
#include "support/Uuid.h"

#include <QDeadlineTimer>

#include <libsecret/secret.h>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

using namespace cw;
using Status = KeychainAccessError::Status;

namespace {

// Runs a command on the harness's session bus; its standard output, or nullopt on failure.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return std::nullopt;
    process.write(input);
    process.waitForBytesWritten(10000);
    // Closing stdin is what lets a program that reads its input to the end, such as secret-tool
    // store, go on and finish.
    process.closeWriteChannel();
    // A failed start, a crash or a non-zero exit all give nullopt, so callers never mistake a
    // failure for empty output.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Items the Secret Service holds for these attributes, whatever their schema or keyring.
int itemCount(const QString& service, const QString& account)
{
    // The SearchItems reply lists both unlocked and locked item paths, so counting the collection
    // path prefix counts items in every keyring. The helper returns -1 when gdbus fails, a value
    // that no test expects.
    const auto reply = run(QStringLiteral("gdbus"),
                                 {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                                  "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.SearchItems",
                                  QStringLiteral("{'service': '%1', 'account': '%2'}").arg(service, account)});
    if (!reply)
        return -1;
    return int(reply->count("/org/freedesktop/secrets/collection/"));
}

// Another program's copy of a key under the same attributes, stored with secret-tool in
// the login keyring or, as a second copy, in the session keyring.
bool storeForeignCopy(const QString& service, const QString& account, const QByteArray& secret,
                      const QString& collection = QStringLiteral("login"))
{
    // The secret goes in on stdin, and the collection path picks the keyring, so the copy can land
    // in login or session.
    return run(QStringLiteral("secret-tool"),
               {"store", "--collection=/org/freedesktop/secrets/collection/" + collection, "--label=older copy",
                "service", service, "account", account},
               secret)
        .has_value();
}

// Each secret secret-tool prints follows "secret = " (9 characters). The list is sorted so
// comparisons do not depend on search order, and a failed search gives an empty list.
QStringList allSecrets(const QString& service, const QString& account)
{
    const auto out = run(QStringLiteral("secret-tool"), {"search", "--all", "service", service, "account", account});
    QStringList secrets;
    for (const QByteArray& line : out.value_or(QByteArray()).split('\n'))
        if (line.startsWith("secret = "))
            secrets << QString::fromUtf8(line.mid(9));
    secrets.sort();
    return secrets;
}

bool haveProgram(const char* name) { return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty(); }

// A session bus of the test's own, optionally with a GNOME Keyring of its own, so the
// test can lock a keyring or have none without disturbing the harness's shared one.
class PrivateBus {
public:
    // Any failed step returns early and leaves m_ready false. The tree under the temporary
    // directory is a fake home and runtime directory, so no child process touches the user's own
    // files.
    explicit PrivateBus(bool withKeyring)
    {
        const QString root = m_dir.path();
        for (const char* sub : {"/home", "/home/.local/share", "/home/.config", "/runtime"})
            QDir().mkpath(root + QLatin1String(sub));
        // The runtime directory is owner-only, as the XDG base directory rules expect of
        // XDG_RUNTIME_DIR.
        QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No service folders: nothing is started on demand, so "no keyring" stays true.
        QFile config(root + QStringLiteral("/bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // The bus listens on a socket inside the temporary directory and allows every send and
        // every name.
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                         .arg(root)
                         .toUtf8());
        config.close();

        // --print-address=1 writes the bus address to standard output. The loop waits up to 10 s
        // for a whole line, because a partial read would give a broken address.
        m_bus.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
        if (!m_bus.waitForStarted(10000))
            return;
        QDeadlineTimer deadline(10000);
        while (!m_bus.canReadLine() && !deadline.hasExpired())
            m_bus.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (m_address.isEmpty())
            return;
        // This environment is given to every child process (keyring daemon, probe, gdbus), so all
        // of them meet on this bus and keep their files under the temporary home.
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/home/.local/share"));
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home/.config"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        m_environment.remove(QStringLiteral("DISPLAY")); // no unlock prompt can appear anywhere
        if (!withKeyring) {
            m_ready = true;
            return;
        }
        // With --unlock the daemon reads a password from stdin and creates or unlocks the login
        // keyring with it. --components=secrets starts only the Secret Service part.
        m_keyring.setProcessEnvironment(m_environment);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        if (!m_keyring.waitForStarted(10000))
            return;
        // Nothing runs an event loop here: push the password out before closing the pipe.
        m_keyring.write("cuewright-test");
        m_keyring.waitForBytesWritten(10000);
        m_keyring.closeWriteChannel();
        // The daemon takes its bus name some time after it starts, so readiness is polled with
        // NameHasOwner every 50 ms for up to 10 s.
        deadline = QDeadlineTimer(10000);
        while (!deadline.hasExpired()) {
            if (call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                      "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"})
                    .contains("true")) {
                m_ready = true;
                return;
            }
            QThread::msleep(50);
        }
    }

    // Each process still running is killed, the keyring daemon before the bus it is connected to,
    // and its exit is awaited for up to 5 s.
    ~PrivateBus()
    {
        for (QProcess* process : {&m_keyring, &m_bus})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
    }

    bool isReady() const { return m_ready; }

    // The probe's one line of output; "blocked" when it did not finish.
    QString probe(const QStringList& arguments) const { return probeWith(m_environment, arguments); }

    // Static so a test can probe with an environment that has no usable bus at all. The 60 s wait
    // turns a hang on a prompt into the distinct answer "blocked" instead of a stuck test.
    static QString probeWith(const QProcessEnvironment& environment, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CUEWRIGHT_KEYCHAIN_PROBE), arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished(5000);
            return QStringLiteral("blocked");
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Returns an empty array on a timeout, so every contains("true") check on the result reads as
    // false.
    QByteArray call(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral("gdbus"), QStringList{"call", "--session"} + arguments);
        if (!process.waitForFinished(30000))
            return {};
        return process.readAllStandardOutput();
    }

    // Reads the Locked property of the login collection; the reply holds "true" only while it is
    // locked.
    bool loginLocked() const
    {
        return call({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets/collection/login",
                     "--method", "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"})
            .contains("true");
    }

    // The Lock call's own reply is ignored; success is judged by reading the Locked property
    // afterwards.
    bool lockLogin() const
    {
        call({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets", "--method",
              "org.freedesktop.Secret.Service.Lock", "[objectpath '/org/freedesktop/secrets/collection/login']"});
        return loginLocked();
    }

private:
    // Declared first, so the directory exists before the constructor body runs and is removed only
    // after the members declared after it are destroyed.
    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
    QProcessEnvironment m_environment;
    bool m_ready = false;
};

// The macro fails the test instead of skipping it when services are marked as required. QFAIL and
// QSKIP both return from the test function, and do/while(false) lets the macro stand as a single
// statement.
#define REQUIRE_PROGRAMS(...)                                                                      \
    do {                                                                                           \
        for (const char* program : {__VA_ARGS__})                                                  \
            if (!haveProgram(program)) {                                                           \
                if (cw::test::servicesRequired())                                                  \
                    QFAIL(qPrintable(QStringLiteral("%1 is required").arg(QLatin1String(program)))); \
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(program)))); \
            }                                                                                      \
    } while (false)

} // namespace

class KeychainStoreTest : public QObject {
    Q_OBJECT
    // Every test works on a service name of its own, so parallel tests never meet.
    QString m_service;
    // All items use this account unless a test builds another from it.
    const QString m_account = QStringLiteral("tester");

private Q_SLOTS:
    // init runs before each test function and before each data row, so every row also gets a
    // service name of its own.
    void init() { m_service = QStringLiteral("Cuewright-Test-") + newUuidText(); }

    // Errors are swallowed so that a failing clear cannot hide the test's own result. Without a
    // keyring there is nothing to clear.
    void cleanup()
    {
        if (test::haveService("CUEWRIGHT_HAVE_KEYRING")) {
            try {
                KeychainStore::clear(m_service, m_account);
            } catch (...) {
            }
        }
    }

    // Each row gives a status, whether it needs authorization, an optional service error name, and
    // the expected English and Chinese sentences. An empty Chinese cell means only the shared
    // keyring word is checked.
    void errorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("needsAuthorization");
        QTest::addColumn<QString>("serviceError");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("chinese");
        const QString advice = QStringLiteral(
            "). Unlock your login keyring and allow Cuewright access to the selected service credential.");
        const QString chineseAdvice = QStringLiteral("）。请解锁登录密钥环，并允许 Cuewright 访问所选服务的凭据。");
        // A reason a user or support can act on, never the bare status number.
        QTest::newRow("locked") << int(Status::locked) << true << QString()
                                << QStringLiteral("Keyring access failed (locked") + advice
                                << QStringLiteral("密钥环访问失败（已锁定") + chineseAdvice;
        QTest::newRow("dismissed") << int(Status::dismissed) << true << QString()
                                   << QStringLiteral("Keyring access failed (dismissed") + advice
                                   << QStringLiteral("密钥环访问失败（授权已取消") + chineseAdvice;
        QTest::newRow("failed with the service's error")
            << int(Status::failed) << false << QStringLiteral("org.freedesktop.DBus.Error.AccessDenied")
            << QStringLiteral("Keyring access failed (org.freedesktop.DBus.Error.AccessDenied") + advice
            << QStringLiteral("密钥环访问失败（org.freedesktop.DBus.Error.AccessDenied") + chineseAdvice;
        QTest::newRow("failed without a name") << int(Status::failed) << false << QString()
                                               << QStringLiteral("Keyring access failed (unknown error") + advice
                                               << QStringLiteral("密钥环访问失败（未知错误") + chineseAdvice;
        QTest::newRow("unavailable") << int(Status::unavailable) << false << QString()
                                     << QStringLiteral("No keyring is available (no Secret Service is running). Start "
                                                       "your desktop's keyring, such as GNOME Keyring or KWallet, and "
                                                       "try again.")
                                     << QString();
    }

    void errorTexts()
    {
        QFETCH(int, status);
        QFETCH(bool, needsAuthorization);
        QFETCH(QString, serviceError);
        QFETCH(QString, description);
        QFETCH(QString, chinese);
        // The detail passed in is a diagnostic code, which the test then checks never appears in
        // the sentence.
        const KeychainAccessError error(Status(status), QStringLiteral("secret-error-quark 2"), serviceError);
        QCOMPARE(error.needsAuthorization(), needsAuthorization);
        QCOMPARE(error.errorDescription(), description);
        QCOMPARE(QString::fromUtf8(error.what()), description);
        QVERIFY(!description.contains(error.detail())); // the diagnostic code is never the message
        // The bare status number must not show through in parentheses either.
        QVERIFY(!description.contains(QStringLiteral("(%1)").arg(status)));
        const QString shown = L10n::text(description, AppLanguage::simplifiedChinese);
        QVERIFY(shown.contains(QStringLiteral("密钥环")));
        if (!chinese.isEmpty())
            QCOMPARE(shown, chinese);
    }

    // A failure libsecret reports says what failed: the service's error name, or our own word
    // for one on this side, translated with the sentence; the library's English message goes
    // to the debug log, never into the sentence the user reads.
    void libraryFailuresSayWhatFailed_data()
    {
        // The connecting flag marks a failure met while connecting. There a time-out means no
        // service is reachable, so it gives the unavailable status and not failed.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("connecting");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("time-out on this side") << "timeout" << false << int(Status::failed)
                                               << QStringLiteral("timed out");
        QTest::newRow("reply that makes no sense") << "protocol" << false << int(Status::failed)
                                                   << QStringLiteral("invalid reply");
        QTest::newRow("the service's own error") << "remote" << false << int(Status::failed)
                                                 << QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject");
        QTest::newRow("a failure we have no word for") << "other" << false << int(Status::failed)
                                                       << QStringLiteral("unknown error");
        QTest::newRow("no message at all") << "empty" << false << int(Status::failed)
                                           << QStringLiteral("unknown error");
        QTest::newRow("locked") << "locked" << false << int(Status::locked) << QStringLiteral("locked");
        QTest::newRow("no Secret Service") << "gone" << false << int(Status::unavailable)
                                           << QStringLiteral("unavailable");
        QTest::newRow("time-out while connecting") << "timeout" << true << int(Status::unavailable)
                                                   << QStringLiteral("unavailable");
    }

    void libraryFailuresSayWhatFailed()
    {
        QFETCH(QString, kind);
        QFETCH(bool, connecting);
        QFETCH(int, status);
        QFETCH(QString, reason);
        // Each GError is built to look like one particular kind of libsecret failure. It is freed
        // right after the call, and only the returned value is checked.
        GError* error = nullptr;
        if (kind == "timeout")
            error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "Timeout was reached");
        else if (kind == "protocol")
            error = g_error_new_literal(SECRET_ERROR, SECRET_ERROR_PROTOCOL, " received an invalid secret\n");
        else if (kind == "remote")
            error = g_dbus_error_new_for_dbus_error("org.freedesktop.Secret.Error.NoSuchObject", "No such item");
        else if (kind == "other")
            error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "Error receiving data: Connection reset by peer");
        else if (kind == "empty")
            error = g_error_new_literal(SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT, "");
        else if (kind == "locked")
            error = g_error_new_literal(SECRET_ERROR, SECRET_ERROR_IS_LOCKED, "Cannot read a locked item");
        else
            error = g_error_new_literal(G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN, "The name is not activatable");
        const KeychainAccessError failure = KeychainStore::failure(error, connecting);
        g_error_free(error);
        QCOMPARE(int(failure.status()), status);
        QCOMPARE(failure.reason(), reason);
        // Only the failed status carries a reason in the sentence, so the text checks stop here
        // for every other status.
        if (failure.status() != Status::failed)
            return;
        QVERIFY(failure.errorDescription().startsWith(QStringLiteral("Keyring access failed (") + reason + u')'));
        // In Chinese the whole sentence is Chinese, but for a service's error name.
        const QString chinese = L10n::text(failure.errorDescription(), AppLanguage::simplifiedChinese);
        // The program name and the service's own error name are removed first, so any Latin letter
        // that remains is untranslated text.
        QString latin = chinese;
        latin.remove(QStringLiteral("Cuewright")).remove(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"));
        QVERIFY2(!latin.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(chinese));
        // The library's own words are kept for support, in the debug log.
        if (kind == "timeout")
            QVERIFY(test::debugLogText().contains(QStringLiteral("Timeout was reached")));
        if (kind == "other")
            QVERIFY(test::debugLogText().contains(QStringLiteral("Connection reset by peer")));
    }

    // A missing item must read as "no key" both with and without the permission to ask.
    void missingItemIsNoKey_data()
    {
        QTest::addColumn<bool>("interactive");
        QTest::newRow("interactive") << true;
        QTest::newRow("quiet") << false;
    }

    void missingItemIsNoKey()
    {
        QFETCH(bool, interactive);
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "The secret service");
        QCOMPARE(KeychainStore::read(m_service, m_account, interactive), std::nullopt);
        KeychainStore::clear(m_service, m_account); // clearing nothing succeeds
    }

    // The first save trims ASCII whitespace and a no-break space. The second save must replace the
    // item in place, so the count stays at 1. The blank key is made only of whitespace, an
    // ideographic space included; it is refused with a SidekinError and leaves the saved key as it
    // was.
    void saveTrimsReplacesInPlaceAndRefusesBlanks()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "The secret service");
        KeychainStore::save(QStringLiteral(" \t sk-first\u00A0\n"), m_service, m_account, false);
        QCOMPARE(KeychainStore::read(m_service, m_account, false), std::optional(QStringLiteral("sk-first")));
        QCOMPARE(itemCount(m_service, m_account), 1);

        KeychainStore::save(QStringLiteral("sk-second"), m_service, m_account, true);
        QCOMPARE(itemCount(m_service, m_account), 1);
        QCOMPARE(KeychainStore::read(m_service, m_account, true), std::optional(QStringLiteral("sk-second")));

        try {
            KeychainStore::save(QStringLiteral(" \n\t\u3000"), m_service, m_account, false);
            QFAIL("a blank key was saved");
        } catch (const SidekinError& error) {
            QCOMPARE(error.message(), QStringLiteral("API key cannot be empty."));
        }
        QCOMPARE(KeychainStore::read(m_service, m_account, false), std::optional(QStringLiteral("sk-second")));
    }

    // An account with a suffix is a separate item, another service name sees neither item, and
    // clearing one item leaves the other in place.
    void accountsAndServicesAreSeparateItems()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "The secret service");
        const QString bound = m_account + QStringLiteral("|https://api.example.com/v1/chat/completions");
        KeychainStore::save(QStringLiteral("sk-plain"), m_service, m_account, false);
        KeychainStore::save(QStringLiteral("sk-bound"), m_service, bound, false);
        QCOMPARE(KeychainStore::read(m_service, bound, false), std::optional(QStringLiteral("sk-bound")));
        QCOMPARE(KeychainStore::read(m_service + QStringLiteral("-other"), m_account, false), std::nullopt);
        KeychainStore::clear(m_service, bound);
        QCOMPARE(KeychainStore::read(m_service, bound, false), std::nullopt);
        QCOMPARE(KeychainStore::read(m_service, m_account, false), std::optional(QStringLiteral("sk-plain")));
    }

    // The planted copy sits in the session keyring under the same attributes. A save must
    // overwrite both copies, so the count stays 2 and both secrets match, and a clear must remove
    // both.
    void everyCopyIsUpdatedAndRemoved()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "The secret service");
        KeychainStore::save(QStringLiteral("sk-ours"), m_service, m_account, false);
        QVERIFY(storeForeignCopy(m_service, m_account, "sk-older", QStringLiteral("session")));
        QCOMPARE(itemCount(m_service, m_account), 2);

        KeychainStore::save(QStringLiteral("sk-new"), m_service, m_account, false);
        QCOMPARE(itemCount(m_service, m_account), 2);
        QCOMPARE(allSecrets(m_service, m_account), (QStringList{"sk-new", "sk-new"}));

        KeychainStore::clear(m_service, m_account);
        QCOMPARE(itemCount(m_service, m_account), 0);
        QCOMPARE(KeychainStore::read(m_service, m_account, false), std::nullopt);
    }

    // The planted secret is not valid UTF-8. Reading it must give "no key" rather than garbled
    // text or an exception.
    void itemThatIsNotTextReadsAsNoKey()
    {
        CW_REQUIRE_SERVICE("CUEWRIGHT_HAVE_KEYRING", "The secret service");
        QVERIFY(storeForeignCopy(m_service, m_account, QByteArray("sk-\xff\xfe", 5)));
        QCOMPARE(itemCount(m_service, m_account), 1);
        QCOMPARE(KeychainStore::read(m_service, m_account, false), std::nullopt);
    }

    // The probe runs in its own process because the private bus can only be chosen before the
    // first connection, and DISPLAY is removed so no unlock prompt can appear.
    void lockedKeyringNeedsAuthorizationWithoutAsking()
    {
        REQUIRE_PROGRAMS("dbus-daemon", "gnome-keyring-daemon", "gdbus");
        PrivateBus bus(true);
        QVERIFY2(bus.isReady(), "the private keyring did not start");
        QCOMPARE(bus.probe({"save", m_service, m_account, "quiet", "sk-locked"}), QStringLiteral("ok"));
        QCOMPARE(bus.probe({"read", m_service, m_account, "quiet"}), QStringLiteral("value sk-locked"));
        QVERIFY(bus.lockLogin());

        // Quiet calls answer at once with the locked status and leave the keyring locked.
        QCOMPARE(bus.probe({"read", m_service, m_account, "quiet"}), QStringLiteral("error 1 1"));
        // Saving to an existing item and creating a new one are both refused while the keyring is
        // locked.
        QCOMPARE(bus.probe({"save", m_service, m_account, "quiet", "sk-other"}), QStringLiteral("error 1 1"));
        QCOMPARE(bus.probe({"save", m_service, m_account + "-new", "quiet", "sk-new"}), QStringLiteral("error 1 1"));
        QVERIFY(bus.loginLocked());

        // Asking is the Secret Service's own prompt; with no prompt to show it counts as
        // declined, which still means the key needs the user's approval.
        QCOMPARE(bus.probe({"read", m_service, m_account, "interactive"}), QStringLiteral("error 2 1"));
        // A clear that may ask is also refused, and the keyring stays locked.
        QCOMPARE(bus.probe({"clear", m_service, m_account, "interactive"}), QStringLiteral("error 2 1"));
        QVERIFY(bus.loginLocked());
    }

    // Each row is a probe operation followed by its mode and, for save, a secret. Service and
    // account are inserted after the operation below.
    void noSecretServiceIsUnavailable_data()
    {
        QTest::addColumn<QStringList>("call");
        QTest::newRow("read quiet") << QStringList{"read", "quiet"};
        QTest::newRow("read interactive") << QStringList{"read", "interactive"};
        QTest::newRow("save") << QStringList{"save", "interactive", "sk-nowhere"};
        QTest::newRow("clear") << QStringList{"clear", "interactive"};
    }

    void noSecretServiceIsUnavailable()
    {
        QFETCH(QStringList, call);
        REQUIRE_PROGRAMS("dbus-daemon");
        const QStringList arguments = QStringList{call.first(), m_service, m_account} + call.mid(1);

        // A bus without a keyring and without service folders, so nothing can be started on demand
        // to own the Secret Service name.
        PrivateBus bus(false);
        QVERIFY2(bus.isReady(), "the private bus did not start");
        QCOMPARE(bus.probe(arguments), QStringLiteral("error 3 0"));

        // No session bus at all.
        QProcessEnvironment none = QProcessEnvironment::systemEnvironment();
        // The path names no socket, so connecting fails outright. That must give the same
        // unavailable answer, with needsAuthorization 0, as a bus that has no service.
        none.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/cuewright-bus"));
        none.remove(QStringLiteral("DISPLAY"));
        QCOMPARE(PrivateBus::probeWith(none, arguments), QStringLiteral("error 3 0"));
    }
};

// A test application without a GUI, enough for QProcess and libsecret calls.
QTEST_GUILESS_MAIN(KeychainStoreTest)
#include "tst_keychainstore.moc"
