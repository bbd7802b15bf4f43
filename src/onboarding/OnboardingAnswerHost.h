#pragma once

#include "core/AppSettings.h"
#include "core/ReasoningProvider.h"

#include <QObject>

namespace cw {

// What the answer-service, permissions and ready pages read and change of the application.
// The coordinator's adapter implements it; tests give a fake with a scripted answer stream.
// `changed` is emitted whenever anything it reports may have changed.
class OnboardingAnswerHost : public QObject {
    Q_OBJECT

public:
    // The local embedding model's self-check, as the ready page reports it.
    enum class EmbeddingCheck { none, checking, passed, failed };

    using QObject::QObject;
    ~OnboardingAnswerHost() override = default;

    virtual bool isMock() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool isTransitioning() const = 0;
    virtual bool isIndexing() const = 0;
    virtual AppSettings settings() const = 0;
    // Replaces the settings as a whole; the host saves them.
    virtual void setSettings(const AppSettings& settings) = 0;

    // A key of the speech service's OpenAI account is stored (the shared answer key).
    virtual bool hasAPIKey() const = 0;
    virtual bool isCheckingKey() const = 0;
    // A key for the answer service the settings select is stored.
    virtual bool hasAnswerCredential() const = 0;
    // The last connection test of this run passed for the settings and key now in use.
    virtual bool isAnalysisConnectionVerified() const = 0;

    // Whether listening in a remote meeting also captures the microphone (not a setting).
    virtual bool micEnabled() const = 0;
    virtual void setMicEnabled(bool enabled) = 0;

    virtual EmbeddingCheck embeddingCheck() const = 0;

    // One practice question, alone, to the selected answer service (the preview provider in
    // mock mode). Throws SidekinError for a question over 8,000 characters or a missing key.
    virtual AnswerStream practiceAnswer(const QString& question) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace cw
