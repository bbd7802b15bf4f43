#pragma once

#include "core/RuviGateEvent.h"
#include "stores/OnboardingStore.h"
#include "stores/TranscriptTranslationStore.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace cw {


// What the overlay content shows beside the coordinator's own published state and that the
// application gives it separately: the first-use tour's store, the question-detection gate's
// last reason and score, and the switch that turns transcript translation on. Whatever is not
// given shows as unavailable: no tips, the gate's "unavailable" reason, a disabled switch.
class OverlayLinks : public QObject {
    Q_OBJECT

public:
    explicit OverlayLinks(QObject* parent = nullptr) : QObject(parent) {}

    OnboardingStore* onboarding() const { return m_onboarding; }
    void setOnboarding(OnboardingStore* store)
    {
        m_onboarding = store;
        Q_EMIT onboardingChanged();
    }

    std::optional<RuviGateEvent> gateStatus() const { return m_gateStatus; }
    std::optional<double> lastScore() const { return m_lastScore; }
    void setGate(std::optional<RuviGateEvent> status, std::optional<double> score)
    {
        m_gateStatus = status;
        m_lastScore = score;
        Q_EMIT gateChanged();
    }

    // Why the panel cannot dock at the screen edge on this desktop (English); empty where it can.
    QString dockingUnavailable() const { return m_dockingUnavailable; }
    void setDockingUnavailable(const QString& text)
    {
        m_dockingUnavailable = text;
        Q_EMIT dockingChanged();
    }

    // Turns transcript translation on (or changes its language); unset where nothing can.
    std::function<void(TranscriptTranslationStore::Language)> setTranscriptTranslation;

Q_SIGNALS:
    void onboardingChanged();
    void gateChanged();
    void dockingChanged();

private:
    QPointer<OnboardingStore> m_onboarding;
    std::optional<RuviGateEvent> m_gateStatus;
    std::optional<double> m_lastScore;
    QString m_dockingUnavailable;
};

} // namespace cw
