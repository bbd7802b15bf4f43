/*
 * Declares the ServicesHost that the Services and Knowledge pages use while the real application
 * runs. It answers each query and carries out each action through one AppCoordinator, which it
 * holds by reference. Besides forwarding, it keeps two pieces of state of its own: a message set
 * by the page, and a replaceable function that shows a file in the file manager. The message texts
 * and the settings key are static, so every instance shares one copy of each.
 */
#pragma once

#include "settings/ServicesHost.h"

#include <QPointer>

#include <functional>

namespace cw {

// A forward declaration is enough here because the host keeps only a reference to the coordinator.
class AppCoordinator;

// The Services and Knowledge pages' view of the running application's coordinator.
class CoordinatorServicesHost final : public ServicesHost {
    Q_OBJECT

public:
    // The coordinator is held by reference, not owned, so it must outlive this host.
    explicit CoordinatorServicesHost(AppCoordinator& coordinator, QObject* parent = nullptr);

    // Shows a file in the file manager and answers whether it was shown (cw::revealFile
    // unless replaced: tests, a desktop without one).
    using Reveal = std::function<void(const QString& path, QObject* context, std::function<void(bool shown)> done)>;
    // The function is taken by value and moved in, so later reveals use this object and not one
    // the caller still holds.
    void setReveal(Reveal reveal) { m_reveal = std::move(reveal); }
    // Static inline members give one shared QString for the whole program, usable without an
    // instance.
    static inline const QString missingCopyMessage =
        QStringLiteral("The local copy of this document is missing. Delete the document and import it again.");
    static inline const QString notShownMessage = QStringLiteral("Could not show the local copy in a file manager.");
    // Where the document chooser's folder is kept in the settings suite.
    static inline const QString documentFolderKey = QStringLiteral("knowledgeDocumentFolder");

    AppSettings settings() const override;
    void updateSettings(const std::function<void(AppSettings&)>& change) override;
    bool isMock() const override;
    bool isRunning() const override;
    bool isTransitioning() const override;
    bool isIndexing() const override;
    bool answerIsRunning() const override;

    bool hasKey(bool analysis) const override;
    bool isCheckingKey(bool analysis) const override;
    bool keyNeedsAuthorization(bool analysis) const override;
    QString keyStatus(bool analysis) const override;
    std::optional<CredentialCheckFeedback> keyCheckFeedback(bool analysis) const override;
    void clearKeyCheckFeedback(bool analysis) override;
    void refreshKeyState(bool analysis, bool interactive) override;
    ServiceVerification embeddingVerification() const override;
    bool isAnalysisConnectionVerified() const override;
    QUuid answerCredentialRevision() const override;
    // The outcome arrives through the Done callback rather than a return value.
    void saveCredential(const QString& key, bool analysis, Done done) override;
    void removeCredential(bool analysis, Done done) override;
    std::function<void()> testConnection(ConnectionTest test, Done done) override;

    LocalModelManager& localModels() const override;
    AppleSpeechManager& appleSpeech() const override;
    bool onDeviceSpeechAvailable() const override;
    QStringList activeProfessionalTerms() const override;

    QList<KnowledgeDocument> knowledgeDocuments() const override;
    double indexingProgress() const override;
    int indexingDocumentCount() const override;
    int indexingCompletedDocumentCount() const override;
    std::optional<QString> indexingDocumentID() const override;
    bool indexingSucceeded() const override;
    QString knowledgeMessage() const override;
    void setKnowledgeMessage(const QString& message) override;
    QStringList knowledgeNotices() const override;
    void knowledgeNoticesShown() override;
    bool knowledgeNeedsReindex() const override;
    void verifyEmbeddingIfNeeded() override;
    void importDocuments(const QList<QUrl>& files) override;
    void reindex(const KnowledgeDocument& document) override;
    void reindexAll() override;
    void deleteDocument(const KnowledgeDocument& document) override;
    void removeLocalModel(LocalModelKind kind) override;
    void revealFile(const QString& path) override;
    QString documentFolder() const override;
    void setDocumentFolder(const QString& folder) override;

private:
    AppCoordinator& m_coordinator;
    // A message of the page's own (a refused drop, a copy not shown) until the coordinator
    // reports again.
    std::optional<QString> m_pageMessage;
    // Its signature matches the Reveal alias: whether the file was shown comes back through the
    // done callback, so the answer may arrive after the call returns.
    Reveal m_reveal;
};

} // namespace cw
