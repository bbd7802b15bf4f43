#pragma once

#include "stores/OnboardingHost.h"
#include "stores/OnboardingStore.h"

#include <QPair>
#include <QPointer>

namespace cw::test {

// The application as the setup guide sees it: settings, busy flags, the managers' inventory
// and the running work are plain fields; every call into the managers and every settings
// write is recorded.
class FakeOnboardingHost : public OnboardingHost {
public:
    FakeOnboardingHost(DefaultsStore& defaults, const QString& data) : store(defaults, data) {}

    bool mock = false, running = false, transitioning = false, indexing = false;
    AppSettings current;
    OnboardingSetupInventory held;
    OnboardingWorkDetail work;
    mutable OnboardingStore store;
    QList<QList<LocalModelKind>> enqueued;
    QList<AppleSpeechLanguage> appleInstalls;
    QList<AppleSpeechLanguage> appleRefreshes;
    int settingsWrites = 0;
    int modelRefreshes = 0, modelCancels = 0, appleCancels = 0, ruviCancels = 0, ruviPreparations = 0;

    // The guide's subscriptions: changed() calls those whose receiver still lives, as the
    // application's host does when what it publishes changes.
    void watch(QObject* receiver, std::function<void()> callback) override
    {
        watchers.append({QPointer<QObject>(receiver), std::move(callback)});
    }
    void changed()
    {
        const auto current = watchers;
        for (const auto& [receiver, callback] : current)
            if (receiver)
                callback();
    }
    QList<QPair<QPointer<QObject>, std::function<void()>>> watchers;

    bool isMock() const override { return mock; }
    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return transitioning; }
    bool isIndexing() const override { return indexing; }
    AppSettings settings() const override { return current; }
    void setSettings(const AppSettings& settings) override
    {
        current = settings;
        ++settingsWrites;
    }
    OnboardingStore& onboarding() const override { return store; }
    OnboardingSetupInventory inventory() const override { return held; }
    void enqueueLocalModels(const QList<LocalModelKind>& kinds) override { enqueued.append(kinds); }
    void installAppleSpeech(AppleSpeechLanguage language) override { appleInstalls.append(language); }
    OnboardingWorkDetail workDetail() const override { return work; }
    void cancelLocalModels() override { ++modelCancels; }
    void refreshLocalModels() override { ++modelRefreshes; }
    void cancelAppleSpeech() override { ++appleCancels; }
    void refreshAppleSpeech(AppleSpeechLanguage language) override { appleRefreshes.append(language); }
    void cancelRuviPreparation() override { ++ruviCancels; }
    void prepareRuvi() override { ++ruviPreparations; }
};

} // namespace cw::test
