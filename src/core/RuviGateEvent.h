#pragma once

#include "core/AppLanguage.h"
#include "support/RawEnum.h"

#include <QString>
#include <QStringList>

namespace cw {

// Why automatic question detection is waiting or acting. The raw values are the case names;
// they are what the diagnostic report counts, so no event ever carries transcript text.
enum class RuviGateEvent {
    ownSpeechStarted,
    ownSpeechEnded,
    otherSpeechStarted,
    otherSpeechEnded,
    inputReceived,
    received,
    predictionStarted,
    predictionCompleted,
    dispatched,
    discarded,
    disabled,
    loading,
    unavailable,
    captureInactive,
    ownSpeech,
    ownTranscript,
    emptyInput,
    shortPreview,
    noCandidate,
    duplicate,
    expired,
    predicting,
    waitingFinal,
    waitingSilence,
    belowThreshold,
    cooldown,
    busy,
    failed,
    idle,
    staleCandidate,
};

template <>
struct RawValues<RuviGateEvent> {
    using E = RuviGateEvent;
    static constexpr std::array table{
        std::pair{E::ownSpeechStarted, std::string_view("ownSpeechStarted")},
        std::pair{E::ownSpeechEnded, std::string_view("ownSpeechEnded")},
        std::pair{E::otherSpeechStarted, std::string_view("otherSpeechStarted")},
        std::pair{E::otherSpeechEnded, std::string_view("otherSpeechEnded")},
        std::pair{E::inputReceived, std::string_view("inputReceived")},
        std::pair{E::received, std::string_view("received")},
        std::pair{E::predictionStarted, std::string_view("predictionStarted")},
        std::pair{E::predictionCompleted, std::string_view("predictionCompleted")},
        std::pair{E::dispatched, std::string_view("dispatched")},
        std::pair{E::discarded, std::string_view("discarded")},
        std::pair{E::disabled, std::string_view("disabled")},
        std::pair{E::loading, std::string_view("loading")},
        std::pair{E::unavailable, std::string_view("unavailable")},
        std::pair{E::captureInactive, std::string_view("captureInactive")},
        std::pair{E::ownSpeech, std::string_view("ownSpeech")},
        std::pair{E::ownTranscript, std::string_view("ownTranscript")},
        std::pair{E::emptyInput, std::string_view("emptyInput")},
        std::pair{E::shortPreview, std::string_view("shortPreview")},
        std::pair{E::noCandidate, std::string_view("noCandidate")},
        std::pair{E::duplicate, std::string_view("duplicate")},
        std::pair{E::expired, std::string_view("expired")},
        std::pair{E::predicting, std::string_view("predicting")},
        std::pair{E::waitingFinal, std::string_view("waitingFinal")},
        std::pair{E::waitingSilence, std::string_view("waitingSilence")},
        std::pair{E::belowThreshold, std::string_view("belowThreshold")},
        std::pair{E::cooldown, std::string_view("cooldown")},
        std::pair{E::busy, std::string_view("busy")},
        std::pair{E::failed, std::string_view("failed")},
        std::pair{E::idle, std::string_view("idle")},
        std::pair{E::staleCandidate, std::string_view("staleCandidate")},
    };
};

// The English display label of an event; it is also the key of its Chinese label.
QString englishLabel(RuviGateEvent event);
QString simplifiedChineseLabel(RuviGateEvent event);

// The label in the interface language: Chinese for either Chinese language, and for
// `system` when the first preferred language begins with "zh"; English otherwise.
QString label(RuviGateEvent event, AppLanguage language);
QString label(RuviGateEvent event, AppLanguage language, const QStringList& preferredLanguages);

} // namespace cw
