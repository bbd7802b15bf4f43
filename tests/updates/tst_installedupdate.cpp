// The whole road of an update on this machine: the build installed per user into a temporary
// prefix with `cmake --install`, a newer release made with scripts/release and a throwaway
// key, feed and archive served by the loopback HTTPS server. The installed program, started
// through its launcher with the source configuration the installation carries (its
// updates.json, written here the way a packager's CMake options write it), is driven from
// its tray menu and its update section as a user would: it finds the release, downloads,
// verifies, unpacks and switches `current`, and relaunches into the new version, which says
// so. The newer release is this installation with its version library made again under the
// next number (the cw_version_newer fixture), so the new program really reports a new version.
// The refusals run the same engine on the same installation from the test: a tampered
// archive, another key and an older version are each refused with nothing changed, and a
// cancel while the archive is checked leaves nothing staged.
#include "UpdateFixtures.h"
#include "core/AppPaths.h"
#include "core/OnboardingState.h"
#include "support/DefaultsStore.h"
#include "support/TempHome.h"
#include "support/X11Tray.h"
#include "updates/AppUpdateController.h"
#include "updates/LinuxUpdater.h"
#include "updates/UpdateInstallation.h"
#include "updates/UpdateSource.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

using namespace cw;
using namespace cw::test;
using Phase = AppUpdateController::Phase;

namespace {

constexpr int waitMs = 120000;

QString run(const QString& program, const QStringList& arguments, int* status = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(300000);
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes whose program is `path` (ours: a temporary folder of this test).
QList<qint64> processesRunning(const QString& path)
{
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFile::symLinkTarget(proc.filePath(entry) + QStringLiteral("/exe")) == path)
            found.append(pid);
    }
    return found;
}

} // namespace

class InstalledUpdateTest : public QObject {
    Q_OBJECT

    TempHome m_home;
    QTemporaryDir m_work;
    QString m_prefix;
    QString m_root;
    QString m_running = AppInfo::version();
    QString m_newer = QStringLiteral(NEWER_VERSION);
    QString m_key;
    QString m_strangerKey;
    QByteArray m_publicKey;
    TestHttpServer m_server{TestHttpServer::Scheme::Https};
    DefaultsStore m_defaults{QStringLiteral("installed-update-test")};
    std::unique_ptr<AppUpdateController> m_controller;
    std::function<void()> m_verificationStarted;
    QString m_good; // the folder scripts/release wrote the newer release into

    QString release(const QString& key, const QString& version, const QString& from, const QString& name)
    {
        const QString out = m_work.filePath(name);
        int status = 0;
        const QString output = run(QStringLiteral(SOURCE_DIR "/scripts/release"),
                                   {"--tool", QStringLiteral(RELEASE_TOOL), "--key", key, "--version", version, "--from",
                                    from, "--base-url", m_server.localhostUrl("/" + name).toString(), "--out", out,
                                    "--notes", "Release " + version}, &status);
        if (status != 0)
            qWarning("%s", qPrintable(output));
        return out;
    }

    // Serves a release made by the script under /<name>/, the archive optionally replaced.
    void serve(const QString& name, const QString& folder, std::function<void(QByteArray&)> alter = {})
    {
        m_server.route("GET", "/appcast.json", HttpResponse::json(200, readAll(folder + "/appcast.json")));
        m_server.route("GET", "/appcast.json.sig", HttpResponse::text(200, readAll(folder + "/appcast.json.sig")));
        for (const QString& archive : QDir(folder).entryList({"*.zip"})) {
            QByteArray body = readAll(folder + "/" + archive);
            if (alter)
                alter(body);
            m_server.route("GET", "/" + name + "/" + archive,
                           [body](const HttpRequest& request) { return HttpResponse::byteRange(request, body); });
        }
    }

    // The controller and the engine as the installed program makes them, except for the
    // network (trusting the test server's certificate).
    void startEngine()
    {
        m_controller.reset();
        const QString programFolder = m_root + "/current/bin";
        const UpdateSource source = UpdateSource::forProgram(programFolder);
        LinuxUpdaterOptions options;
        options.feedURL = source.feedURL;
        options.publicKeys = source.publicKeys;
        options.installation = UpdateInstallation::forExecutable(programFolder + "/cuewright");
        options.runningVersion = ReleaseVersion::parse(m_running);
        options.relaunchArguments = {"--mock"};
        options.makeNetwork = [] { return TestCertificates::shared().makeNetworkAccessManager(); };
        options.verificationStarted = [this] {
            if (m_verificationStarted)
                m_verificationStarted();
        };
        UpdateHost host;
        host.bundleIdentifier = AppUpdateController::publishedIdentifier;
        host.origin = source.isConfigured() ? UpdateOrigin::feed : UpdateOrigin::installer;
        host.automaticChecks = [] { return false; };
        host.makeUpdater = [this, options](UpdateUserDriver& driver, UpdateFrameworkDelegate& delegate) {
            return std::unique_ptr<UpdateFramework>(new LinuxUpdater(driver, delegate, m_defaults, options));
        };
        m_controller = std::make_unique<AppUpdateController>(false, m_running, m_defaults, host);
        m_controller->start();
    }

