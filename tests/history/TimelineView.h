#pragma once

#include "history/HistoryMessage.h"
#include "history/HistoryTimeline.h"
#include "history/HistoryTimelineDelegate.h"
#include "history/HistoryTimelineModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <utility>

namespace cw::test {

// A session's timeline as a person sees it: its rows where the list shows them, the parts of
// an item where its delegate laid them out, what the copy key copies.
struct TimelineView {
    HistoryTimeline* timeline = nullptr;

    HistoryTimelineModel* model() const { return qobject_cast<HistoryTimelineModel*>(timeline->model()); }
    HistoryTimelineDelegate* delegate() const { return static_cast<HistoryTimelineDelegate*>(timeline->itemDelegate()); }
    QWidget* viewport() const { return timeline->viewport(); }
    int width() const { return timeline->rowWidth(); }
    QString id(int row) const { return model()->id(row); }
    int rowOf(const QString& id) const { return model()->rowOf(id); }
    QString top() const { return timeline->topItemID().value_or(QString()); }
    // Puts the item at the top, as scrolling there by hand does.
    void scrollTo(const QString& id) const
    {
        QVERIFY(rowOf(id) >= 0);
        timeline->scrollToRow(rowOf(id));
    }
    // The rows whose places overlap the view, first to last.
    std::pair<int, int> rowsInView() const
    {
        int first = -1;
        int last = -2;
        for (int row = std::max(0, timeline->topRow()); row < model()->rowCount(); ++row) {
            const QRect place = timeline->visualRect(model()->index(row));
            if (place.top() >= viewport()->height())
                break;
            if (place.bottom() < 0)
                continue;
            if (first < 0)
                first = row;
            last = row;
        }
        return {first, last};
    }
    int measuredRows() const
    {
        int count = 0;
        for (int row = 0; row < model()->rowCount(); ++row)
            count += timeline->isMeasured(row) ? 1 : 0;
        return count;
    }
    // An item's place in the view; empty while it is not measured.
    QRect itemRect(const QString& id) const
    {
        const int row = rowOf(id);
        return row < 0 || !timeline->isMeasured(row) ? QRect() : timeline->visualRect(model()->index(row));
    }
    const HistoryMessage& laidOut(const QString& id) const { return delegate()->layout(rowOf(id), width()); }
    QRect copyButtonRect(const QString& id) const { return laidOut(id).copyRect().translated(itemRect(id).topLeft()); }
    QRect disclosureRect(const QString& id, int disclosure) const
    {
        return laidOut(id).toggleRect(disclosure).translated(itemRect(id).topLeft());
    }
    int disclosureCount(const QString& id) const { return laidOut(id).toggleCount(); }
    QString disclosureTitle(const QString& id, int disclosure) const { return laidOut(id).toggleTitle(disclosure); }
    QString itemText(const QString& id, int text) const { return laidOut(id).text(text); }
    bool isOpen(const QString& id, int disclosure) const { return delegate()->isOpen(rowOf(id), disclosure); }
    QString linkAt(const QString& id, const QPoint& point) const
    {
        return laidOut(id).hit(point - itemRect(id).topLeft()).link;
    }
    // The item's copy button, clicked.
    void copyItem(const QString& id) const
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, copyButtonRect(id).center());
    }
    // What the copy key puts on the clipboard: the text selected, if any.
    QString copied() const
    {
        QGuiApplication::clipboard()->clear();
        timeline->setFocus();
        QTest::keySequence(timeline, QKeySequence::Copy);
        return QGuiApplication::clipboard()->text();
    }
};

} // namespace cw::test
