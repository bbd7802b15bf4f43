#pragma once

#include "core/LiveSpeechLanguage.h"
#include "providers/OpenAILiveProvider.h"
#include "support/Cancellation.h"
#include "support/Clock.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cw {

// An end-to-end check of the cloud realtime service: one real session that streams silence,
// or a WAV file's speech, at real-time pace, and reports each stage that passed. It never
// reports the transcript itself, only how many Han, Latin and Hangul characters it holds.
namespace LiveSmokeCheck {

inline const QString context =
    QStringLiteral("This is an automated synthetic audio check. Delegate the benchmark question when complete.");
inline const QString startedLine = QStringLiteral("PASS official GPT-Live session.started");
inline const QString closedLine = QStringLiteral("PASS official Live session.closed");
inline const QString delegationLine =
    QStringLiteral("PASS synthetic speech transcription and semantic client delegation");
inline const QString notStartedMessage = QStringLiteral("Live did not start before timeout.");
// Only WAV is read (no compressed formats): the message says so, for a user who gave an MP3.
inline const QString undecodableMessage =
    QStringLiteral("Cannot decode synthetic audio. Give a WAV file (PCM or floating-point samples).");
inline const QString notFinalizedMessage =
    QStringLiteral("Live disconnected without session.closed; final duration unconfirmed.");

// The script-count line for a transcript.
QString scriptCounts(const QString& transcript);

struct Options {
    QString liveModel = QStringLiteral("gpt-live-1");
    LiveSpeechLanguage language = LiveSpeechLanguage::mixed;
    // A WAV file to stream; without one, 1 s of silence and only the start and close are checked.
    std::optional<QString> audioPath;
    // Where the service is and what time it is: the official endpoint and the real clock,
    // except in tests.
    OpenAILiveProvider::Endpoint endpoint = OpenAILiveProvider::Endpoint::official();
    std::shared_ptr<Clock> clock = Clock::system();
};

// Runs the check with `key`; `report` receives each passed stage's line, in order. Returns
// when every stage passed; throws SidekinError saying what was not observed (or the file's
// error), or CancelledError. The session is always closed first.
QCoro::Task<> run(QString key, Options options, std::function<void(const QString&)> report,
                  CancelToken token = {});

} // namespace LiveSmokeCheck

} // namespace cw
