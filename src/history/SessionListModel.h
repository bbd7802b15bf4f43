#pragma once

#include "history/HistoryRules.h"
#include "stores/SessionSummary.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

namespace cw {

// The rows of the history list: the day headings and, under each, its sessions. The browser
// hands it the rows it wants; the model works out what came, went or changed and tells the
// view only that, so a save or a rename touches one row of a long history and the view keeps
// its place. Row texts are written when the view asks for them, in the rules' language.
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
    // Every row is written again in the new language.
    void setRules(HistoryRules rules);

    const Row& row(int index) const { return m_rows.at(index); }
    // The row of a session, or -1.
    int rowOf(const QUuid& id) const;

private:
    HistoryRules m_rules;
    QList<Row> m_rows;
};

} // namespace cw
