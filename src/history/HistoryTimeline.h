#pragma once

#include "history/HistoryMessage.h"
#include "history/HistoryTimelineRules.h"
#include "stores/SessionRecord.h"
#include "ui/RowInteraction.h"
#include "ui/RowListView.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace cw {

class HistoryTimelineDelegate;
class HistoryTimelineModel;

// The time-ordered items of one saved session. It starts scrolled to the bookmarked item (the
// one that was at the top when the session was last left) and reports the item now at the
// top, so the browser can keep that bookmark.
//
// A list of rows (RowListView) over the session's items, drawn by its delegate: nothing is made
// for an item out of view. Items are measured as they come into view, once per width (an item
// not seen yet stands in with an estimate from its text's length), so reading on, a jump to the
// bookmark and a new width cost what is on screen, however long the session.
//
// The drawn items keep what their parts did as widgets (RowInteraction): text is selected by
// dragging or by a double click and copied with the usual shortcut or the menu, links open on
// click (web addresses only), the copy button and the disclosures react to the pointer and are
// reached with Tab and pressed with Space, and opened disclosures stay open while the timeline
// lives. The timeline is a Tab stop of its own before its items' buttons: the up and down
// arrows, Home and End move its current item (ringed, brought into view, told to a screen
// reader), the page keys scroll a page. A screen reader hears an item's buttons with the item
// they act on: who spoke and when.
class HistoryTimeline : public RowListView, private RowParts {
    Q_OBJECT

public:
    HistoryTimeline(const SessionRecord& session, const HistoryTimelineRules& rules,
                    std::optional<QString> bookmark, QWidget* parent = nullptr);
    ~HistoryTimeline() override;

    // Id of the topmost visible child: "notice" or an item id; none for an empty list.
    std::optional<QString> topItemID() const;

    // Where an accepted link goes; by default the desktop's browser. Tests replace it.
    void setLinkOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }

    // Typing does not jump from item to item.
    void keyboardSearch(const QString&) override {}

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    int estimatedHeight(int row) const override;

private:
    Hit hitTest(const QModelIndex& row, int width, const QPoint& point) const override;
    int buttonCount(const QModelIndex& row, int width) const override;
    QRect buttonRect(const QModelIndex& row, int width, int button) const override;
    QString buttonToolTip(const QModelIndex& row, int button) const override;
    QString buttonName(const QModelIndex& row, int button) const override;
    QString buttonDescription(const QModelIndex& row, int button) const override;
    std::optional<bool> buttonChecked(const QModelIndex& row, int button) const override;
    QString text(const QModelIndex& row, int width, int text) const override;
    int positionIn(const QModelIndex& row, int width, int text, const QPoint& point) const override;
    QString copiedText(const QModelIndex& row, int width, int text, int from, int to) const override;

    // The first item any of which shows; -1 for none.
    int firstShownRow() const;
    void copyRow(int row) const;
    void toggle(int row, int disclosure);

    HistoryTimelineModel* m_model;
    HistoryTimelineDelegate* m_delegate = nullptr;
    RowInteraction* m_rows = nullptr;
    HistoryMessageButtons m_buttons;
    QString m_copyLabel;
    std::function<void(const QUrl&)> m_opener;
};

} // namespace cw
