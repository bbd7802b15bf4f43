#pragma once
// The answer service as the guide's pages and Settings' answer role see it, with fixed sample
// state, for the tour's shots.
#include "onboarding/OnboardingAnswerHost.h"
#include "core/SidekinError.h"
#include "support/Clock.h"

namespace cw::tour {

// The application as the pages see it, with fixed sample state.
class TourAnswerHost : public OnboardingAnswerHost {
public:
    AppSettings current;
    bool mock = false, apiKey = true, credential = true, verified = false, mic = true;
    QString streamed;
    bool failing = false;

    bool isMock() const override { return mock; }
    bool isRunning() const override { return false; }
    bool isTransitioning() const override { return false; }
    bool isIndexing() const override { return false; }
    AppSettings settings() const override { return current; }
    void setSettings(const AppSettings& settings) override
    {
        current = settings;
        Q_EMIT changed();
    }
    bool hasAPIKey() const override { return apiKey; }
    bool isCheckingKey() const override { return false; }
    bool hasAnswerCredential() const override { return credential; }
    bool isAnalysisConnectionVerified() const override { return verified; }
    bool micEnabled() const override { return mic; }
    void setMicEnabled(bool enabled) override
    {
        mic = enabled;
        Q_EMIT changed();
    }
    EmbeddingCheck embeddingCheck() const override { return EmbeddingCheck::none; }
    AnswerStream practiceAnswer(const QString&) override
    {
        if (failing)
            throw SidekinError(QStringLiteral("Keep a manual question under 8,000 characters."));
        // The whole answer at once, and the end of the stream: the shot shows it as the user
        // reads it when it is complete.
        return AnswerStream::start([text = streamed](AnswerStream::Writer out) -> QCoro::Task<> {
            out.yield(text);
            co_return;
        });
    }
};

} // namespace cw::tour
