/*
 * Holds the Knowledge page's documents and turns each list passed to setDocuments into row
 * signals. First, documents that are gone are removed, a run of neighbours at a time. Then the new
 * list is walked against the rows that are left: a match in order may become a changed row, a run
 * of unknown ids becomes one insert, and a known id out of its place resets the model. data works
 * out each row's status kind from m_building and the document's status, and builds its texts in
 * m_language.
 */
#include "settings/KnowledgeDocumentModel.h"

#include "core/EmbeddingService.h"
#include "core/L10n.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsRules.h"
#include "ui/ChangedRows.h"

#include <QSet>

#include <algorithm>

namespace cw {

using servicesrules::bilingual;

KnowledgeDocumentModel::KnowledgeDocumentModel(QObject* parent) : QAbstractListModel(parent) {}

// A linear search by id that returns a copy, or nullopt when no document has that id.
std::optional<KnowledgeDocument> KnowledgeDocumentModel::document(const QString& id) const
{
    for (const KnowledgeDocument& document : m_documents)
        if (document.id == id)
            return document;
    return std::nullopt;
}

void KnowledgeDocumentModel::setDocuments(const QList<KnowledgeDocument>& documents,
                                          const std::optional<QString>& building, AppLanguage language)
{
    // A new language changes the texts of every row, so every kept row is reported as changed.
    const bool relabel = language != m_language;
    // The previous building id is kept, so the code can tell which rows started or stopped being
    // built.
    const std::optional<QString> wasBuilding = m_building;
    m_language = language;
    m_building = building;

    QSet<QString> incoming;
    incoming.reserve(documents.size());
    for (const KnowledgeDocument& document : documents)
        incoming.insert(document.id);
    // Documents that went, a run of neighbours at a time, from the end.
    for (qsizetype last = m_documents.size() - 1; last >= 0; --last) {
        if (incoming.contains(m_documents.at(last).id))
            continue;
        qsizetype first = last;
        while (first > 0 && !incoming.contains(m_documents.at(first - 1).id))
            --first;
        beginRemoveRows({}, int(first), int(last));
        m_documents.remove(first, last - first + 1);
        endRemoveRows();
        // Row first−1, if there is one, is known to be kept, so the loop's decrement goes on from
        // there.
        last = first;
    }

    // After the removals, m_documents holds only documents that are in the new list, still in
    // their old order.
    QSet<QString> kept;
    kept.reserve(m_documents.size());
    for (const KnowledgeDocument& document : std::as_const(m_documents))
        kept.insert(document.id);
    QList<int> changed;
    qsizetype at = 0;
    // at walks the kept rows and next walks the new list. Because inserts only happen at at or
    // beyond it, the changed rows collected earlier keep their indexes.
    for (qsizetype next = 0; next < documents.size(); ++next) {
        const KnowledgeDocument& document = documents.at(next);
        if (at < m_documents.size() && m_documents.at(at).id == document.id) {
            // True when the document became, or stopped being, the one being built. When a was
            // being built and now b is, both rows change.
            const bool buildingChanged = (wasBuilding == document.id) != (building == document.id);
            if (relabel || buildingChanged || m_documents.at(at) != document) {
                m_documents[at] = document;
                changed.append(int(at));
            }
            ++at;
        } else if (!kept.contains(document.id)) {
            // New documents side by side come as one run: the list lays out and measures its
            // rows once for the run, not once per row (a whole folder on the first showing).
            qsizetype end = next + 1;
            while (end < documents.size() && !kept.contains(documents.at(end).id))
                ++end;
            const qsizetype count = end - next;
            beginInsertRows({}, int(at), int(at + count - 1));
            // Empty documents fill the new rows first and are then overwritten, so all of the
            // run's rows hold their data before endInsertRows.
            m_documents.insert(at, count, KnowledgeDocument{});
            std::copy(documents.cbegin() + next, documents.cbegin() + end, m_documents.begin() + at);
            endInsertRows();
            at += count;
            next = end - 1;
        } else {
            // The order changed: rare enough to show anew.
            beginResetModel();
            m_documents = documents;
            endResetModel();
            return;
        }
    }
    notifyChangedRows(*this, changed);
}

int KnowledgeDocumentModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_documents.size());
}

QVariant KnowledgeDocumentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_documents.size())
        return {};
    const KnowledgeDocument& document = m_documents.at(index.row());
    // Being built takes precedence over the stored status: a ready document that is being indexed
    // again shows "Building index…".
    const auto kind = m_building == document.id         ? StatusKind::building
                      : document.status == KnowledgeDocument::ready ? StatusKind::ready
                                                                    : StatusKind::other;
    const auto status = [&] {
        switch (kind) {
        case StatusKind::building: return bilingual(u"Building index…", u"正在建立索引…", m_language);
        case StatusKind::ready: return bilingual(u"Index established", u"索引已建立", m_language);
        case StatusKind::other: break;
        }
        // Any other status is shown as the stored status text, translated.
        return L10n::text(document.status, m_language);
    };
    const auto chunks = [&] {
        return settingsrules::chunkCountText(document.chunkCount, m_language) + QStringLiteral(" · ")
               + L10n::text(embeddingModelName(document.embeddingModel), m_language);
    };
    switch (role) {
    case Qt::DisplayRole: return document.name;
    case IdRole: return document.id;
    case StatusRole: return status();
    case StatusKindRole: return int(kind);
    case ChunksRole: return chunks();
    // The value is invalid, not an empty string, when the document has no error.
    case ErrorRole: return document.error ? QVariant(L10n::text(*document.error, m_language)) : QVariant();
    case LocalPathRole: return document.localPath;
    // A screen reader hears the row as one line: name, status, chunks and, when there is one, the
    // error, joined by commas.
    case Qt::AccessibleTextRole: {
        QStringList parts{document.name, status(), chunks()};
        if (document.error)
            parts.append(L10n::text(*document.error, m_language));
        return parts.join(QStringLiteral(", "));
    }
    default: return {};
    }
}

} // namespace cw
