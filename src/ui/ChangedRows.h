#pragma once

#include <QAbstractListModel>
#include <QList>

namespace cw {

// Tells the views of a list model that these rows (ascending) changed, with one notice per
// run of neighbouring rows: a view measures and paints what a notice covers.
inline void notifyChangedRows(QAbstractListModel& model, const QList<int>& rows)
{
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype last = first;
        while (last + 1 < rows.size() && rows.at(last + 1) == rows.at(last) + 1)
            ++last;
        Q_EMIT model.dataChanged(model.index(rows.at(first)), model.index(rows.at(last)));
        first = last + 1;
    }
}

} // namespace cw
