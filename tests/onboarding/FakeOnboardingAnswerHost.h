#pragma once

#include "onboarding/OnboardingAnswerHost.h"

#include "core/SidekinError.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace cw::test {

// The application as the answer, permissions and ready pages see it: plain fields, every
// settings write recorded, and the practice answer from a function the test supplies.
class FakeOnboardingAnswerHost : public OnboardingAnswerHost {
public:
    bool mock = false, running = false, transitioning = false, indexing = false;
    bool apiKey = false, checkingKey = false, answerCredential = true, verified = false, mic = true;
    EmbeddingCheck check = EmbeddingCheck::none;
    AppSettings current;
    QList<AppSettings> writes;
    QStringList questions;
    std::function<AnswerStream(const QString&)> answer;

    bool isMock() const override { return mock; }
    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return transitioning; }
    bool isIndexing() const override { return indexing; }
    AppSettings settings() const override { return current; }
    void setSettings(const AppSettings& settings) override
    {
        writes.append(settings);
        current = settings;
        Q_EMIT changed();
    }
    bool hasAPIKey() const override { return apiKey; }
    bool isCheckingKey() const override { return checkingKey; }
    bool hasAnswerCredential() const override { return answerCredential; }
    bool isAnalysisConnectionVerified() const override { return verified; }
    bool micEnabled() const override { return mic; }
    void setMicEnabled(bool enabled) override
    {
        mic = enabled;
        Q_EMIT changed();
    }
    EmbeddingCheck embeddingCheck() const override { return check; }
    AnswerStream practiceAnswer(const QString& question) override
    {
        questions.append(question);
        // What the coordinator refuses before any request is made.
        if (question.size() > 8000)
            throw SidekinError(QStringLiteral("Keep a manual question under 8,000 characters."));
        return answer ? answer(question) : AnswerStream();
    }
    // Changes a field and tells the pages, as the coordinator's signals do.
    void update(const std::function<void(FakeOnboardingAnswerHost&)>& edit)
    {
        edit(*this);
        Q_EMIT changed();
    }
};

} // namespace cw::test
