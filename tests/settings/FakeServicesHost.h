/*
 * Implements ServicesHost on top of FakeCredentialPart. Each query override returns a public field
 * that the test sets directly, and each command override records its argument or increments a
 * counter, so a page's calls can be checked afterwards. change, updateSettings,
 * setKnowledgeMessage and deleteDocument emit changed so pages refresh. The local and Apple speech
 * managers are real objects; the local one works inside a temporary folder that lives as long as
 * the host.
 */
#pragma once

// A stand-in application for the Services and Knowledge pages: settings and knowledge state
// set by the test, commands recorded, real model managers over a private folder.

#include "settings/ServicesHost.h"
#include "stores/AppleSpeechManager.h"
#include "stores/LocalModelManager.h"
#include "../ui/FakeCredentialHost.h"

#include <QTemporaryDir>

#include <memory>

namespace cw::testing {

class FakeServicesHost : public FakeCredentialPart<ServicesHost> {
public:
    // Members are constructed in declaration order, and folder is declared before models, so the
    // temporary folder exists before LocalModelManager receives its path.
    explicit FakeServicesHost(std::shared_ptr<OnDeviceSpeech> speech = onDeviceSpeech())
        : models(std::make_unique<LocalModelManager>(folder.path())),
          apple(std::make_unique<AppleSpeechManager>(std::move(speech)))
    {
    }

    QTemporaryDir folder;
    std::unique_ptr<LocalModelManager> models;
    std::unique_ptr<AppleSpeechManager> apple;
    bool indexing = false;
    bool answering = false;
    bool onDevice = false;
    QStringList activeTerms;
    QList<KnowledgeDocument> documents;
    double progress = 0;
    int batch = 0;
    int completed = 0;
    std::optional<QString> currentDocument;
    bool succeeded = false;
    QString knowledge;
    QStringList notices;
    bool needsReindex = false;

    int settingsWrites = 0;
    int verifications = 0;
    int noticesShown = 0;
    QList<QList<QUrl>> imports;
    QStringList reindexed;
    int reindexAllCount = 0;
    QStringList deleted;
    QStringList revealed;
    QList<LocalModelKind> removedModels;
    QString folderKept;

    // Applies any number of field edits and then emits changed once; unlike updateSettings, this
    // does not count as a settings write.
    void change(const std::function<void(FakeServicesHost&)>& edit)
    {
        edit(*this);
        Q_EMIT changed();
    }
    // Counts the call in settingsWrites, applies edit to the settings held by the base part and
    // then emits changed.
    void updateSettings(const std::function<void(AppSettings&)>& edit) override
    {
        ++settingsWrites;
        edit(value);
        Q_EMIT changed();
    }
    bool isIndexing() const override { return indexing; }
    bool answerIsRunning() const override { return answering; }
    LocalModelManager& localModels() const override { return *models; }
    AppleSpeechManager& appleSpeech() const override { return *apple; }
    bool onDeviceSpeechAvailable() const override { return onDevice; }
    QStringList activeProfessionalTerms() const override { return activeTerms; }
    QList<KnowledgeDocument> knowledgeDocuments() const override { return documents; }
    double indexingProgress() const override { return progress; }
    int indexingDocumentCount() const override { return batch; }
    int indexingCompletedDocumentCount() const override { return completed; }
    std::optional<QString> indexingDocumentID() const override { return currentDocument; }
    bool indexingSucceeded() const override { return succeeded; }
    QString knowledgeMessage() const override { return knowledge; }
    void setKnowledgeMessage(const QString& message) override
    {
        knowledge = message;
        Q_EMIT changed();
    }
    QStringList knowledgeNotices() const override { return notices; }
    void knowledgeNoticesShown() override { ++noticesShown; }
    bool knowledgeNeedsReindex() const override { return needsReindex; }
    void verifyEmbeddingIfNeeded() override { ++verifications; }
    // What an import starts, beyond being recorded (a batch, say).
    std::function<void(const QList<QUrl>&)> onImport;
    // Records the files first, then runs onImport if a test has set one.
    void importDocuments(const QList<QUrl>& files) override
    {
        imports << files;
        if (onImport)
            onImport(files);
    }
    void reindex(const KnowledgeDocument& document) override { reindexed << document.id; }
    void reindexAll() override { ++reindexAllCount; }
    // Records the id and also removes every document with that id from documents before emitting
    // changed, so a page shows the document gone; the other commands only record their argument.
    void deleteDocument(const KnowledgeDocument& document) override
    {
        deleted << document.id;
        documents.removeIf([&](const KnowledgeDocument& d) { return d.id == document.id; });
        Q_EMIT changed();
    }
    void removeLocalModel(LocalModelKind kind) override { removedModels << kind; }
    void revealFile(const QString& path) override { revealed << path; }
    QString documentFolder() const override { return folderKept; }
    void setDocumentFolder(const QString& folder) override { folderKept = folder; }
};

} // namespace cw::testing
