// Screenshots of the setup guide: every step, the example conversation while it plays and
// when complete, and the locked state while listening runs.
#include "Tour.h"

#include "onboarding/OnboardingView.h"
#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"

#include <memory>

namespace cw::tour {
namespace {

// A fixed application for the guide: no managers, nothing installed, nothing running.
class TourHost : public OnboardingHost {
public:
    explicit TourHost(const QString& data)
        : defaults(QStringLiteral("onboardingtour")), store(defaults, data)
    {
    }
    DefaultsStore defaults;
    mutable OnboardingStore store;
    AppSettings current;
    bool running = false;
    bool isMock() const override { return true; }
    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return false; }
    bool isIndexing() const override { return false; }
    AppSettings settings() const override { return current; }
    void setSettings(const AppSettings& settings) override { current = settings; }
    OnboardingStore& onboarding() const override { return store; }
    OnboardingSetupInventory inventory() const override { return {}; }
    void enqueueLocalModels(const QList<LocalModelKind>&) override {}
    void installAppleSpeech(AppleSpeechLanguage) override {}
};

QWidget* guide(const Context& context, OnboardingStep step, bool reduceMotion = true, bool running = false,
               qint64 playedMs = 0)
{
    auto host = std::make_shared<TourHost>(context.dataFolder);
    host->current.language = context.language;
    host->running = running;
    OnboardingState state = host->store.state();
    state.step = step;
    host->store.setState(state);
    auto clock = std::make_shared<ManualClock>();
    auto* view = new OnboardingView(*host, {}, reduceMotion, clock);
    // The host lives as long as the window.
    QObject::connect(view, &QObject::destroyed, [host] {});
    clock->advance(playedMs);
    return view;
}

Shot step(const char* name, OnboardingStep step)
{
    return Shot{QStringLiteral("onboarding"), QString::fromLatin1(name), false,
                [step](const Context& c) { return guide(c, step); }, {}};
}

const Registrar registrar{
    step("language", OnboardingStep::language),
    step("introduction", OnboardingStep::introduction),
    Shot{QStringLiteral("onboarding"), QStringLiteral("introduction-playing"), false,
         [](const Context& c) { return guide(c, OnboardingStep::introduction, false, false, 1500); }, {}},
    Shot{QStringLiteral("onboarding"), QStringLiteral("introduction-locked"), false,
         [](const Context& c) { return guide(c, OnboardingStep::introduction, true, true); }, {}},
    step("models", OnboardingStep::models),
    step("analysis", OnboardingStep::analysis),
    step("permissions", OnboardingStep::permissions),
    step("ready", OnboardingStep::ready),
};

} // namespace
} // namespace cw::tour
