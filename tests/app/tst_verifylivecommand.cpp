// `cuewright --verify-live --audio FILE`: the check against the scripted sessions service
// with espeak-ng speech, and the program's own handling of its arguments and key.

#include "app/VerifyLiveCommand.h"
#include "core/DebugLog.h"
#include "core/KeychainAccessError.h"
#include "core/ServiceHTTPFailure.h"
#include "support/FakeLiveService.h"
#include "support/PrivatePulseServer.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

// The only key the fake service accepts. Tests also check that it never appears in the debug log.
const QString key = QStringLiteral("sk-verify");

// A keyring in memory, or one that cannot be reached at all.
class KeyringStub : public CredentialStorage {
public:
    // Secrets keyed by (service, account), as read and save use them.
    std::map<std::pair<QString, QString>, QString> items;
    // When set, read and save throw an unavailable KeychainAccessError, while clear still erases.
    bool unavailable = false;

    // Gives nullopt for a pair that was never saved. The trailing bool is ignored here.
    std::optional<QString> read(const QString& service, const QString& account, bool) override
    {
        if (unavailable)
            throw KeychainAccessError(KeychainAccessError::Status::unavailable);
        const auto it = items.find({service, account});
        return it == items.end() ? std::nullopt : std::optional(it->second);
    }
    void save(const QString& secret, const QString& service, const QString& account, bool) override
    {
        if (unavailable)
            throw KeychainAccessError(KeychainAccessError::Status::unavailable);
        items[{service, account}] = secret;
    }
    void clear(const QString& service, const QString& account) override { items.erase({service, account}); }
};

// Each call builds a fresh vault over the same shared keyring, so a key saved through one vault is
// seen by the next. The call blocks until liveKey's coroutine finishes.
QString resolvedKey(std::shared_ptr<KeyringStub> keyring, std::optional<QString> environmentKey)
{
    CredentialVault vault(keyring, DefaultsStore::mockSuite, std::move(environmentKey));
    return QCoro::waitFor(VerifyLiveCommand::liveKey(vault));
}

// finished becomes true only after run has returned; status stays -1 until then. out and err
// collect what the command writes to its two streams.
struct Result {
    bool finished = false;
    int status = -1;
    QString out;
    QString err;
};

// Parameters are taken by value so the coroutine frame owns copies. The shared Result keeps both
// buffers alive however long the task runs.
QCoro::Task<> command(QStringList arguments, QString apiKey, LiveSmokeCheck::Options options,
                      std::shared_ptr<Result> result)
{
    QTextStream out(&result->out);
    QTextStream err(&result->err);
    result->status = co_await VerifyLiveCommand::run(std::move(arguments), std::move(apiKey), out, err,
                                                     std::move(options));
    result->finished = true;
}

// Runs the command against `service`, moving its manual clock 50 ms at a time.
std::shared_ptr<Result> runCommand(FakeLiveService& service, const QStringList& arguments, const QString& apiKey = key)
{
    // A manual clock lets the command's time-outs pass in steps the loop below controls, rather
    // than waiting in real time.
    auto clock = std::make_shared<ManualClock>();
    LiveSmokeCheck::Options options;
    options.endpoint = {service.url(), TestCertificates::shared().clientConfiguration()};
    options.clock = clock;
    auto result = std::make_shared<Result>();
    QCoro::Task<> task = command(arguments, apiKey, options, result);
    // Up to 2000 steps of 4 ms real waiting, each moving the clock 50 ms. That is at most 100 s of
    // command time in about 8 s of wall time plus processing. Afterwards the clock stands still
    // for a final 10 s real wait. A command still running then only produces a warning; callers
    // check `finished` themselves.
    for (int step = 0; step < 2000 && !result->finished; ++step) {
        QTest::qWait(4);
        // The clock stops once the command has returned, so nothing after completion sees time
        // move.
        if (!result->finished)
            clock->advance(50);
    }
    if (!QTest::qWaitFor([&] { return result->finished; }, 10000))
        qWarning("the command did not finish");
    return result;
}

