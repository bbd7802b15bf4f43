#pragma once

#include "core/LocalModelKind.h"
#include "knowledge/KnowledgeDocument.h"
#include "ui/CredentialHost.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace cw {

class AppleSpeechManager;
class LocalModelManager;

// What the Services and Knowledge pages need of the application beyond the key editor's
// share: the settings, the busy states that lock their controls, the two model managers,
// the knowledge base's published state and its commands. The pages see nothing else, so
// they can be shown and tested against a stand-in.
class ServicesHost : public CredentialHost {
    Q_OBJECT

public:
    using CredentialHost::CredentialHost;

    // Changes the settings; the host saves and applies them and then reports changed().
    virtual void updateSettings(const std::function<void(AppSettings&)>& change) = 0;
    virtual bool isIndexing() const = 0;
    virtual bool answerIsRunning() const = 0;

    virtual LocalModelManager& localModels() const = 0;
    virtual AppleSpeechManager& appleSpeech() const = 0;
    // Whether this system has a working on-device transcriber at all.
    virtual bool onDeviceSpeechAvailable() const = 0;
    // The terms the running recogniser really receives.
    virtual QStringList activeProfessionalTerms() const = 0;

    virtual QList<KnowledgeDocument> knowledgeDocuments() const = 0;
    virtual double indexingProgress() const = 0;
    virtual int indexingDocumentCount() const = 0;
    virtual int indexingCompletedDocumentCount() const = 0;
    virtual std::optional<QString> indexingDocumentID() const = 0;
    virtual bool indexingSucceeded() const = 0;
    virtual QString knowledgeMessage() const = 0;
    virtual void setKnowledgeMessage(const QString& message) = 0;
    // Where stored copies of documents the knowledge database no longer listed were set aside,
    // one sentence per folder, until the Knowledge page has shown them.
    virtual QStringList knowledgeNotices() const = 0;
    // The Knowledge page has shown them: later runs do not repeat them. Returns at once.
    virtual void knowledgeNoticesShown() = 0;
    // Some document was indexed with another embedding than the selected one.
    virtual bool knowledgeNeedsReindex() const = 0;

    // Starts the selected embedding's check when it has not run; returns at once.
    virtual void verifyEmbeddingIfNeeded() = 0;
    virtual void importDocuments(const QList<QUrl>& files) = 0;
    virtual void reindex(const KnowledgeDocument& document) = 0;
    virtual void reindexAll() = 0;
    virtual void deleteDocument(const KnowledgeDocument& document) = 0;
    virtual void removeLocalModel(LocalModelKind kind) = 0;
    // Shows a stored copy in the file manager; returns at once (nothing waits for the file
    // manager's answer).
    virtual void revealFile(const QString& path) = 0;
    // The folder documents were last chosen from, kept across launches with the program's other
    // window state; empty when none is kept.
    virtual QString documentFolder() const = 0;
    virtual void setDocumentFolder(const QString& folder) = 0;
};

} // namespace cw
