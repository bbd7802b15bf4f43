/*
 * Turns each live event into one line of text by switching on its kind and reading that kind's
 * payload, so a test can compare everything a provider reported as a plain list of strings.
 */
#pragma once

#include "core/LiveEvent.h"

#include <QString>

// One line per live event, so a test compares the whole sequence a provider reported.
inline QString liveEventText(const cw::LiveEvent& event)
{
    using K = cw::LiveEvent::Kind;
    switch (event.kind()) {
    case K::transcript: {
        const auto& f = event.as<cw::LiveEvent::Transcript>()->fragment;
        // Example: a fragment with id 3, from 1200 to 1850 ms, reading "hi" gives "transcript 3
        // 1200-1850: hi".
        return QStringLiteral("transcript %1 %2-%3: %4").arg(f.id).arg(f.startMS).arg(f.endMS).arg(f.text);
    }
    case K::partialTranscript: return QStringLiteral("partial: ") + event.as<cw::LiveEvent::PartialTranscript>()->text;
    case K::delegation:
        return QStringLiteral("delegation %1 at %2")
            .arg(event.as<cw::LiveEvent::Delegation>()->id)
            .arg(event.as<cw::LiveEvent::Delegation>()->offsetMS);
    case K::speechActivity:
        return QStringLiteral("speech %1").arg(event.as<cw::LiveEvent::SpeechActivity>()->active);
    case K::status: return QStringLiteral("status: ") + event.as<cw::LiveEvent::Status>()->text;
    case K::failed: return QStringLiteral("failed: ") + event.as<cw::LiveEvent::Failed>()->message;
    case K::closed:
        return event.as<cw::LiveEvent::Closed>()->finalized ? QStringLiteral("closed finalized")
                                                           : QStringLiteral("closed unconfirmed");
    case K::ready: return QStringLiteral("ready");
    }
    // Reached only when the kind is none of the listed cases; the empty string then stands out in
    // a comparison.
    return {};
}
