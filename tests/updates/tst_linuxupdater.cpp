/*
 * Exercises the Linux update engine end to end: a signed JSON feed and ZIP archives are served
 * over a loopback HTTPS server, an AppUpdateController drives a real LinuxUpdater through check,
 * download and relaunch, and the temporary installation's `current` link and folders are inspected
 * afterwards. EngineRig holds the shared state (server, defaults store, signing key, install root,
 * manual clock), and each test must call `serve` before `start`, then `check`, then optionally
 * `download`. Other tests call the pieces directly: the archive unpacker, the installation's stage
 * and activate steps, the relaunch request, the feed reader and the build's update source file.
 */
#include "UpdateFixtures.h"
#include "support/DebugLogText.h"
#include "support/DefaultsStore.h"
#include "support/SystemError.h"
#include "support/TempHome.h"
#include "updates/AppUpdateController.h"
#include "updates/ArchiveUnpacker.h"
#include "updates/LinuxUpdater.h"
#include "updates/UpdateFeedReader.h"
#include "updates/UpdateInstallation.h"
#include "updates/UpdateSource.h"

#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <QSignalSpy>
#include <QTest>

using namespace cw;
using namespace cw::test;
using Phase = AppUpdateController::Phase;

namespace {

// Upper bound for every wait on network, unpacking or relaunch; a wait that runs out fails the
// calling QVERIFY rather than hanging the test run.
constexpr int waitMs = 20000;

// The controller with the real engine, against the loopback HTTPS server, installing into a
// temporary user-level installation.
struct EngineRig {
    // Every entry made by `entry` shares this one archive address unless a test sets its own
    // `url`, as refusals and engineRefusesADowngrade do for their second or older release.
    EngineRig() : server(TestHttpServer::Scheme::Https), defaults("updates-engine-test")
    {
        archiveURL = server.localhostUrl("/downloads/cuewright-1.3.0.zip");
    }

    // Serves the feed of `entries`, signed by `feedKey`, and each archive at its address.
    void serve(const QList<FeedEntry>& entries, const SigningKey& feedKey, const QByteArray& servedArchive = {})
    {
        // The signature route is built from these same bytes, so passing a key other than the one
        // given to `start` gives a feed that fails verification while still parsing.
        const QByteArray feed = feedJson(entries);
        server.route("GET", "/appcast.json", HttpResponse::json(200, feed));
        server.route("GET", "/appcast.json.sig", HttpResponse::text(200, feedKey.signFeed(feed)));
        for (const FeedEntry& entry : entries) {
            // A non-empty servedArchive replaces the body for every entry, so the bytes on the
            // wire differ from `entry.archive`, from which the entry was built; refusals uses this
            // for the tampered and longer cases.
            const QByteArray body = servedArchive.isEmpty() ? entry.archive : servedArchive;
            server.route("GET", entry.url.path(), [body](const HttpRequest& request) {
                // Served through the byte-range helper, so the same body answers both whole and
                // partial requests.
                return HttpResponse::byteRange(request, body);
            });
        }
    }

    FeedEntry entry(const QByteArray& archive, const QString& version = "1.3.0")
    {
        // Signed by the rig's own key, for the architecture this test binary runs on, with the
        // last field (the channel) left empty.
        FeedEntry entry{version, archiveURL, archive, &key, UpdateFeedItem::thisArchitecture(), {}};
        return entry;
    }

    // With installable false no UpdateInstallation is set, which is how notInstallableHere gets a
    // copy that cannot replace itself.
    void start(bool installable = true, const QString& running = "1.2.0")
    {
        UpdateHost host;
        host.bundleIdentifier = AppUpdateController::publishedIdentifier;
        // Automatic checks are off, so only the explicit `check` below starts one and request
        // counts stay predictable.
        host.automaticChecks = [] { return false; };
        LinuxUpdaterOptions options;
        options.feedURL = server.localhostUrl("/appcast.json");
        options.publicKeys = {key.publicKey};
        if (installable)
            options.installation = UpdateInstallation(install.root());
        // The network trusts the test certificate authority, so the loopback HTTPS server is
        // accepted.
        options.makeNetwork = [] { return TestCertificates::shared().makeNetworkAccessManager(); };
        options.clock = clock;
        options.relaunchArguments = {"--from-update"};
        // Applied last, so a test's `adjust` can override anything set above, including
        // `makeNetwork`.
        if (adjust)
            adjust(options);
        // The options are copied into the factory; `this` is captured so the updater gets the
        // rig's defaults and `engine` is set to the instance the controller ends up owning.
        host.makeUpdater = [this, options](UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) {
            auto made = std::make_unique<LinuxUpdater>(driver, delegate, defaults, options);
            engine = made.get();
            return std::unique_ptr<UpdateFramework>(std::move(made));
        };
        // The controller shares the engine's defaults store and clock; false with the running
        // version is passed as its first two arguments.
        controller = std::make_unique<AppUpdateController>(false, running, defaults, host, clock);
        controller->start();
    }

