/*
 * Mirrors the transcript store as cached rows: finished lines first, then the other side's partial
 * text, then the user's, so rowAt and partialRow derive indices from that order. syncLines
 * compares the cache with the store by line id and emits the smallest change it can find.
 * syncPartial inserts, removes or updates a single partial row. syncTranslations runs both syncs,
 * since translations sit inside the cached rows.
 */
#include "overlay/TranscriptListModel.h"

#include "core/L10n.h"
#include "overlay/TranscriptPaneRules.h"
#include "stores/TranscriptStore.h"
#include "stores/TranscriptTranslationStore.h"
#include "ui/ChangedRows.h"

namespace cw {

namespace {

std::optional<QString> trimmed(const std::optional<QString>& text)
{
    // An absent translation stays absent; only present text is trimmed.
    if (!text)
        return std::nullopt;
    return text->trimmed();
}

} // namespace

TranscriptListModel::TranscriptListModel(TranscriptStore& transcript, TranscriptTranslationStore& translation,
                                         QObject* parent)
    : QAbstractListModel(parent), m_transcript(transcript), m_translation(translation)
{
}

void TranscriptListModel::setPartialThemSpeaker(Speaker speaker)
{
    if (speaker == m_partialThemSpeaker)
        return;
    m_partialThemSpeaker = speaker;
    syncPartials();
}

void TranscriptListModel::setLanguage(AppLanguage language)
{
    if (language == m_language)
        return;
    m_language = language;
    const int count = rowCount();
    // Only the accessible text depends on the language, so only that role is reported changed;
    // with no rows no signal is sent.
    if (count > 0)
        Q_EMIT dataChanged(index(0), index(count - 1), {Qt::AccessibleTextRole});
}

int TranscriptListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // With 3 lines and only the user's partial text, there are 4 rows.
    return int(m_lines.size()) + (m_partialThem ? 1 : 0) + (m_partialYou ? 1 : 0);
}

const TranscriptListModel::Row* TranscriptListModel::rowAt(int row) const
{
    if (row < 0)
        return nullptr;
    if (row < m_lines.size())
        return &m_lines.at(row);
    row -= int(m_lines.size());
    // With 3 lines and both partials, row 3 is the other side's and row 4 the user's; without the
    // other side's, row 3 is the user's.
    if (m_partialThem) {
        if (row == 0)
            return &*m_partialThem;
        --row;
    }
    return row == 0 && m_partialYou ? &*m_partialYou : nullptr;
}

int TranscriptListModel::partialRow(bool you) const
{
    // The user's partial row sits one further down when the other side's partial is present.
    return int(m_lines.size()) + (you && m_partialThem ? 1 : 0);
}

QVariant TranscriptListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole: return row->text;
    case SpeakerRole: return int(row->speaker);
    case TranslationRole: return row->translation ? QVariant(*row->translation) : QVariant();
    // Any row past the finished lines is a partial row.
    case PartialRole: return index.row() >= m_lines.size();
    case Qt::AccessibleTextRole: {
        QString spoken = TranscriptPaneRules::speakerLabel(row->speaker, m_language) + QStringLiteral(": ") + row->text;
        if (row->translation)
            spoken += QLatin1Char('\n') + L10n::text(QStringLiteral("Tr."), m_language) + QStringLiteral(": ")
                      + *row->translation;
        return spoken;
    }
    default: return {};
    }
}

void TranscriptListModel::syncLines()
{
    const QList<TranscriptLine>& lines = m_transcript.lines();
    const auto rowOf = [this](const TranscriptLine& line) {
        return Row{line.id, line.speaker, line.content.trimmed(), trimmed(m_translation.text(line))};
    };
    // Lines leave only at the start and arrive only at the end, or are revised in place:
    // the first line shown says how many left, the rest must be the rows kept, in order.
    qsizetype left = m_lines.size();
    // With an empty store, left stays at the cache size, so every cached row is removed and
    // nothing is inserted.
    if (!lines.isEmpty()) {
        for (qsizetype i = 0; i < m_lines.size(); ++i) {
            // The cache position of the store's first line gives how many rows left the start; if
            // it is missing, all cached rows count as left. With cache A B C D and store C D E,
            // left is 2 and kept is 2.
            if (m_lines.at(i).id == lines.first().id) {
                left = i;
                break;
            }
        }
    }
    const qsizetype kept = m_lines.size() - left;
    // More kept rows than store lines means lines went away from the end, which needs a reset.
    bool inPlace = kept <= lines.size();
    for (qsizetype i = 0; inPlace && i < kept; ++i)
        inPlace = m_lines.at(left + i).id == lines.at(i).id;
    if (!inPlace) {
        beginResetModel();
        m_lines.clear();
        for (const TranscriptLine& line : lines)
            m_lines.append(rowOf(line));
        endResetModel();
        return;
    }
    if (left > 0) {
        beginRemoveRows({}, 0, int(left) - 1);
        m_lines.remove(0, left);
        endRemoveRows();
    }
    QList<int> revised;
    // After the removal, cache index i and store index i name the same line, so only content
    // changes remain.
    for (qsizetype i = 0; i < kept; ++i) {
        Row row = rowOf(lines.at(i));
        if (row != m_lines.at(i)) {
            m_lines[i] = std::move(row);
            revised.append(int(i));
        }
    }
    notifyChangedRows(*this, revised);
    // New lines go in just after the kept ones, ahead of the partial rows.
    if (lines.size() > kept) {
        beginInsertRows({}, int(kept), int(lines.size()) - 1);
        for (qsizetype i = kept; i < lines.size(); ++i)
            m_lines.append(rowOf(lines.at(i)));
        endInsertRows();
    }
}

void TranscriptListModel::syncPartial(bool you, const QString& text, Speaker speaker)
{
    std::optional<Row>& slot = you ? m_partialYou : m_partialThem;
    // The index is taken before the slot changes, so it is where the row now is or would be
    // inserted.
    const int row = partialRow(you);
    if (text.isEmpty()) {
        if (slot) {
            beginRemoveRows({}, row, row);
            slot.reset();
            endRemoveRows();
        }
        return;
    }
    // A partial row has a null id, and its translation comes from the store's preview of the
    // unfinished text.
    Row shown{QUuid(), speaker, text.trimmed(), trimmed(m_translation.previewText(text, speaker))};
    if (!slot) {
        beginInsertRows({}, row, row);
        slot = std::move(shown);
        endInsertRows();
    } else if (*slot != shown) {
        *slot = std::move(shown);
        Q_EMIT dataChanged(index(row), index(row));
    }
}

void TranscriptListModel::syncPartials()
{
    syncPartial(false, m_transcript.partialThem(), m_partialThemSpeaker);
    syncPartial(true, m_transcript.partialYou(), Speaker::you);
}

void TranscriptListModel::syncTranslations()
{
    // A new translation can touch finished lines and partial previews alike.
    syncLines();
    syncPartials();
}

} // namespace cw
