/*
 * Stands in for CredentialHost in tests: each query override returns a public field that the test
 * sets, so every state change comes from the test. Saves, removals and connection tests only queue
 * their completion callbacks. The test later completes them through finish or finishTest, choosing
 * either success or a SidekinError. Edits made through change emit the changed signal that views
 * listen for.
 */
#pragma once

// A stand-in application for the API-key editor: the key state is set by the test, and
// every save, removal and connection test waits until the test completes it by hand.

#include "core/SidekinError.h"
#include "ui/CredentialHost.h"

#include <QList>

namespace cw::testing {

template <class Base>
class FakeCredentialPart : public Base {
public:
    // One queued connection test, held by shared_ptr so that the tests list and the cancel
    // function returned to the caller share the same record.
    struct Pending {
        CredentialHost::ConnectionTest test;
        CredentialHost::Done done;
        bool cancelled = false;
    };

    AppSettings value;
    bool mock = false;
    bool running = false;
    bool transitioning = false;
    // Each pair is indexed by the analysis flag: index 0 for false, 1 for true.
    bool keys[2] = {false, false};
    bool checking[2] = {false, false};
    bool authorization[2] = {false, false};
    QString status[2] = {QStringLiteral("No credential available."), QStringLiteral("No credential available.")};
    std::optional<CredentialCheckFeedback> feedback[2];
    ServiceVerification embedding;
    bool analysisVerified = false;
    QUuid revision = QUuid::createUuid();

    QStringList savedKeys;
    QList<CredentialHost::Done> saves;
    QList<CredentialHost::Done> removals;
    QList<std::shared_ptr<Pending>> tests;
    int refreshes = 0;

    AppSettings settings() const override { return value; }
    bool isMock() const override { return mock; }
    bool isRunning() const override { return running; }
    bool isTransitioning() const override { return transitioning; }
    bool hasKey(bool analysis) const override { return keys[analysis]; }
    bool isCheckingKey(bool analysis) const override { return checking[analysis]; }
    bool keyNeedsAuthorization(bool analysis) const override { return authorization[analysis]; }
    QString keyStatus(bool analysis) const override { return status[analysis]; }
    std::optional<CredentialCheckFeedback> keyCheckFeedback(bool analysis) const override { return feedback[analysis]; }
    void clearKeyCheckFeedback(bool analysis) override
    {
        if (feedback[analysis]) {
            feedback[analysis].reset();
            Q_EMIT this->changed();
        }
    }
    // Counts each refresh and shows the key as being checked until the test sets other feedback.
    void refreshKeyState(bool analysis, bool) override
    {
        ++refreshes;
        feedback[analysis] = CredentialCheckFeedback::checking;
        Q_EMIT this->changed();
    }
    ServiceVerification embeddingVerification() const override { return embedding; }
    bool isAnalysisConnectionVerified() const override { return analysisVerified; }
    QUuid answerCredentialRevision() const override { return revision; }
    void saveCredential(const QString& key, bool, CredentialHost::Done done) override
    {
        savedKeys << key;
        saves << std::move(done);
    }
    void removeCredential(bool, CredentialHost::Done done) override { removals << std::move(done); }
    std::function<void()> testConnection(CredentialHost::ConnectionTest test, CredentialHost::Done done) override
    {
        auto pending = std::make_shared<Pending>(Pending{test, std::move(done)});
        tests << pending;
        return [pending] { pending->cancelled = true; };
    }

    // Completes the oldest waiting operation of a list; a null message means success.
    static void finish(QList<CredentialHost::Done>& list, const QString& failure = {})
    {
        // The list must not be empty. A default or null message passes a null exception_ptr, while
        // an empty but non-null string still counts as a failure.
        CredentialHost::Done done = list.takeFirst();
        done(failure.isNull() ? std::exception_ptr() : std::make_exception_ptr(SidekinError(failure)));
    }
    void finishTest(int index, const QString& failure = {})
    {
        // Leaves the entry in tests so that indices stay stable; cancelled is not consulted here.
        tests[index]->done(failure.isNull() ? std::exception_ptr() : std::make_exception_ptr(SidekinError(failure)));
    }
    // The edit is applied before the signal, so listeners read the new state in one notification.
    void change(const std::function<void(FakeCredentialPart&)>& edit)
    {
        edit(*this);
        Q_EMIT this->changed();
    }
};

using FakeCredentialHost = FakeCredentialPart<CredentialHost>;

} // namespace cw::testing
