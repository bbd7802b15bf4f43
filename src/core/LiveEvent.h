#pragma once

#include "core/TranscriptFragment.h"

#include <QString>

#include <variant>

namespace cw {

// What a live transcription provider reports to its owner, in the order things happen.
struct LiveEvent {
    // One final utterance of this source.
    struct Transcript {
        TranscriptFragment fragment;
        bool operator==(const Transcript&) const = default;
    };
    // The whole current text of the utterance in progress; empty clears the preview.
    struct PartialTranscript {
        QString text;
        bool operator==(const PartialTranscript&) const = default;
    };
    // The cloud service handed over a question it judged substantive; `id` comes back with
    // LiveProvider::appendContext. `offsetMS` is 0 when the service reported none.
    struct Delegation {
        QString id;
        qint64 offsetMS = 0;
        bool operator==(const Delegation&) const = default;
    };
    // Speech began (true) or ended (false).
    struct SpeechActivity {
        bool active = false;
        bool operator==(const SpeechActivity&) const = default;
    };
    // A one-line status for the interface.
    struct Status {
        QString text;
        bool operator==(const Status&) const = default;
    };
    // The session failed; a complete user-facing message.
    struct Failed {
        QString message;
        bool operator==(const Failed&) const = default;
    };
    // The session ended; `finalized` when the end of the transcription was confirmed.
    struct Closed {
        bool finalized = false;
        bool operator==(const Closed&) const = default;
    };
    // The session is open and audio is accepted.
    struct Ready {
        bool operator==(const Ready&) const = default;
    };

    enum class Kind { transcript, partialTranscript, delegation, speechActivity, status, failed, closed, ready };
    using Payload =
        std::variant<Transcript, PartialTranscript, Delegation, SpeechActivity, Status, Failed, Closed, Ready>;

    Payload payload;

    Kind kind() const { return Kind(payload.index()); }
    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&payload);
    }

    static LiveEvent transcript(TranscriptFragment fragment) { return {Transcript{std::move(fragment)}}; }
    static LiveEvent partialTranscript(QString text) { return {PartialTranscript{std::move(text)}}; }
    static LiveEvent delegation(QString id, qint64 offsetMS) { return {Delegation{std::move(id), offsetMS}}; }
    static LiveEvent speechActivity(bool active) { return {SpeechActivity{active}}; }
    static LiveEvent status(QString text) { return {Status{std::move(text)}}; }
    static LiveEvent failed(QString message) { return {Failed{std::move(message)}}; }
    static LiveEvent closed(bool finalized) { return {Closed{finalized}}; }
    static LiveEvent ready() { return {Ready{}}; }

    bool operator==(const LiveEvent&) const = default;
};

} // namespace cw