    // Runs a user check to its end (the engine free again).
    bool check()
    {
        // A refused check ends here at once instead of waiting out the full timeout.
        if (!controller->checkForUpdates())
            return false;
        // Done when the controller is idle and can check again, or is holding a staged release;
        // waiting on `isWorking` alone could stop before the phase has settled.
        return QTest::qWaitFor([this] {
            return !controller->isWorking() && (controller->canCheck() || controller->phase() == Phase::readyToInstall);
        }, waitMs);
    }

    bool download()
    {
        // Success and failure both end in one of these two states, so the caller reads `phase()`
        // afterwards to tell which happened.
        controller->downloadUpdate();
        return QTest::qWaitFor([this] { return controller->canCheck() || controller->phase() == Phase::readyToInstall; },
                               waitMs);
    }

    // Counts only archive downloads; feed and signature fetches are left out, so 0 means no
    // archive was ever requested.
    int archiveRequests() const
    {
        int count = 0;
        for (const HttpRequest& request : server.requests())
            count += request.path.startsWith("/downloads/") ? 1 : 0;
        return count;
    }

    // True when `current` still resolves to the 1.2.0 folder, no 1.3.0 folder exists and the
    // staging folder holds nothing.
    bool currentUntouched() const
    {
        return install.currentTarget() == QFileInfo(install.versionFolder("1.2.0")).canonicalFilePath()
               && !QFileInfo::exists(install.versionFolder("1.3.0"))
               && QDir(install.root() + "/staging").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
    }

    // Members are built in this order and destroyed in reverse, so the temporary home exists
    // before the defaults and installation, and the controller, declared later, is destroyed
    // before the store and installation it uses.
    TempHome home;
    TestHttpServer server;
    DefaultsStore defaults;
    SigningKey key;
    InstallRoot install;
    QUrl archiveURL;
    // One clock object shared by the engine options and the controller, so time only moves when a
    // test advances it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<AppUpdateController> controller;
    // Not owning: points into the controller's updater and is valid only while `controller` is
    // alive.
    LinuxUpdater* engine = nullptr;
    // Empty by default; `start` only calls it when a test has set it.
    std::function<void(LinuxUpdaterOptions&)> adjust;
};

} // namespace

class LinuxUpdaterTest : public QObject {
    Q_OBJECT