// Dropping empty parts means a trailing newline adds no empty entry, so one printed line compares
// equal to a one-element list.
QStringList lines(const QString& text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Flushes first so entries still buffered reach the file. Gives an empty string if the file cannot
// be opened, which makes contains checks fail rather than crash.
QString logText()
{
    DebugLog::flush();
    QFile file(DebugLog::filePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestVerifyLiveCommand : public QObject {
    Q_OBJECT

    TempHome m_home;
    // Holds question.wav for the whole test case; initTestCase writes it there.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Traced: nothing anywhere gives an empty key, and only an environment key gives that key. A
    // saved key beats the environment. An unreachable keyring falls back to the environment
    // instead of failing. The inner scope ends the saving vault before the next lookup.
    void keyComesFromTheKeyringThenTheEnvironment()
    {
        TempHome home;
        auto keyring = std::make_shared<KeyringStub>();
        QCOMPARE(resolvedKey(keyring, std::nullopt), QString());
        QCOMPARE(resolvedKey(keyring, QStringLiteral("sk-env")), QStringLiteral("sk-env"));
        {
            CredentialVault vault(keyring, DefaultsStore::mockSuite, std::nullopt);
            QCoro::waitFor(vault.save(QStringLiteral("sk-saved"), CredentialReference::live, false));
        }
        QCOMPARE(resolvedKey(keyring, QStringLiteral("sk-env")), QStringLiteral("sk-saved"));
        keyring->unavailable = true;
        QCOMPARE(resolvedKey(keyring, QStringLiteral("sk-env")), QStringLiteral("sk-env"));
    }

    // The command's options are copied straight from the model and speech language settings.
    void modelAndLanguageComeFromTheSettings()
    {
        AppSettings settings;
        settings.liveModel = QStringLiteral("gpt-live-test");
        settings.liveSpeechLanguage = LiveSpeechLanguage::english;
        const auto options = VerifyLiveCommand::options(settings);
        QCOMPARE(options.liveModel, QStringLiteral("gpt-live-test"));
        QCOMPARE(options.language, LiveSpeechLanguage::english);
    }

    // QTest runs initTestCase before every other slot, whatever its place in the class. Without
    // espeak-ng the whole case fails here.
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(runTool(QStringLiteral("espeak-ng"),
                         {"-w", m_dir.filePath("question.wav"), "How did you choose the sample size?"}, &error),
                 qPrintable(error));
    }

    // The relative path is resolved against the working folder. The folder is switched only around
    // runCommand, which has no QVERIFY inside, so it is always restored.
    void checksSpeechFromARelativePath()
    {
        FakeLiveService service(key);
        service.onSpeech = FakeLiveService::SpeechReply{
            24000,
            {FakeLiveService::text(FakeLiveService::transcriptDelta(QStringLiteral("How did you choose the sample "
                                                                                   "size?"),
                                                                     0, 2000, QStringLiteral("ev_1"))),
             FakeLiveService::text(FakeLiveService::delegation(QStringLiteral("del_1")))}};
        const QString previous = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        const auto result = runCommand(service, {"cuewright", "--verify-live", "--audio", "question.wav"});
        QDir::setCurrent(previous);

        QVERIFY(result->finished);
        QCOMPARE(result->err, QString());
        QCOMPARE(result->status, 0);
        QCOMPARE(lines(result->out),
                 QStringList({"Running explicit Live API check — synthetic audio only",
                              "PASS official GPT-Live session.started", "PASS official Live session.closed",
                              "Synthetic caption script counts: Han=0, Latin=28, Hangul=0. Transcript text withheld.",
                              "PASS synthetic speech transcription and semantic client delegation"}));
        QVERIFY(service.audio(1).size() > 48000); // the file's speech reached the service
        // The fake service recorded no problems with what the command sent.
        QCOMPARE(service.problems(), QStringList());

        // Each passed stage is in the debug log; the transcript itself is not.
        const QString log = logText();
        QVERIFY(log.contains(QStringLiteral("api.check PASS official GPT-Live session.started")));
        QVERIFY(log.contains(QStringLiteral("api.check PASS synthetic speech transcription")));
        QVERIFY(!log.contains(QStringLiteral("sample size")));
        QVERIFY(!log.contains(key));
    }

    // A 401 on the upgrade gives status 1. The running line still goes to standard output, and the
    // error, with its HTTP code, goes to standard error. The same error is logged with an
    // "api.check " prefix.
    void failureIsPrintedAndLogged()
    {
        FakeLiveService service(key);
        service.server().refuseUpgrades(401);
        const auto result = runCommand(service, {"cuewright", "--verify-live"});
        QVERIFY(result->finished);
        QCOMPARE(result->status, 1);
        const QString expected = QStringLiteral("Live API check: ")
                                 + ServiceHTTPFailure::message(ServiceHTTPFailure::Kind::authentication)
                                 + QStringLiteral(" (HTTP 401)");
        QCOMPARE(lines(result->err), QStringList{expected});
        QCOMPARE(lines(result->out), QStringList{VerifyLiveCommand::runningMessage});
        QVERIFY(logText().contains(QStringLiteral("api.check ") + expected));
    }

    // Both rows must fail before any connection is opened. Only the key error carries the "Live
    // API check: " prefix.
    void argumentsAndKeyAreCheckedBeforeConnecting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("error");
        QTest::newRow("--audio without a path")
            << QStringList({"cuewright", "--verify-live", "--audio"}) << key
            << "Live check needs a synthetic audio path after --audio.";
        QTest::newRow("no key") << QStringList({"cuewright", "--verify-live"}) << QString()
                                << "Live API check: No live-service API key. Set OPENAI_API_KEY for the check.";
    }

    // Standard output stays empty, so the running line is printed only after the arguments and the
    // key have passed, unlike in failureIsPrintedAndLogged.
    void argumentsAndKeyAreCheckedBeforeConnecting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, apiKey);
        QFETCH(QString, error);
        FakeLiveService service(key);
        const auto result = runCommand(service, arguments, apiKey);
        QCOMPARE(result->status, 1);
        QCOMPARE(lines(result->err), QStringList{error});
        QCOMPARE(result->out, QString());
        QCOMPARE(service.connectionCount(), 0);
    }

    // Without --audio the path is an empty optional, and the order of options does not matter. A
    // trailing --audio gives MissingAudioPath instead of a path. isRequested depends only on
    // --verify-live being present.
    void audioPathArgument()
    {
        using Path = std::optional<QString>;
        QCOMPARE(std::get<Path>(VerifyLiveCommand::audioPath({"cuewright", "--verify-live"})), Path());
        QCOMPARE(std::get<Path>(VerifyLiveCommand::audioPath({"cuewright", "--audio", "/tmp/a.wav", "--verify-live"})),
                 Path(QStringLiteral("/tmp/a.wav")));
        QVERIFY(std::holds_alternative<VerifyLiveCommand::MissingAudioPath>(
            VerifyLiveCommand::audioPath({"cuewright", "--verify-live", "--audio"})));
        QVERIFY(VerifyLiveCommand::isRequested({"cuewright", "--audio", "x.wav", "--verify-live"}));
        QVERIFY(!VerifyLiveCommand::isRequested({"cuewright", "--audio", "x.wav"}));
    }

    // The program itself: these paths end before any connection, so nothing leaves the host.
    void programHandlesItsArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The two checks exit with 1 and the stray word with 2. Each row expects exactly one line
        // on standard error.
        QTest::newRow("missing path") << QStringList({"--verify-live", "--audio"}) << "sk-never-sent" << 1
                                      << "Live check needs a synthetic audio path after --audio.";
        QTest::newRow("no key") << QStringList({"--verify-live", "--audio", "x.wav"}) << QString() << 1
                                << "Live API check: No live-service API key. Set OPENAI_API_KEY for the check.";
        // Without arguments the program is the tray application; a stray word is refused.
        QTest::newRow("stray argument") << QStringList({"verify"}) << "sk-never-sent" << 2
                                        << "usage: cuewright [--mock] | cuewright --verify-live [--audio FILE]";
    }

    void programHandlesItsArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, apiKey);
        QFETCH(int, status);
        QFETCH(QString, error);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The runner's own OPENAI_API_KEY is removed first so the "no key" row cannot inherit one.
        // An empty apiKey leaves the variable unset rather than set to an empty value.
        environment.remove(QStringLiteral("OPENAI_API_KEY"));
        if (!apiKey.isEmpty())
            environment.insert(QStringLiteral("OPENAI_API_KEY"), apiKey);
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(CUEWRIGHT_PROGRAM), arguments);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), status);
        QCOMPARE(lines(QString::fromUtf8(program.readAllStandardError())), QStringList{error});
        // No row prints anything to standard output, the running line included.
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }
};

// No GUI application object is created; the command and the started program are driven from a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestVerifyLiveCommand)
#include "tst_verifylivecommand.moc"
