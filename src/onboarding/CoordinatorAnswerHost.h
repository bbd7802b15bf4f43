/*
 * Declares the coordinator-backed onboarding host. It holds the coordinator by reference, so the
 * coordinator must outlive it.
 */
#pragma once

#include "OnboardingAnswerHost.h"

namespace cw {

class AppCoordinator;

// The answer, permissions and ready pages' view of the running application.
class CoordinatorAnswerHost : public OnboardingAnswerHost {
    Q_OBJECT

public:
    explicit CoordinatorAnswerHost(AppCoordinator& coordinator, QObject* parent = nullptr);

    bool isMock() const override;
    bool isRunning() const override;
    bool isTransitioning() const override;
    bool isIndexing() const override;
    AppSettings settings() const override;
    void setSettings(const AppSettings& settings) override;
    bool hasAPIKey() const override;
    bool isCheckingKey() const override;
    bool hasAnswerCredential() const override;
    bool isAnalysisConnectionVerified() const override;
    bool micEnabled() const override;
    void setMicEnabled(bool enabled) override;
    EmbeddingCheck embeddingCheck() const override;
    AnswerStream practiceAnswer(const QString& question) override;

private:
    // Not owned: the adapter neither creates nor deletes the coordinator it forwards to.
    AppCoordinator& m_coordinator;
};

} // namespace cw