    // Outlives every test's own home: the debug log stays where it was first opened.
    TempHome m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // Called first so the debug log's path is fixed while `m_home` is the home folder, before
        // any rig's TempHome takes over.
        DebugLog::filePath();
        const auto& certificates = TestCertificates::shared();
        // Every HTTPS test relies on these certificates, so a bad set stops the run here with its
        // error text.
        QVERIFY2(certificates.isValid(), qPrintable(certificates.errorString()));
    }

    void installsSignedUpdateAndSwitchesCurrent()
    {
        EngineRig rig;
        QVERIFY2(rig.server.isListening(), qPrintable(rig.server.errorString()));
        const QByteArray archive = goodArchive();
        rig.serve({rig.entry(archive)}, rig.key);
        rig.start();

        QVERIFY(rig.check());
        QCOMPARE(rig.controller->phase(), Phase::available);
        QCOMPARE(rig.controller->release()->notes, QStringLiteral("Release 1.3.0"));
        QVERIFY(rig.controller->release()->supportsInAppInstall);
        QVERIFY(rig.controller->lastCheck());
        // A check must only read the feed; the archive is fetched by `download`.
        QCOMPARE(rig.archiveRequests(), 0);

        QVERIFY(rig.download());
        QCOMPARE(rig.controller->phase(), Phase::readyToInstall);
        // Unpacked beside the running version, with our modes; `current` not yet moved.
        const QString folder = rig.install.versionFolder("1.3.0");
        // Masking with 0x7777 keeps all four groups of Qt permission flags (owner, user, group,
        // other); the User flags follow the Owner ones because the test user owns the unpacked
        // file.
        QCOMPARE(QFileInfo(folder + "/bin/cuewright").permissions() & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                     | QFile::ReadOther | QFile::ExeOther | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        // Qt flags do not show special bits, so the raw mode is read with `stat` to check
        // non-executable files get exactly 0644.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder + "/share/README").constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0644);
        QCOMPARE(::stat(QFile::encodeName(folder + "/lib/libthing.so").constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0644);
        // Unpacking alone must not switch versions; `current` moves only on restartToInstall.
        QCOMPARE(rig.install.currentTarget(), QFileInfo(rig.install.versionFolder("1.2.0")).canonicalFilePath());

        QSignalSpy relaunches(rig.controller.get(), &AppUpdateController::relaunchRequested);
        bool prepared = false;
        // Replaces the controller's pre-relaunch coroutine so the test can see it ran before the
        // relaunch signal arrived.
        rig.controller->prepareForRelaunch = [&prepared]() -> QCoro::Task<> {
            prepared = true;
            co_return;
        };
        rig.controller->restartToInstall();
        // The phase becomes `installing` synchronously; the link switch and relaunch finish later,
        // which is why the spy waits.
        QCOMPARE(rig.controller->phase(), Phase::installing);
        QVERIFY(relaunches.wait(waitMs));
        QVERIFY(prepared);
        QCOMPARE(rig.install.currentTarget(), QFileInfo(folder).canonicalFilePath());
        // `current` must remain a symbolic link after the switch, not be replaced by a folder.
        QCOMPARE(QFile::symLinkTarget(rig.install.root() + "/current").isEmpty(), false);
        // The previous version stays for rolling back.
        QVERIFY(QFileInfo(rig.install.versionFolder("1.2.0") + "/bin/cuewright").isFile());
        const auto request = relaunches.first().first().value<RelaunchRequest>();
        // The program is reached through the `current` link rather than the version folder, and
        // the arguments are exactly the `relaunchArguments` given in `start`.
        QCOMPARE(request.program, rig.install.root() + "/current/bin/cuewright");
        QCOMPARE(request.arguments, QStringList{"--from-update"});
        // The engine keeps the same request it sent with the signal.
        QCOMPARE(rig.engine->relaunchRequest()->program, request.program);
    }

    // Each is refused before anything changes: `current` stays on the running version.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tampered archive") << "tampered";
        QTest::newRow("bad feed signature") << "feed-signature";
        QTest::newRow("traversal entry") << "traversal";
        QTest::newRow("link entry") << "link";
        QTest::newRow("wrong architecture") << "architecture";
        QTest::newRow("beta channel") << "channel";
        QTest::newRow("archive longer than announced") << "longer";
        QTest::newRow("archive signed by another key") << "archive-key";
    }
    void refusals()
    {
        // Each kind changes exactly one thing about an otherwise good release before it is served.
        QFETCH(QString, kind);
        EngineRig rig;
        QVERIFY2(rig.server.isListening(), qPrintable(rig.server.errorString()));
        QByteArray archive = goodArchive();
        FeedEntry entry = rig.entry(archive);
        QByteArray served;
        SigningKey stranger;
        const SigningKey* feedKey = &rig.key;
        if (kind == "tampered") {
            served = archive;
            // Flips the lowest bit of the middle byte, so the length stays the same and only the
            // content differs.
            served[served.size() / 2] = char(served[served.size() / 2] ^ 0x01);
        } else if (kind == "feed-signature") {
            feedKey = &stranger;
        } else if (kind == "traversal") {
            // The valid program entry comes first, so refusal has to come from the `../escaped`
            // entry and not from an empty archive.
            entry.archive = makeZip({{"bin/cuewright", "x", S_IFREG | 0755}, {"../escaped", "x", S_IFREG | 0644}});
        } else if (kind == "link") {
            // The program path itself is a symbolic link to a system shell.
            entry.archive = makeZip({{"bin/cuewright", "/bin/sh", S_IFLNK | 0777}});
        } else if (kind == "architecture") {
            entry.arch = "sparc64";
        } else if (kind == "channel") {
            entry.channel = "beta";
        } else if (kind == "longer") {
            served = archive + "extra";
        } else if (kind == "archive-key") {
            entry.key = &stranger;
        }
        // A release at the running version, so a feed without the newer item reads as current.
        FeedEntry running = rig.entry(goodArchive("1.2.0"), "1.2.0");
        // Its own path, so its route and the newer entry's route are not registered at the same
        // address.
        running.url = rig.server.localhostUrl("/downloads/cuewright-1.2.0.zip");
        // `served`, when set, replaces the body of both entries.
        rig.serve({entry, running}, *feedKey, served);
        rig.start();

        QVERIFY(rig.check());
        // Feed-signature failure shows at check time with no version learned; architecture and
        // channel entries are skipped as if absent, leaving 1.2.0 as latest; the other kinds pass
        // the check and fail only after exactly one archive download.
        if (kind == "feed-signature") {
            QCOMPARE(rig.controller->phase(), Phase::failed);
            QCOMPARE(rig.controller->message(), AppUpdateController::unconfirmedMessage);
            QVERIFY(!rig.controller->latestVersion());
        } else if (kind == "architecture" || kind == "channel") {
            QCOMPARE(rig.controller->phase(), Phase::upToDate);
            QCOMPARE(rig.controller->latestVersion(), ReleaseVersion::parse("1.2.0"));
        } else {
            QCOMPARE(rig.controller->phase(), Phase::available);
            QVERIFY(rig.download());
            QCOMPARE(rig.controller->phase(), Phase::failed);
            QCOMPARE(rig.archiveRequests(), 1);
        }
        QVERIFY(rig.currentUntouched());
        // Neither the versions nor the staging folder may gain the `escaped` entry from the
        // traversal archive.
        QVERIFY(!QFileInfo::exists(rig.install.root() + "/versions/escaped"));
        QVERIFY(!QFileInfo::exists(rig.install.root() + "/staging/escaped"));
    }

    void refusesUnsafeTransport()
    {
        EngineRig rig;
        const QByteArray archive = goodArchive();
        rig.serve({rig.entry(archive)}, rig.key);
        // The feed moves to plain HTTP on the same host: not followed.
        QUrl plain = rig.server.localhostUrl("/appcast.json");
        plain.setScheme("http");
        // The feed route is replaced, so the first request gets a redirect to the same path over
        // plain HTTP.
        rig.server.route("GET", "/appcast.json", HttpResponse::redirect(plain));
        rig.start();
        QVERIFY(rig.check());
        QCOMPARE(rig.controller->phase(), Phase::failed);
        // One request only: the redirect was not followed and the signature was not fetched after
        // the failure.
        QCOMPARE(rig.server.requests().size(), 1);
        QVERIFY(rig.currentUntouched());
    }

    // The test-only authority of an installed program's end-to-end test is trusted for this
    // machine's own addresses, never for another host, and the release it reaches that way is
    // still checked against the installation's keys.
    void loopbackTrust_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "https://localhost:8443/appcast.json" << true;
        QTest::newRow("LOCALHOST") << "https://LOCALHOST/appcast.json" << true;
        QTest::newRow("127.0.0.1") << "https://127.0.0.1:8443/appcast.json" << true;
        QTest::newRow("127.1.2.3") << "https://127.1.2.3/appcast.json" << true;
        QTest::newRow("::1") << "https://[::1]:8443/appcast.json" << true;
        QTest::newRow("a public host") << "https://updates.example.com/appcast.json" << false;
        QTest::newRow("localhost as a subdomain") << "https://localhost.example.com/appcast.json" << false;
        QTest::newRow("a host named after it") << "https://127.0.0.1.example.com/appcast.json" << false;
        QTest::newRow("a private address") << "https://10.0.0.1/appcast.json" << false;
        QTest::newRow("every address") << "https://0.0.0.0/appcast.json" << false;
    }
    void loopbackTrust()
    {
        QFETCH(QString, url);
        QFETCH(bool, loopback);
        QCOMPARE(LoopbackTrustNetwork::isLoopback(QUrl(url)), loopback);
    }
    void loopbackTrustReachesTheTestServer()
    {
        // Run twice on fresh rigs: once with the feed signed by the installation's key, once by an
        // unknown key.
        for (const bool signedByInstallationKey : {true, false}) {
            EngineRig rig;
            const SigningKey stranger;
            rig.serve({rig.entry(goodArchive())}, signedByInstallationKey ? rig.key : stranger);
            const QList<QSslCertificate> authority{TestCertificates::shared().caCertificate()};
            rig.adjust = [authority](LinuxUpdaterOptions& options) {
                // Swaps the network for one that trusts just the test authority, instead of the
                // shared test network.
                options.makeNetwork = [authority] { return std::make_unique<LoopbackTrustNetwork>(authority); };
            };
            rig.start();
            QVERIFY(rig.check());
            // Trusted transport alone is not enough: the stranger-signed feed still ends in
            // `failed`.
            QCOMPARE(rig.controller->phase(), signedByInstallationKey ? Phase::available : Phase::failed);
            QVERIFY(rig.currentUntouched());
        }
    }

    // A copy that cannot replace itself offers the releases page, never an install.
    void notInstallableHere()
    {
        EngineRig rig;
        rig.serve({rig.entry(goodArchive())}, rig.key);
        rig.start(false);
        QVERIFY(rig.check());
        QCOMPARE(rig.controller->phase(), Phase::available);
        QVERIFY(!rig.controller->release()->supportsInAppInstall);
        // Without an installation, asking to download changes nothing: the phase stays `available`
        // and no archive is requested.
        rig.controller->downloadUpdate();
        QCOMPARE(rig.controller->phase(), Phase::available);
        QCOMPARE(rig.archiveRequests(), 0);
    }

    // A version unpacked earlier and dismissed is offered as ready by the next check.
    void stagedVersionIsReadyAtOnce()
    {
        EngineRig rig;
        rig.serve({rig.entry(goodArchive())}, rig.key);
        rig.start();
        QVERIFY(rig.check());
        QVERIFY(rig.download());
        QCOMPARE(rig.controller->phase(), Phase::readyToInstall);

        // A new run of the program on the same installation.
        rig.controller.reset();
        rig.start();
        QVERIFY(rig.check());
        // The same check finds the staged 1.3.0 and goes straight to `readyToInstall`.
        QCOMPARE(rig.controller->phase(), Phase::readyToInstall);
        // Server requests build up across both runs, so 1 means the second run downloaded nothing.
        QCOMPARE(rig.archiveRequests(), 1);
    }

    void unpackerRefusals_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("reason");
        QTest::newRow("absolute path") << makeZip({{"/tmp/evil", "x", S_IFREG | 0644}}) << "outside";
        QTest::newRow("parent part") << makeZip({{"bin/../../evil", "x", S_IFREG | 0644}}) << "outside";
        QTest::newRow("dot part") << makeZip({{"./bin/x", "x", S_IFREG | 0644}}) << "outside";
        QTest::newRow("backslash") << makeZip({{"bin\\..\\x", "x", S_IFREG | 0644}}) << "outside";
        QTest::newRow("symbolic link") << makeZip({{"lib/link", "/etc/passwd", S_IFLNK | 0777}}) << "link";
        QTest::newRow("fifo") << makeZip({{"lib/pipe", "", S_IFIFO | 0644}}) << "link";
        QTest::newRow("device") << makeZip({{"lib/dev", "", S_IFCHR | 0644}}) << "link";
        QTest::newRow("encrypted") << makeZip({{"lib/secret", "x", S_IFREG | 0644, true}}) << "encrypted";
        // 4096 bytes unpacked is over the 1024-byte limit this test sets below.
        QTest::newRow("too large") << makeZip({{"big", QByteArray(4096, 'a'), S_IFREG | 0644}}) << "too large";
        // A file named `bin` comes first, so the next entry needs `bin` to be a folder.
        QTest::newRow("file over folder") << makeZip({{"bin", "x", S_IFREG | 0644}, {"bin/cuewright", "x", S_IFREG | 0755}})
                                          << "folder";
        // Starts with the ZIP signature bytes but is not a valid archive.
        QTest::newRow("not a zip") << QByteArray("PK no") << "ZIP";
    }
    void unpackerRefusals()
    {
        QFETCH(QByteArray, archive);
        QFETCH(QString, reason);
        QVERIFY(!archive.isEmpty());
        QTemporaryDir dir;
        QFile file(dir.filePath("a.zip"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(archive);
        file.close();
        ArchiveUnpacker::Limits limits;
        // A small limit so the "too large" row trips it with a 4096-byte entry.
        limits.inflatedBytes = 1024;
        try {
            ArchiveUnpacker::unpack(file.fileName(), dir.filePath("out"), limits);
            // Reached only if unpacking did not throw.
            QFAIL("unpacked");
        } catch (const SystemError& error) {
            // Each row names a word its refusal's description must contain, so the right check is
            // proven to fire, not just any error.
            QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
        }
        // A `/tmp/evil` from elsewhere may exist; it fails only if it has the one-byte body the
        // archive would have written.
        QVERIFY(!QFileInfo::exists("/tmp/evil") || QFileInfo("/tmp/evil").size() != 1);
        // The parent-part row would land beside `out`, inside the temporary folder.
        QVERIFY(!QFileInfo::exists(dir.filePath("evil")));
    }

    // The new version starts only once the old process has ended.
    void relaunchWaitsForTheOldProcess()
    {
        QTemporaryDir dir;
        QProcess old;
        old.start("sleep", {"30"});
        QVERIFY(old.waitForStarted());
        const QString marker = dir.filePath("started");
        // The shell writes its `$0` ("new version") into `$1` (the marker path), so the file's
        // content shows the new program really ran.
        const RelaunchRequest request{"/bin/sh", {"-c", "echo \"$0\" > \"$1\"", "new version", marker}};
        // Returns at once; the new program is started once the process with this id has ended.
        QVERIFY(request.perform(old.processId()));
        // The old process still runs, so after 400 ms the marker must not exist yet.
        QTest::qWait(400);
        QVERIFY(!QFileInfo::exists(marker));
        // Killed but not reaped yet: a zombie counts as ended.
        ::kill(pid_t(old.processId()), SIGKILL);
        // The shell creates the file before it writes to it: wait for the whole line.
        const auto written = [&marker] {
            QFile file(marker);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Waits up to ten seconds for the full line; a file that merely exists may still be empty.
        QVERIFY(QTest::qWaitFor([&] { return written() == "new version\n"; }, 10000));
        // Reaps the killed process so it does not outlive the test.
        old.waitForFinished();
    }

    // Cancelling while the downloaded archive is checked (the cancel button is still shown)
    // ends the session with nothing staged.
    void cancelDuringVerificationStagesNothing()
    {
        EngineRig rig;
        rig.serve({rig.entry(goodArchive())}, rig.key);
        bool verifying = false;
        rig.adjust = [&rig, &verifying](LinuxUpdaterOptions& options) {
            // Called by the engine when archive checking begins; the test cancels from inside it,
            // while the phase still reads `downloading`.
            options.verificationStarted = [&rig, &verifying] {
                verifying = true;
                QCOMPARE(rig.controller->phase(), Phase::downloading);
                rig.controller->cancelDownload();
            };
        };
        rig.start();
        QVERIFY(rig.check());
        QVERIFY(rig.download());
        QVERIFY(verifying);
        QCOMPARE(rig.archiveRequests(), 1);
        // A cancel returns to `available` rather than `failed`, with the archive downloaded once.
        QCOMPARE(rig.controller->phase(), Phase::available);
        QVERIFY(rig.currentUntouched());
        // Nor is a `1.3.0.sha256` file left in the versions folder.
        QVERIFY(!QFileInfo::exists(rig.install.root() + "/versions/1.3.0.sha256"));
    }

    // The engine's own rule, whatever its delegate chose: a program still running 1.0.0 whose
    // installation moved on to 1.2.0 is offered 1.1.0 by its controller; the engine refuses.
    void engineRefusesADowngrade()
    {
        EngineRig rig;
        FeedEntry older = rig.entry(goodArchive("1.1.0"), "1.1.0");
        older.url = rig.server.localhostUrl("/downloads/cuewright-1.1.0.zip");
        rig.serve({older}, rig.key);
        // The program reports 1.0.0, but the fixture's installation has `current` on 1.2.0, so
        // 1.1.0 is a downgrade only for the installation.
        rig.start(true, "1.0.0");
        QVERIFY(rig.check());
        QCOMPARE(rig.controller->phase(), Phase::available);
        QVERIFY(rig.download());
        QCOMPARE(rig.controller->phase(), Phase::failed);
        // Refused before any archive request, so no bytes are fetched for a version that cannot be
        // staged.
        QCOMPARE(rig.archiveRequests(), 0);
        QVERIFY(!QFileInfo::exists(rig.install.versionFolder("1.1.0")));
        QVERIFY(rig.currentUntouched());
    }

    // The installation itself never stages or switches on a version at or below `current`.
    void installationRefusesDowngrades_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("older") << "1.1.9" << false;
        QTest::newRow("same") << "1.2.0" << false;
        QTest::newRow("newer") << "1.2.1" << true;
    }
    void installationRefusesDowngrades()
    {
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        InstallRoot install;
        const UpdateInstallation installation(install.root());
        // Every row's version parses, so dereferencing the result is valid here.
        const ReleaseVersion target = *ReleaseVersion::parse(version);
        const QString unpacked = install.root() + "/staging/unpacked";
        // Builds a minimal unpacked tree with just the program file that staging looks for.
        QVERIFY(QDir().mkpath(unpacked + "/bin"));
        QFile program(unpacked + "/bin/cuewright");
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        bool staged = true;
        try {
            // Any SystemError counts as a refusal; the third argument is 32 arbitrary bytes.
            installation.stage(target, unpacked, QByteArray(32, 'a'));
        } catch (const SystemError&) {
            staged = false;
        }
        QCOMPARE(staged, accepted);
        bool activated = true;
        try {
            // Activation is tried even when staging was refused, to show it refuses on its own.
            installation.activate(target);
        } catch (const SystemError&) {
            activated = false;
        }
        QCOMPARE(activated, accepted);
        // On refusal `current` stays on 1.2.0; on acceptance it names the new version.
        QCOMPARE(installation.currentVersionName(), accepted ? version : QStringLiteral("1.2.0"));
        // The old version's files remain either way.
        QVERIFY(QFileInfo(install.versionFolder("1.2.0") + "/bin/cuewright").isFile());
    }

    // What a crash mid-download left in the staging folder is gone once the engine starts.
    void startSweepsTheStagingFolder()
    {
        EngineRig rig;
        const QString staging = rig.install.root() + "/staging";
        QVERIFY(QDir().mkpath(staging + "/half-unpacked/bin"));
        QFile partial(staging + "/0f3c.zip");
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(QByteArray(4096, 'x'));
        partial.close();
        // A link to `/etc` checks that the sweep removes the link itself, not what it points to.
        QVERIFY(QFile::link("/etc", staging + "/link"));
        // Only the engine starting is needed; no check runs.
        rig.start();
        // Hidden and System are included so dot files and symbolic links would also count as
        // leftovers.
        QVERIFY(QDir(staging).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System).isEmpty());
        // `/etc` must be untouched after the link inside staging was removed.
        QVERIFY(QFileInfo("/etc/hostname").exists() || QFileInfo("/etc").isDir());
        QVERIFY(QFileInfo(rig.install.versionFolder("1.2.0") + "/bin/cuewright").isFile());
    }

    // A length must be a whole number that fits a 64-bit integer before it is converted.
    void feedLengths_data()
    {
        QTest::addColumn<QByteArray>("length");
        QTest::addColumn<qint64>("read");
        QTest::newRow("whole") << QByteArray("123456") << qint64(123456);
        QTest::newRow("largest below 2^63") << QByteArray("9223372036854774784") << qint64(9223372036854774784LL);
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << qint64(0);
        QTest::newRow("1e300") << QByteArray("1e300") << qint64(0);
        QTest::newRow("negative") << QByteArray("-4096") << qint64(0);
        QTest::newRow("below -2^63") << QByteArray("-1e30") << qint64(0);
        QTest::newRow("fraction") << QByteArray("10.5") << qint64(0);
    }
    void feedLengths()
    {
        QFETCH(QByteArray, length);
        QFETCH(qint64, read);
        // A minimal one-item feed whose only varied field is the raw `length` text.
        const QByteArray feed = "{\"items\":[{\"version\":\"1.3.0\",\"os\":\"linux\",\"package\":\"zip\",\"length\":" + length + "}]}";
        const auto parsed = UpdateFeedReader::read(feed, true);
        QVERIFY(parsed);
        QCOMPARE(parsed->items.size(), 1);
        // The item is still read; a refused length shows as 0.
        QCOMPARE(parsed->items.first().length, read);
    }

    // What a build was configured with. A file that configures nothing is no source; one that
    // tries to configure updates and cannot be used is no source either, but reported as a
    // fault: logged, and the update section says the configuration is invalid.
    void updateSources_data()
    {
        const QByteArray key = QByteArray(32, 'k').toBase64();
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("invalid");
        QTest::newRow("configured") << "{\"feed\":\"https://updates.example/appcast.json\",\"publicKeys\":[\"" + key
                                           + "\"],\"automaticChecks\":true}"
                                    << true << true << false;
        QTest::newRow("as an unconfigured build writes it")
            << QByteArray("{\"feed\": \"\", \"publicKeys\": [], \"automaticChecks\": false}") << false << false << false;
        QTest::newRow("plain http") << "{\"feed\":\"http://updates.example/appcast.json\",\"publicKeys\":[\"" + key + "\"]}"
                                    << false << false << true;
        QTest::newRow("no key") << QByteArray("{\"feed\":\"https://updates.example/appcast.json\",\"publicKeys\":[]}")
                                << false << false << true;
        QTest::newRow("key without a feed") << "{\"feed\":\"\",\"publicKeys\":[\"" + key + "\"]}" << false << false << true;
        QTest::newRow("short key") << "{\"feed\":\"https://updates.example/a.json\",\"publicKeys\":[\""
                                              + QByteArray(31, 'k').toBase64() + "\"]}"
                                   << false << false << true;
        QTest::newRow("3-byte key") << QByteArray("{\"feed\":\"https://updates.example/a.json\",\"publicKeys\":[\"a2tr\"]}")
                                    << false << false << true;
        // The host after the "@" is the one a request would reach.
        QTest::newRow("user information before the host")
            << "{\"feed\":\"https://updates.example.com@127.0.0.1/appcast.json\",\"publicKeys\":[\"" + key + "\"]}"
            << false << false << true;
        QTest::newRow("key of the wrong type") << QByteArray("{\"feed\":\"https://updates.example/a.json\",\"publicKeys\":\"k\"}")
                                               << false << false << true;
        QTest::newRow("not JSON") << QByteArray("feed=https://updates.example") << false << false << true;
        QTest::newRow("cut short") << QByteArray("{\"feed\": \"https://updates.example/a.json\", \"publicK") << false << false
                                   << true;
    }
    void updateSources()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, configured);
        QFETCH(bool, automatic);
        QFETCH(bool, invalid);
        QTemporaryDir dir;
        QFile written(dir.filePath(UpdateSource::fileName));
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(file);
        written.close();
        // The log is shared by the whole run, so only the count added by this row is compared.
        const qsizetype logged = test::debugLogText().count(QStringLiteral("update.source_invalid"));
        const UpdateSource source = UpdateSource::forProgram(dir.path());
        QCOMPARE(source.isConfigured(), configured);
        QCOMPARE(source.automaticChecks, automatic);
        QCOMPARE(source.state == UpdateSource::State::invalid, invalid);
        // A configured source yields the raw 32 key bytes, decoded from base64.
        if (configured)
            QCOMPARE(source.publicKeys, QList<QByteArray>{QByteArray(32, 'k')});
        else
            QVERIFY(source.feedURL.isEmpty() && source.publicKeys.isEmpty());
        // An invalid file adds exactly one `update.source_invalid` line; an absent or merely empty
        // configuration adds none.
        QCOMPARE(test::debugLogText().count(QStringLiteral("update.source_invalid")), logged + (invalid ? 1 : 0));

        // The program in that folder: a feed, its installer, or a configuration to fix.
        DefaultsStore defaults(QStringLiteral("update-source-host"));
        // The program sits in the folder with the file, so its host takes the origin from that
        // file.
        const UpdateHost host = UpdateHost::forProgram(defaults, dir.filePath("cuewright"));
        QCOMPARE(host.origin, configured ? UpdateOrigin::feed
                                         : invalid ? UpdateOrigin::invalidConfiguration : UpdateOrigin::installer);
        // No file: nothing configured, and nothing to report.
        QCOMPARE(UpdateSource::forProgram(dir.filePath("elsewhere")).state, UpdateSource::State::absent);
    }

    void findsItsInstallation()
    {
        InstallRoot install;
        // The path goes through the `current` link, as an installed program's own path would.
        const auto found = UpdateInstallation::forExecutable(install.root() + "/current/bin/cuewright");
        QVERIFY(found);
        // The root is given back with links resolved, so it is compared with the canonical path.
        QCOMPARE(found->root(), QFileInfo(install.root()).canonicalFilePath());
        QCOMPARE(found->currentVersionName(), QStringLiteral("1.2.0"));
        // A program outside that layout (a build tree, /usr/bin) cannot update itself.
        QVERIFY(!UpdateInstallation::forExecutable(QCoreApplication::applicationFilePath()));
        QVERIFY(!UpdateInstallation::forExecutable("/usr/bin/env"));
    }
};

// Runs without a GUI application object; only a core event loop is needed for the network and
// timers.
QTEST_GUILESS_MAIN(LinuxUpdaterTest)
#include "tst_linuxupdater.moc"
