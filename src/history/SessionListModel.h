#pragma once

#include "history/HistoryRules.h"
#include "stores/SessionSummary.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace cw {

// The rows of the history list: the day headings and, under each, its sessions. The browser
// hands it the rows it wants, or for one session saved or written again only that session; the
// model works out what came, went or changed and tells the view only that, so a save or a
// rename touches one row of a long history and the view keeps its place. Row texts are written
// when the view asks for them, in the rules' language.
class SessionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        kindRole = Qt::UserRole,
        idRole,         // QUuid of a session row
        timeRole,       // the session's start
        detailsRole,    // "4 min · 12 messages"
        identifierRole, // "history-session-<ID>", the row's name for tests and tools
        earlierRole,    // listed under "Earlier": its time shows with the date
    };
    enum Kind { headingRow = 0, sessionRow = 1 };

    struct Row {
        HistoryRules::Group group = HistoryRules::Group::today;
        std::optional<SessionSummary> session; // none: the group's heading
    };

    explicit SessionListModel(HistoryRules rules, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Brings the rows to `rows` with the fewest signals: rows that went are removed, new
    // ones inserted, rows whose texts changed reported changed, the rest left alone. Only a
    // change of order (a session whose start moved) resets the whole list. Returns whether any
    // row came, went or may have changed its height.
    bool setRows(QList<Row> rows);
    // Lists one session more in `group`: right after the listed session `after`, which must be
    // of that group, or without it first in the group; a group not listed yet comes with its
    // heading, in its place. The other rows stay as they are. False, and nothing changed, when
    // `after` is not listed in that group.
    bool insertSession(HistoryRules::Group group, const SessionSummary& session, const std::optional<QUuid>& after);
    // The listed session's row takes `session` (the same start) as it is now: its texts are
    // reported changed when they differ. Returns whether its height may have changed.
    bool replaceSession(const SessionSummary& session);
    // Every row is written again in the new language.
    void setRules(HistoryRules rules);

    const Row& row(int index) const { return m_rows.at(index); }
    // How many rows the model has been handed since it was made (setRows counts every row of
    // the list it is given): what its changes cost.
    quint64 rowsTaken() const { return m_taken; }
    // The row of a session, or -1.
    int rowOf(const QUuid& id) const;

private:
    // Row `index` becomes `row` (the same key); returns whether its height may have changed.
    bool update(int index, Row row);

    HistoryRules m_rules;
    QList<Row> m_rows;
    quint64 m_taken = 0;
};

} // namespace cw

Q_DECLARE_TYPEINFO(cw::SessionListModel::Row, Q_RELOCATABLE_TYPE);
