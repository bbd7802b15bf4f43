#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace cw {

// One imported document of the knowledge base, stored as a JSON record.
struct KnowledgeDocument {
    // The status texts the index writes; they are also interface-table keys.
    static inline const QString indexing = QStringLiteral("Indexing");
    static inline const QString ready = QStringLiteral("Ready");
    static inline const QString failed = QStringLiteral("Failed");
    static inline const QString readyReindexFailed = QStringLiteral("Ready (re-index failed)");

    QString id;              // upper-case UUID drawn at import
    QString name;            // the imported file's name
    double importedAt = 0;   // seconds since 2001-01-01T00:00:00Z
    QString localPath;       // the private copy in the knowledge folder
    QString status;
    qint64 chunkCount = 0;
    QString embeddingModel;  // the model of the stored passages' vectors
    std::optional<QString> error; // user-facing message of the last failure

    bool operator==(const KnowledgeDocument&) const = default;

    // Keys are the field names; "error" is left out when absent.
    QJsonObject toJson() const;
    // Unknown keys are ignored; a missing or null "error" reads as absent; any other key
    // missing or of the wrong type makes the record unreadable.
    static std::optional<KnowledgeDocument> fromJson(const QJsonObject& object);
};

} // namespace cw
