#pragma once

#include <QString>

#include <algorithm>
#include <utility>

namespace cw {

// The selection in one painted text, made with the pointer as in a label, the same in every
// text the program draws itself: a press puts the cursor down (with Shift it moves the end of
// the selection there instead), a drag takes the text from where it started, a double click
// takes a word and a drag after it goes by whole words. A link opens on a click that selected
// nothing, pressed and released over the same link.
class TextSelection {
public:
    // The word around a cursor position of a text, as a double click selects it: the word the
    // position is in or at the end of, else the run of spaces or the sign there.
    static std::pair<int, int> wordAt(const QString& text, int position);

    void press(int position, bool extend);
    void pressWord(const QString& text, int position);
    // The pointer held down over `position` of the text.
    void drag(const QString& text, int position);
    void set(int anchor, int cursor);
    void clear() { set(0, 0); }

    bool isEmpty() const { return m_anchor == m_cursor; }
    int start() const { return std::min(m_anchor, m_cursor); }
    int end() const { return std::max(m_anchor, m_cursor); }
    bool opensLink(const QString& pressedLink, const QString& releasedLink) const
    {
        return isEmpty() && !pressedLink.isEmpty() && pressedLink == releasedLink;
    }

    // Ctrl+C and the menu's Copy: what was selected goes on the clipboard.
    static void copy(const QString& selected);
    // As in any X11 text: what the mouse selected is offered to a middle click elsewhere.
    static void offer(const QString& selected);

private:
    int m_anchor = 0;
    int m_cursor = 0;
    bool m_byWords = false;
    std::pair<int, int> m_word; // the word a double click selected, kept while dragging
};

} // namespace cw
