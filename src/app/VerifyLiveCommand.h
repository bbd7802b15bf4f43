#pragma once

#include "coordinator/StartupCheckArguments.h"
#include "core/AppSettings.h"
#include "core/CredentialVault.h"
#include "providers/LiveSmokeCheck.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <variant>

namespace cw {

// `cuewright --verify-live [--audio FILE]`: the live-service start-up check run from the
// command line. Each passed stage is printed and written to the debug log as "api.check "
// plus the line; a failure is printed as "Live API check: " plus its message.
class VerifyLiveCommand {
public:
    static inline const QString missingAudioPathMessage = StartupCheckArguments::missingAudioPathMessage;
    static inline const QString runningMessage = StartupCheckArguments::runningMessage;
    static inline const QString missingKeyMessage =
        QStringLiteral("No live-service API key. Set OPENAI_API_KEY for the check.");

    static bool isRequested(const QStringList& arguments);

    // The live service's key as the application uses it: the key saved in the keyring (read
    // without prompting), else OPENAI_API_KEY. A keyring that cannot be reached leaves only
    // the environment key.
    static QCoro::Task<QString> liveKey(CredentialVault& vault);

    // The check's model and language come from the user's settings.
    static LiveSmokeCheck::Options options(const AppSettings& settings);

    // The audio file named after the first "--audio" (made absolute against the working
    // directory), nullopt without "--audio", or the error message when "--audio" is last.
    struct MissingAudioPath {};
    static std::variant<std::optional<QString>, MissingAudioPath> audioPath(const QStringList& arguments);

    // Runs the check for `arguments` with `key`; returns the exit status (0 when every stage
    // passed). `options` carries the model and language; its endpoint and clock are for tests.
    static QCoro::Task<int> run(QStringList arguments, QString key, QTextStream& out, QTextStream& err,
                                LiveSmokeCheck::Options options = {});
};

} // namespace cw
