#pragma once

#include "history/HistoryMessage.h"
#include "history/HistoryTimelineRules.h"
#include "stores/SessionRecord.h"

#include <QListView>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace cw {

class HistoryTimelineDelegate;
class HistoryTimelineModel;

// The time-ordered items of one saved session. It starts scrolled to the bookmarked item (the
// one that was at the top when the session was last left) and reports the item now at the
// top, so the browser can keep that bookmark.
//
// A list view over the session's items whose delegate draws them: nothing is made for an item
// out of view, and only the items in view are laid out. Items are measured when they come
// into view, once per width; those not seen yet at a width stand in with an estimate, and the
// item at the top stays where it is when the ones around it are measured, so reading on, a
// jump to the bookmark and a new width cost what is on screen, however long the session.
// It is a list view for what the desktop expects of a list (a screen reader reads its items
// from the model); where the rows go is its own, as a list view would measure them all.
//
// The drawn items keep what their parts did as widgets: text is selected by dragging or by a
// double click and copied with the usual shortcut or the menu, links open on click (web
// addresses only), the copy button and the disclosures react to the pointer and are reached
// with Tab and pressed with Space, and opened disclosures stay open while the timeline lives.
class HistoryTimeline : public QListView {
    Q_OBJECT

public:
    HistoryTimeline(const SessionRecord& session, const HistoryTimelineRules& rules,
                    std::optional<QString> bookmark, QWidget* parent = nullptr);
    ~HistoryTimeline() override;

    // Id of the topmost visible child: "notice" or an item id; none for an empty list.
    std::optional<QString> topItemID() const;
    // Puts the child with this id at the top; false when no child has it.
    bool scrollToItem(const QString& id);

    HistoryTimelineModel* timelineModel() const { return m_model; }
    HistoryTimelineDelegate* timelineDelegate() const { return m_delegate; }
    // The rows in view, first to last.
    std::pair<int, int> rowsInView() const;
    // Where an item and its buttons are in the viewport; empty for an item not laid out.
    QRect itemRect(const QString& id) const;
    QRect copyButtonRect(const QString& id) const;
    QRect disclosureRect(const QString& id, int disclosure) const;
    int disclosureCount(const QString& id) const;
    QString disclosureTitle(const QString& id, int disclosure) const;
    // One of an item's texts as shown, and the address of a link under a point of the viewport.
    QString itemText(const QString& id, int text) const;
    QString linkAt(const QPoint& point) const;
    bool isOpen(const QString& id, int disclosure) const;
    // The item as plain text on the clipboard, as its copy button and menu put it.
    void copyItem(const QString& id) const;
    // The text selected in an item, if any.
    QString selectedText() const;

    // Where an accepted link goes; by default the desktop's browser. Tests replace it.
    void setLinkOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A row kept in place while the rows around it change: its top stays `offset` above the
    // top of the view.
    struct Anchor {
        int row = 0;
        int offset = 0;
    };
    struct Pointer {
        int row = -1;
        HistoryMessage::Hit hit;
    };
    // A button of an item reached with the keyboard: its copy button (0, when it has one),
    // then its disclosures in order.
    struct Focus {
        int row = -1;
        int button = 0;
    };
    struct Selection {
        int row = -1;
        int text = -1;
        int anchor = 0;
        int position = 0;
        bool byWords = false;
        std::pair<int, int> word; // the word a double click selected, kept while dragging
    };

    int itemWidth() const;
    const std::vector<int>& tops() const;
    int top(int row) const { return tops()[size_t(row)]; }
    int rowHeight(int row) const;
    int contentHeight() const;
    // The first row reaching down to `y` or below it, in content coordinates.
    int rowAt(int y) const;
    // The row whose box holds a point of the viewport, or -1.
    int rowUnder(const QPoint& point) const;
    Pointer pointerAt(const QPoint& point) const;
    Anchor anchorAtTop() const;
    Anchor anchorInView() const;
    // Measures the rows in view around the anchor, keeping it in place, and sets the scroll bar.
    void settle(Anchor anchor);
    HistoryMessage::State stateOf(int row) const;
    void updateRow(int row);
    void setHover(const Pointer& pointer, const QPoint& global);
    void dropTextSelection();
    void copyRow(int row) const;
    void toggle(int row, int disclosure);
    int buttonCount(int row) const;
    // Moves the keyboard to the next or the previous button, scrolled into view; false past
    // the last or the first.
    bool moveFocus(bool next);
    void setFocusedButton(Focus focus);
    void pressFocusedButton();

    HistoryTimelineModel* m_model;
    HistoryTimelineDelegate* m_delegate = nullptr;
    HistoryMessageButtons m_buttons;
    QString m_copyLabel;
    std::optional<QString> m_pendingBookmark;
    int m_width = 0; // the width the items are laid out at; 0 before the first layout
    mutable std::vector<int> m_tops; // of each row in the content, then the content's end
    mutable int m_topsWidth = -1;
    mutable bool m_topsDirty = true;
    bool m_settling = false;
    Pointer m_hover;
    Pointer m_press;
    Selection m_selection;
    Focus m_focus;
    std::function<void(const QUrl&)> m_opener;
};

} // namespace cw
