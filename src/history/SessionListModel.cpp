#include "history/SessionListModel.h"

#include "support/Uuid.h"

#include <QHash>
#include <QSet>

namespace cw {

namespace {

// A session row is known by its session's id, a heading by an id no session has (not of the
// random kind that names sessions).
QUuid keyOf(const SessionListModel::Row& row)
{
    return row.session ? row.session->id : QUuid(uint(row.group) + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// Whether the view shows `after` differently from `before` (the same row's key).
bool shownDifferently(const SessionListModel::Row& before, const SessionListModel::Row& after)
{
    if (before.group != after.group)
        return true;
    if (!before.session || !after.session)
        return false;
    const SessionSummary& a = *before.session;
    const SessionSummary& b = *after.session;
    return a.generatedTitle != b.generatedTitle || a.previewText != b.previewText || a.startedAt != b.startedAt
           || a.endedAt != b.endedAt || a.messageCount() != b.messageCount();
}

bool retitled(const SessionListModel::Row& before, const SessionListModel::Row& after)
{
    return before.session && after.session
           && (before.session->generatedTitle != after.session->generatedTitle
               || before.session->previewText != after.session->previewText);
}

} // namespace

SessionListModel::SessionListModel(HistoryRules rules, QObject* parent)
    : QAbstractListModel(parent)
    , m_rules(std::move(rules))
{
}

int SessionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

Qt::ItemFlags SessionListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return m_rows.at(index.row()).session ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    if (!row.session) {
        switch (role) {
        case kindRole: return int(headingRow);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return m_rules.heading(row.group);
        default: return {};
        }
    }
    const SessionSummary& session = *row.session;
    switch (role) {
    case kindRole: return int(sessionRow);
    case idRole: return session.id;
    case timeRole: return session.startedAt;
    case earlierRole: return row.group == HistoryRules::Group::earlier;
    case detailsRole: return m_rules.rowDetails(session);
    case identifierRole: return QStringLiteral("history-session-") + uuidText(session.id);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: return session.title();
    // What the row shows besides its title, told with its date: the keys pass over the
    // headings, and sessions of the same title are told apart by when and how long they were.
    case Qt::AccessibleDescriptionRole:
        return m_rules.date(session.startedAt, dates::DateStyle::abbreviated, dates::TimeStyle::none)
               + QStringLiteral(" · ") + m_rules.headerTimes(session);
    default: return {};
    }
}

int SessionListModel::rowOf(const QUuid& id) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].session && m_rows[i].session->id == id)
            return i;
    return -1;
}

void SessionListModel::setRules(HistoryRules rules)
{
    m_rules = std::move(rules);
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
}

bool SessionListModel::setRows(QList<Row> rows)
{
    m_taken += quint64(rows.size());
    bool moved = false;
    QSet<QUuid> wanted;
    wanted.reserve(rows.size());
    for (const Row& row : rows)
        wanted.insert(keyOf(row));
    // A new search changes most of a long list: told row run by row run, it would cost the
    // view more than taking the new list whole.
    qsizetype kept = 0;
    for (const Row& row : m_rows)
        kept += wanted.contains(keyOf(row)) ? 1 : 0;
    const qsizetype changes = (m_rows.size() - kept) + (rows.size() - kept);
    if (changes > 64 && changes > kept) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return true;
    }

    // Rows that went, from the end so the indexes stay valid, a run at a time.
    for (int end = int(m_rows.size()) - 1; end >= 0;) {
        if (wanted.contains(keyOf(m_rows[end]))) {
            --end;
            continue;
        }
        int first = end;
        while (first > 0 && !wanted.contains(keyOf(m_rows[first - 1])))
            --first;
        beginRemoveRows(QModelIndex(), first, end);
        m_rows.remove(first, end - first + 1);
        endRemoveRows();
        moved = true;
        end = first - 1;
    }

    QSet<QUuid> present;
    present.reserve(m_rows.size());
    for (const Row& row : m_rows)
        present.insert(keyOf(row));
    for (int i = 0; i < rows.size();) {
        const QUuid key = keyOf(rows[i]);
        if (i < m_rows.size() && keyOf(m_rows[i]) == key) {
            moved = update(i, rows[i]) || moved;
            ++i;
            continue;
        }
        if (present.contains(key)) {
            // A listed row moved: rare (a session's start changed), and told as a new list.
            beginResetModel();
            m_rows = std::move(rows);
            endResetModel();
            return true;
        }
        // New rows, a run at a time.
        int end = i + 1;
        while (end < rows.size() && !present.contains(keyOf(rows[end])))
            ++end;
        beginInsertRows(QModelIndex(), i, end - 1);
        for (int j = i; j < end; ++j)
            m_rows.insert(j, rows[j]);
        endInsertRows();
        moved = true;
        i = end;
    }
    return moved;
}

bool SessionListModel::update(int at, Row row)
{
    const bool shown = shownDifferently(m_rows[at], row);
    const bool titleChanged = shown && retitled(m_rows[at], row);
    m_rows[at] = std::move(row);
    if (shown)
        Q_EMIT dataChanged(index(at), index(at));
    // A new title may take another number of lines.
    return titleChanged;
}

bool SessionListModel::insertSession(HistoryRules::Group group, const SessionSummary& session,
                                     const std::optional<QUuid>& after)
{
    QList<Row> rows{{group, session}};
    int at = 0;
    if (after) {
        at = rowOf(*after) + 1;
        if (at == 0 || m_rows[at - 1].group != group)
            return false;
    } else {
        // The group's heading, or the place of the first group after it.
        while (at < m_rows.size() && (m_rows[at].session || m_rows[at].group < group))
            ++at;
        if (at < m_rows.size() && m_rows[at].group == group)
            ++at;
        else
            rows.prepend({group, std::nullopt});
    }
    m_taken += quint64(rows.size());
    beginInsertRows(QModelIndex(), at, at + int(rows.size()) - 1);
    for (Row& row : rows)
        m_rows.insert(at++, std::move(row));
    endInsertRows();
    return true;
}

bool SessionListModel::replaceSession(const SessionSummary& session)
{
    const int at = rowOf(session.id);
    if (at < 0)
        return false;
    ++m_taken;
    return update(at, {m_rows[at].group, session});
}

} // namespace cw
