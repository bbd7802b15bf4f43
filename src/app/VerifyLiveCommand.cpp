/*
 * Runs the live-service check from the command line. liveKey and options supply the key and
 * settings that run takes. run checks the arguments and the key, then awaits LiveSmokeCheck,
 * echoing each stage line to the output and the debug log. A thrown SidekinError becomes exit
 * status 1.
 */
#include "app/VerifyLiveCommand.h"

#include "coordinator/StartupCheckArguments.h"
#include "core/DebugLog.h"
#include "core/SidekinError.h"

namespace cw {

namespace {

const QString& failurePrefix = StartupCheckArguments::failurePrefix;

void logLine(const QString& line)
{
    DebugLog::log(QStringLiteral("api.check ") + line);
}

} // namespace

bool VerifyLiveCommand::isRequested(const QStringList& arguments)
{
    return StartupCheckArguments::isRequested(arguments);
}

QCoro::Task<QString> VerifyLiveCommand::liveKey(CredentialVault& vault)
{
    std::optional<QString> key;
    try {
        auto reading = vault.read(CredentialReference::live, false);
        const CredentialState state = co_await std::move(reading);
        // A keyring answer without a key falls through to the environment key below.
        key = state.key;
    } catch (const std::exception&) {
        // No usable keyring: the environment key is the only one there is.
    }
    // With neither key the result is an empty string, which run rejects.
    co_return key.value_or(vault.environmentKey().value_or(QString()));
}

LiveSmokeCheck::Options VerifyLiveCommand::options(const AppSettings& settings)
{
    // Only the model and language are set here; the endpoint and clock keep their defaults, and
    // run fills in the audio path.
    LiveSmokeCheck::Options options;
    options.liveModel = settings.liveModel;
    options.language = settings.liveSpeechLanguage;
    return options;
}

std::variant<std::optional<QString>, VerifyLiveCommand::MissingAudioPath>
VerifyLiveCommand::audioPath(const QStringList& arguments)
{
    const auto path = StartupCheckArguments::audioPath(arguments);
    if (std::holds_alternative<StartupCheckArguments::MissingAudioPath>(path))
        return MissingAudioPath{};
    return std::get<std::optional<QString>>(path);
}

QCoro::Task<int> VerifyLiveCommand::run(QStringList arguments, QString key, QTextStream& out, QTextStream& err,
                                        LiveSmokeCheck::Options options)
{
    const auto path = audioPath(arguments);
    // Checked before the key, so a trailing --audio is reported even when no key exists; that
    // message carries no failure prefix.
    if (std::holds_alternative<MissingAudioPath>(path)) {
        err << missingAudioPathMessage << Qt::endl;
        co_return 1;
    }
    if (key.isEmpty()) {
        err << failurePrefix << missingKeyMessage << Qt::endl;
        co_return 1;
    }
    options.audioPath = std::get<std::optional<QString>>(path);

    out << runningMessage << Qt::endl;
    std::optional<QString> failure;
    // Named: g++ 12 destroys a lambda converted to std::function inside a co_await twice.
    const std::function<void(const QString&)> report = [&out](const QString& line) {
        out << line << Qt::endl;
        logLine(line);
    };
    try {
        co_await LiveSmokeCheck::run(std::move(key), std::move(options), report);
    } catch (const SidekinError& error) {
        failure = error.message();
    }
    if (!failure)
        co_return 0;
    const QString line = failurePrefix + *failure;
    err << line << Qt::endl;
    logLine(line);
    co_return 1;
}

} // namespace cw
