#pragma once

#include "core/AppSettings.h"
#include "core/CredentialCheckFeedback.h"
#include "core/ServiceVerification.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace cw {

// What the API-key editor and its status badge need of the application: the stored key's
// state for one of two credential roles (`analysis` false: the shared OpenAI key of cloud
// speech and embeddings; true: the selected answer service's own key), and the operations
// that save, remove, re-read and test it. The key itself never comes back through here.
//
// Operations finish through `Done` on the GUI thread, with a null error on success. A host
// may call it after the editor is gone; the editor guards itself.
class CredentialHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    using Done = std::function<void(std::exception_ptr error)>;

    enum class ConnectionTest { live, embedding, analysis };

    virtual AppSettings settings() const = 0;
    virtual bool isMock() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool isTransitioning() const = 0;

    virtual bool hasKey(bool analysis) const = 0;
    virtual bool isCheckingKey(bool analysis) const = 0;
    virtual bool keyNeedsAuthorization(bool analysis) const = 0;
    virtual QString keyStatus(bool analysis) const = 0;
    // The result of the last explicit check of the saved key, if any.
    virtual std::optional<CredentialCheckFeedback> keyCheckFeedback(bool analysis) const = 0;
    virtual void clearKeyCheckFeedback(bool analysis) = 0;
    // Re-reads the key from the keyring; `interactive` lets the keyring ask to be unlocked.
    virtual void refreshKeyState(bool analysis, bool interactive) = 0;

    // The cloud embedding check's state.
    virtual ServiceVerification embeddingVerification() const = 0;
    // Whether the current answer configuration passed a connection test.
    virtual bool isAnalysisConnectionVerified() const = 0;
    // Changes whenever the answer service's stored key changes.
    virtual QUuid answerCredentialRevision() const = 0;

    // Stores `key` (the host trims it) for the role.
    virtual void saveCredential(const QString& key, bool analysis, Done done) = 0;
    virtual void removeCredential(bool analysis, Done done) = 0;
    // Starts a real request with the stored key. The returned function, when set, cancels it;
    // `done` may still be called afterwards.
    virtual std::function<void()> testConnection(ConnectionTest test, Done done) = 0;

Q_SIGNALS:
    // Any of the values above may have changed.
    void changed();
};

} // namespace cw
