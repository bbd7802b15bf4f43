#pragma once

#include "core/AppleSpeechLanguage.h"
#include "platform/OnDeviceSpeech.h"
#include "support/Cancellation.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace cw {

// Whether the on-device transcriber exists here, whether a language's asset is installed,
// and installing it. The speech layer defaults to this system's (on Linux: none).
class AppleSpeechSupport {
public:
    static inline const QString requirementMessage = OnDeviceSpeech::requirementMessage;

    AppleSpeechSupport() = delete;

    static bool available(const std::shared_ptr<OnDeviceSpeech>& speech = onDeviceSpeech());

    // Never throws: every problem reads as not installed.
    static QCoro::Task<bool> installed(AppleSpeechLanguage language,
                                       std::shared_ptr<OnDeviceSpeech> speech = onDeviceSpeech());

    // Throws SidekinError with requirementMessage where the transcriber or the language is not
    // supported, the speech layer's errors, and CancelledError once `token` is cancelled.
    static QCoro::Task<> install(AppleSpeechLanguage language, CancelToken token = {},
                                 std::shared_ptr<OnDeviceSpeech> speech = onDeviceSpeech());
};

} // namespace cw
