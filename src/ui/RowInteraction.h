#pragma once

#include "ui/TextSelection.h"

#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QContextMenuEvent;
class QFocusEvent;
class QHelpEvent;
class QKeyEvent;
class QMenu;
class QMouseEvent;
class QStyleOptionViewItem;
class QUrl;

namespace cw {

class RowListView;

// What a painted row holds that the pointer and the keyboard reach, at the width it is laid out
// at: buttons drawn as controls, and texts that can be selected (with links in them). The
// list's delegate knows where they are; places and points are relative to the row's top left.
class RowParts {
public:
    struct Hit {
        enum class Kind { nothing, button, text };
        Kind kind = Kind::nothing;
        int index = -1;    // the button's or the text's number in the row
        int position = -1; // in a text: the cursor position nearest the point
        QString link;      // in a text: the address of a link under the point
    };

    virtual ~RowParts() = default;

    virtual Hit hitTest(const QModelIndex& row, int width, const QPoint& point) const = 0;

    // Buttons, in the order Tab visits them.
    virtual int buttonCount(const QModelIndex&, int) const { return 0; }
    virtual QRect buttonRect(const QModelIndex&, int, int) const { return {}; }
    virtual bool buttonEnabled(const QModelIndex&, int) const { return true; }
    virtual QString buttonToolTip(const QModelIndex&, int) const { return {}; }
    // What a screen reader calls a button: its label, by default its tooltip.
    virtual QString buttonName(const QModelIndex& row, int button) const { return buttonToolTip(row, button); }
    // What a screen reader says of a button after its name: the row it acts on, where its name
    // does not tell.
    virtual QString buttonDescription(const QModelIndex&, int) const { return {}; }
    // Buttons drawn as links show the hand over them, as a link does.
    virtual bool buttonIsLink(const QModelIndex&, int) const { return false; }
    // A button that opens and closes something (a disclosure) is on while open; none for a
    // button that only acts.
    virtual std::optional<bool> buttonChecked(const QModelIndex&, int) const { return std::nullopt; }

    // A text's characters, one per cursor position (a line break is one).
    virtual QString text(const QModelIndex&, int, int) const { return {}; }
    // The cursor position of a text nearest a point anywhere: a drag that left the text.
    virtual int positionIn(const QModelIndex&, int, int, const QPoint&) const { return 0; }
    // What a selection [from, to) of a text puts on the clipboard.
    virtual QString copiedText(const QModelIndex& row, int width, int text, int from, int to) const;
};

// The pointer, the keyboard and text selection over a RowListView's painted rows, the same in
// every list: a button shows the pointer over it and pressed while held, and is clicked when
// released over it (a second click of a double click is a second press); Tab and Shift+Tab
// visit the buttons, row by row, before they leave the list (a list that is a stop of its own
// comes before its buttons both ways), Space or Return presses the one reached, and a screen
// reader hears each button the keyboard reaches (RowListAccessible). Text is selected as in a label: a drag from a point of a text (within that
// text, wherever the pointer goes), a double click on a word (then a drag goes by words), a
// Shift+click extending the selection; Ctrl+C and the menu's Copy put it on the clipboard,
// Ctrl+A and the menu's Select All take the whole text; a click elsewhere, the focus leaving
// (not for a menu or another window), a new text in its place or its row leaving end it. A
// link in a text opens on a click, never on a drag that selected.
class RowInteraction : public QObject {
    Q_OBJECT

public:
    // How a row is drawn now.
    struct State {
        int hovered = -1; // the button under the pointer
        int pressed = -1; // the button held down, while the pointer is over it
        int focused = -1; // the button the keyboard reached
        bool keyboard = false; // reached with the keyboard: it shows the focus ring
        int text = -1; // the text holding the selection, and its range
        int selectionStart = 0;
        int selectionEnd = 0;
        bool active = false; // the list has the focus: a selection shows in the active colours
        // The row is the list's current one, reached with the keyboard, and the keyboard is on
        // the row itself (on none of its buttons): it shows the focus.
        bool current = false;
    };
    struct Target {
        int row = -1;
        int button = -1;
        bool operator==(const Target&) const = default;
        bool valid() const { return row >= 0 && button >= 0; }
    };

    RowInteraction(RowListView* view, const RowParts* parts);

