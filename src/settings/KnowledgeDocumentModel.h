#pragma once

#include "core/AppLanguage.h"
#include "knowledge/KnowledgeDocument.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace cw {

// The Knowledge page's documents as rows, with the texts each row shows in the interface
// language. A new list from the application becomes the few row changes it is: a document
// that arrives is one inserted row, one that goes one removed row, one whose state changed one
// changed row; the batch starting or ending changes only the row of the document it indexes.
class KnowledgeDocumentModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QString
        StatusRole,                // QString: the status line's text
        StatusKindRole,            // int(StatusKind)
        ChunksRole,                // QString: "12 chunks · model"
        ErrorRole,                 // QString, invalid when the document has no error
        LocalPathRole,             // QString
    };
    enum class StatusKind { building, ready, other };

    explicit KnowledgeDocumentModel(QObject* parent = nullptr);

    // `building` is the document being indexed now, if any.
    void setDocuments(const QList<KnowledgeDocument>& documents, const std::optional<QString>& building,
                      AppLanguage language);
    const QList<KnowledgeDocument>& documents() const { return m_documents; }
    std::optional<KnowledgeDocument> document(const QString& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<KnowledgeDocument> m_documents;
    std::optional<QString> m_building;
    AppLanguage m_language = AppLanguage::english;
};

} // namespace cw