    bool check()
    {
        if (!m_controller->checkForUpdates())
            return false;
        return QTest::qWaitFor([this] { return !m_controller->isWorking() && m_controller->canCheck(); }, waitMs);
    }

    bool download()
    {
        m_controller->downloadUpdate();
        return QTest::qWaitFor(
            [this] { return m_controller->canCheck() || m_controller->phase() == Phase::readyToInstall; }, waitMs);
    }

    // Only the installed version, `current` on it, nothing staged.
    bool unchanged() const
    {
        const QStringList versions = QDir(m_root + "/versions").entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        const QStringList staged =
            QDir(m_root + "/staging").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
        if (versions != QStringList{m_running} || !staged.isEmpty()
            || QFile::symLinkTarget(m_root + "/current") != QFileInfo(m_root + "/versions/" + m_running).canonicalFilePath()) {
            qWarning() << "versions" << versions << "staging" << staged << "current"
                       << QFile::symLinkTarget(m_root + "/current");
            return false;
        }
        return true;
    }

    int archiveRequests() const
    {
        int count = 0;
        for (const HttpRequest& request : m_server.requests())
            count += request.path.endsWith(".zip") ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
        QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString()));
        m_prefix = m_work.filePath("prefix");
        int status = 0;
        const QString output =
            run(QStringLiteral(CMAKE_COMMAND), {"--install", QStringLiteral(BUILD_DIR), "--prefix", m_prefix, "--strip"},
                &status);
        QVERIFY2(status == 0, qPrintable(output));
        m_root = m_prefix + "/lib/cuewright";

        // The layout the engine updates, reached through the launcher and the desktop entry.
        const QString program = m_root + "/versions/" + m_running + "/bin/cuewright";
        QCOMPARE(QFileInfo(m_prefix + "/bin/cuewright").canonicalFilePath(), QFileInfo(program).canonicalFilePath());
        QCOMPARE(QFile::symLinkTarget(m_root + "/current"), QFileInfo(m_root + "/versions/" + m_running).canonicalFilePath());
        QVERIFY(readAll(m_prefix + "/share/applications/cuewright.desktop")
                    .contains(("Exec=" + m_root + "/current/bin/cuewright\n").toUtf8()));
        const auto installation = UpdateInstallation::forExecutable(m_prefix + "/bin/cuewright");
        QVERIFY(installation);
        QCOMPARE(installation->currentVersionName(), m_running);
        QVERIFY(!UpdateInstallation::isSystemProgram(program));
        // As this build was configured (no feed): it never asks the network for updates.
        QVERIFY(!UpdateSource::forProgram(m_root + "/current/bin").isConfigured());

        m_key = m_work.filePath("release.key");
        m_strangerKey = m_work.filePath("stranger.key");
        const QString keygen = run(QStringLiteral(SOURCE_DIR "/scripts/release"),
                                   {"keygen", m_key, "--tool", QStringLiteral(RELEASE_TOOL)}, &status);
        QVERIFY2(status == 0, qPrintable(keygen));
        m_publicKey = keygen.trimmed().toLatin1();
        QCOMPARE(QByteArray::fromBase64(m_publicKey).size(), 32);
        QCOMPARE(QFileInfo(m_key).permissions() & 0077, 0);
        run(QStringLiteral(SOURCE_DIR "/scripts/release"), {"keygen", m_strangerKey, "--tool", QStringLiteral(RELEASE_TOOL)},
            &status);
        QCOMPARE(status, 0);

        // What -DCUEWRIGHT_UPDATE_FEED_URL=… -DCUEWRIGHT_UPDATE_PUBLIC_KEYS=… would have installed.
        QFile source(m_root + "/current/bin/updates.json");
        QVERIFY(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write("{\"feed\": \"" + m_server.localhostUrl("/appcast.json").toEncoded() + "\", \"publicKeys\": [\""
                     + m_publicKey + "\"], \"automaticChecks\": false}\n");
        source.close();
        QVERIFY(UpdateSource::forProgram(m_root + "/current/bin").isConfigured());

        // The newer release: this installation's files with the version library of the next
        // number (linked, not copied; the one replaced file is a new one).
        const QString newer = m_work.filePath("newer");
        QVERIFY(QDir().mkpath(newer));
        const QString copy = run("cp", {"-al", m_root + "/versions/" + m_running, newer + "/program"}, &status);
        QVERIFY2(status == 0, qPrintable(copy));
        const QString library = newer + "/program/bin/" + QFileInfo(QStringLiteral(NEWER_VERSION_LIBRARY)).fileName();
        QVERIFY(QFile::remove(library));
        QVERIFY(QFile::copy(QStringLiteral(NEWER_VERSION_LIBRARY), library));
        m_good = release(m_key, m_newer, newer + "/program", "good");
        QVERIFY(QFileInfo::exists(m_good + "/appcast.json.sig"));
        // The script publishes a program only under the version it reports itself.
        const QString mislabelled = release(m_key, m_newer, m_root + "/current", "mislabelled");
        QVERIFY(!QFileInfo::exists(mislabelled + "/appcast.json"));
    }

    // Feeds that must change nothing: no download, or a download refused before unpacking.
    void refusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("tampered archive") << "tampered";
        QTest::newRow("signed with another key") << "stranger";
        QTest::newRow("older version") << "older";
        QTest::newRow("cancelled while verifying") << "cancel";
    }
    void refusals()
    {
        QFETCH(QString, kind);
        // A stand-in program folder for releases that are never downloaded.
        const QString small = m_work.filePath("small");
        QDir().mkpath(small + "/bin");
        QFile stub(small + "/bin/cuewright");
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\n");
        stub.close();
        QFile::remove(small + "/bin/libcw_version.so");
        QVERIFY(QFile::copy(kind == "older" ? QStringLiteral(OLDER_VERSION_LIBRARY) : QStringLiteral(NEWER_VERSION_LIBRARY),
                            small + "/bin/libcw_version.so"));
        const QString name = "refusal-" + QString(QTest::currentDataTag()).replace(' ', '-');
        QString folder;
        if (kind == "stranger")
            folder = release(m_strangerKey, m_newer, small, name);
        else if (kind == "older")
            folder = release(m_key, "0.0.1", small, name);
        if (folder.isEmpty()) {
            // The real newer release, its archive altered on the way for "tampered".
            serve("good", m_good, [kind](QByteArray& body) {
                if (kind == "tampered")
                    body[body.size() / 3] = char(body[body.size() / 3] ^ 0x20);
            });
        } else {
            QVERIFY(QFileInfo::exists(folder + "/appcast.json.sig"));
            serve(name, folder);
        }
        m_verificationStarted = {};
        if (kind == "cancel")
            m_verificationStarted = [this] { m_controller->cancelDownload(); };
        const int before = archiveRequests();
        startEngine();
        QVERIFY(check());
        if (kind == "stranger") {
            QCOMPARE(m_controller->phase(), Phase::failed);
            QCOMPARE(m_controller->message(), AppUpdateController::unconfirmedMessage);
        } else if (kind == "older") {
            QCOMPARE(m_controller->phase(), Phase::upToDate);
        } else {
            QCOMPARE(m_controller->phase(), Phase::available);
            QVERIFY(download());
            QCOMPARE(m_controller->phase(), kind == "cancel" ? Phase::available : Phase::failed);
            QCOMPARE(archiveRequests(), before + 1);
        }
        if (kind != "tampered" && kind != "cancel")
            QCOMPARE(archiveRequests(), before);
        QVERIFY(unchanged());
    }

    // The installed program, started through its launcher, is led by the user's clicks: the
    // tray menu's check finds the release and opens the update section, its download button
    // fetches, verifies and unpacks it, its restart button switches `current` and relaunches.
    // The program that comes back runs from the new version's folder and reports that version.
    void installedProgramUpdatesItself()
    {
        serve("good", m_good);
        const QString log = m_home.stateHome() + "/Cuewright/cuewright.log";
        const auto logged = [&](const QString& text, int count = 1) {
            return QTest::qWaitFor([&] { return QString::fromUtf8(readAll(log)).count(text) >= count; }, waitMs);
        };
        // An enabled button of the update section, as the program last described it: where it
        // is, and whether all of it is in view.
        struct Button {
            QRect rect;
            bool inView = false;
        };
        const auto button = [&](const QString& name) -> std::optional<Button> {
            const QStringList lines = QString::fromUtf8(readAll(log)).split('\n');
            for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
                if (!line->contains("update.section"))
                    continue;
                const auto m = QRegularExpression(name + R"(=(-?\d+),(-?\d+),(\d+),(\d+),1,([01]))").match(*line);
                if (!m.hasMatch())
                    return std::nullopt;
                return Button{QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                    m.captured(4).toInt()),
                              m.captured(5) == "1"};
            }
            return std::nullopt;
        };
        // Waits for the button to be offered, scrolls the page (the wheel over the middle of
        // the screen, where the settings window is) until it is in view, and clicks it.
        const auto press = [&](const QString& name) {
            std::optional<Button> found;
            if (!QTest::qWaitFor([&] { return (found = button(name)).has_value(); }, waitMs))
                return false;
            for (int scrolls = 0; !found->inView; ++scrolls) {
                if (scrolls == 20)
                    return false;
                const qsizetype described = QString::fromUtf8(readAll(log)).count("update.section");
                runTool("xdotool", {"mousemove", "640", "400", "click", "5"});
                // The next description, once the page moved (at the end of the page it stays).
                static_cast<void>(QTest::qWaitFor(
                    [&] { return QString::fromUtf8(readAll(log)).count("update.section") > described; }, 2000));
                if (!(found = button(name)))
                    return false;
            }
            runTool("xdotool", {"mousemove", QString::number(found->rect.center().x()),
                                QString::number(found->rect.center().y()), "click", "1"});
            return true;
        };

        // A user who has been through the setup guide already.
        {
            DefaultsStore defaults;
            OnboardingState guide;
            guide.disposition = OnboardingState::Disposition::completed;
            guide.save(defaults);
            defaults.sync();
        }
        QProcess trayer;
        QVERIFY(startTrayHost(trayer));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // Its single-instance socket lives in the temporary folder: a private one, so another
        // Cuewright on this machine is not taken for this one.
        const QString temporary = m_work.filePath("tmp");
        QVERIFY(QDir().mkpath(temporary));
        environment.insert("TMPDIR", temporary);
        // The program trusts the loopback server's throwaway authority (for loopback only).
        environment.insert("CUEWRIGHT_TEST_UPDATE_CA", TestCertificates::shared().caCertificatePath());
        // What the program logs: the engine's refusals above went to the same log.
        const qsizetype earlier = readAll(log).size();
        const auto programLog = [&] { return readAll(log).mid(earlier); };
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(environment);
        app.start(m_prefix + "/bin/cuewright", {});
        QVERIFY(app.waitForStarted());
        const QString newFolder = m_root + "/versions/" + m_newer;
        const QString newProgram = newFolder + "/bin/cuewright";
        const auto cleanup = qScopeGuard([&] {
            for (const qint64 pid : processesRunning(newProgram))
                ::kill(pid_t(pid), SIGTERM);
            static_cast<void>(QTest::qWaitFor([&] { return processesRunning(newProgram).isEmpty(); }, 35000));
            app.terminate();
            app.waitForFinished(35000);
            trayer.terminate();
            trayer.waitForFinished(3000);
        });
        QVERIFY2(logged("app.launch mock=0 version=" + m_running), programLog().constData());
        QVERIFY2(logged("app.ready"), programLog().constData());
        std::optional<QRect> icon;
        QVERIFY2(QTest::qWaitFor([&] { return (icon = trayIconRect()).has_value(); }, 10000),
                 "the tray icon never appeared in trayer");

        // The menu's update entry (from the top, the keyboard reaches Start Listening, Mute Mic,
        // Show / Hide Overlay, History…, Settings…, then "Check for Updates…").
        QVERIFY2(openTrayMenu(*icon, app.processId()), "the tray menu never opened");
        runTool("xdotool", {"key", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
        QVERIFY2(logged("app.open_settings"), programLog().constData());
        // Found: the update section opens on the release, offering the download.
        QVERIFY2(press("download-update"), programLog().constData());
        QVERIFY2(press("install-update"), programLog().constData());

        // The old program ends by itself, after the switch.
        QVERIFY2(logged("update.relaunch requested"), programLog().constData());
        QVERIFY(app.waitForFinished(waitMs));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(QFile::symLinkTarget(m_root + "/current"), QFileInfo(newFolder).canonicalFilePath());
        QCOMPARE(QFileInfo(m_prefix + "/bin/cuewright").canonicalFilePath(), newProgram);
        // The version before stays for rolling back.
        QVERIFY(QFileInfo(m_root + "/versions/" + m_running + "/bin/cuewright").isFile());
        QVERIFY(QDir(m_root + "/staging").entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());

        // The new version starts from its own folder and says which it is.
        QVERIFY2(logged("app.launch mock=0 version=" + m_newer), programLog().constData());
        QVERIFY2(logged("app.ready", 2), programLog().constData());
        QCOMPARE(processesRunning(newProgram).size(), 1);
    }
};

QTEST_GUILESS_MAIN(InstalledUpdateTest)
#include "tst_installedupdate.moc"
