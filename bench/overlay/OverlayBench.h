#pragma once

// What the overlay benchmarks share: the overlay shown on the offscreen platform over a
// coordinator in mock mode, and a call's transcript fragments, every one a line of its own.

#include "../common/StallMeter.h"
#include "coordinator/AppCoordinator.h"
#include "core/TranscriptFragment.h"
#include "overlay/OverlayView.h"
#include "stores/TranscriptStore.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

namespace cw::bench {

inline std::unique_ptr<AppCoordinator> mockCoordinator()
{
    AppCoordinator::Options options;
    options.mock = true;
    auto coordinator = std::make_unique<AppCoordinator>(options);
    cw::test::waitFor(coordinator->startupFinished());
    return coordinator;
}

// Fragment `n` of a call whose sentences are `spoken`, taken in turn.
inline TranscriptFragment fragmentAt(int n, const QStringList& spoken)
{
    // Far enough apart that every fragment is a line of its own.
    const qint64 start = qint64(n) * 10000;
    return TranscriptFragment{QStringLiteral("f%1").arg(n), n % 3 == 2 ? Speaker::you : Speaker::them,
                              spoken[n % spoken.size()], start, start + 2000, QDateTime::currentDateTimeUtc()};
}

// The overlay at 480 × 900 with the first `lines` fragments of `spoken` heard before it was
// made, shown and settled.
struct OverlayScene {
    cw::test::TempHome home;
    std::unique_ptr<AppCoordinator> coordinator = mockCoordinator();
    std::unique_ptr<OverlayView> view;
    QStringList sentences;     // what is said in the call, sentence after sentence
    int next = 0;              // the next fragment of the call
    double heapBeforeView = 0; // what the program held before the overlay was made

    OverlayScene(int lines, QStringList spoken) : sentences(std::move(spoken))
    {
        for (; next < lines; ++next)
            coordinator->transcript().ingest(fragmentAt(next, sentences));
        StallMeter::spin(50);
        heapBeforeView = liveHeapMiB();
        view = std::make_unique<OverlayView>(*coordinator, coordinator->settingsDefaults());
        view->resize(480, 900);
        view->show();
        StallMeter::spin(500);
    }
    void say() { coordinator->transcript().ingest(fragmentAt(next++, sentences)); }
};

} // namespace cw::bench
