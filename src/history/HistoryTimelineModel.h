#pragma once

#include "history/HistoryTimelineRules.h"
#include "stores/SessionEvent.h"
#include "stores/SessionRecord.h"

#include <QAbstractListModel>
#include <QHash>

#include <optional>

namespace cw {

// The rows of one saved session's timeline: the notice above the items when the session has
// no answers, then one row per item in time order. A row is only data; how it looks is the
// delegate's.
class HistoryTimelineModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // "notice" or the item id
    };

    HistoryTimelineModel(const SessionRecord& session, HistoryTimelineRules rules, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const HistoryTimelineRules& rules() const { return m_rules; }
    // The notice's text, when the first row is the notice.
    const std::optional<QString>& notice() const { return m_notice; }
    // The item of a row; none for the notice.
    const SessionEvent* event(int row) const;
    QString id(int row) const;
    // The row with this id ("notice" or an item id), or -1.
    int rowOf(const QString& id) const;

private:
    HistoryTimelineRules m_rules;
    std::optional<QString> m_notice;
    QList<SessionEvent> m_events;
    mutable QHash<QString, int> m_rows; // filled when first asked
};

} // namespace cw