    // The texts of the context menu's entries, in the interface language.
    void setText(std::function<QString(const QString&)> text) { m_text = std::move(text); }
    // Whether Tab into the list lands on its first button (the list itself is no stop of its
    // own), or on the list, the next Tab on the first button.
    void setTabEntersButtons(bool enters) { m_tabEntersButtons = enters; }
    // Entries a list adds to a row's menu, after the text's.
    void setMenuEntries(std::function<void(QMenu*, const QModelIndex&)> entries) { m_menuEntries = std::move(entries); }

    State state(const QModelIndex& row) const;
    // The state of the row a delegate is painting: none when the view has no interaction.
    static State stateFor(const QStyleOptionViewItem& option);

    bool hasSelectedText() const;
    QString selectedText() const;
    std::optional<std::pair<int, int>> selectedRange(const QModelIndex& row, int text) const;
    void select(const QModelIndex& row, int text, int anchor, int cursor);
    void selectAll(const QModelIndex& row, int text);
    void clearSelection();
    void copy() const;

    Target focusedButton() const { return m_focus; }
    void setFocusedButton(Target target, bool keyboard = true);
    // The keys moved the list's current row: the keyboard is on that row, off any button.
    void currentMoved();

    // The buttons of a row as they are drawn now: how many, where (in the viewport), what
    // they are called, whether they can be pressed; and a press, as a click does it.
    int buttonCount(int row) const;
    QRect buttonRect(int row, int button) const;
    QString buttonName(int row, int button) const;
    QString buttonDescription(int row, int button) const;
    bool enabled(const Target& target) const;
    std::optional<bool> checked(const Target& target) const;
    void press(const Target& target) { click(target); }
    // Moves the keyboard to the next or the previous button, scrolled into view; false past
    // the last or the first. From no button, it starts at the first or the last row in view, or
    // going forward `fromCurrent`, at the list's current row when it shows.
    bool stepFocus(bool next, bool fromCurrent = true);
    void pressFocused();

    // The view's events; true when handled here.
    bool mousePress(QMouseEvent* event);
    bool mouseMove(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    bool mouseDoubleClick(QMouseEvent* event);
    bool keyPress(QKeyEvent* event);
    bool shortcutOverride(QKeyEvent* event) const;
    bool contextMenu(QContextMenuEvent* event);
    bool toolTip(QHelpEvent* event);
    void leave();
    void focusIn(QFocusEvent* event);
    void focusOut(QFocusEvent* event);
    bool focusNextPrev(bool next);
    // Rows changed, came or went: what no longer is lets go.
    void rowsChanged(int first, int last);
    void rowsGone();
    // The rows moved under a pointer that stayed where it was.
    void scrolled();

Q_SIGNALS:
    void buttonClicked(const QModelIndex& row, int button);
    void linkClicked(const QUrl& url);

private:
    struct Selection {
        QPersistentModelIndex row;
        int text = -1;
        QString content; // the text when the selection was made
        TextSelection range;
    };
    struct Pointer {
        QPersistentModelIndex row;
        RowParts::Hit hit;
    };
    Pointer pointerAt(const QPoint& point) const;
    int width() const;
    QRect rowRect(const QModelIndex& row) const;
    void updateRow(const QModelIndex& row) const;
    void setHover(const Pointer& pointer, const QPoint& global);
    void click(const Target& target);
    void offerSelection() const;
    // Moves the keyboard to the first button that can be pressed from `start` on (backwards
    // when not `next`), scrolled into view; false when there is none.
    bool focusFrom(Target start, bool next);
    // The rows that had the keyboard's button went: the keyboard goes on to the next one.
    void refocusAfterRemoval(int row);
    QString text(const QModelIndex& row, int text) const;

    RowListView* m_view;
    const RowParts* m_parts;
    std::function<QString(const QString&)> m_text;
    std::function<void(QMenu*, const QModelIndex&)> m_menuEntries;
    bool m_tabEntersButtons = false;
    Pointer m_hover;
    Pointer m_press;
    bool m_pressing = false;
    std::optional<Selection> m_selection;
    Target m_focus;
    QPersistentModelIndex m_focusRow; // follows the row when rows come or go before it
    bool m_keyboard = false;
};

} // namespace cw
