/*
 * Keeps the pointer selection of one painted text as an anchor and a cursor, both character
 * positions. press(), pressWord() and drag() come from mouse handling: a double click records the
 * word it hit, and later drags extend the selection by whole words from that word. wordAt() finds
 * words with Qt's word boundary finder. copy() puts text on the clipboard, and offer() puts it on
 * the X11 selection.
 */
#include "ui/TextSelection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <tuple>

namespace cw {

std::pair<int, int> TextSelection::wordAt(const QString& text, int position)
{
    const int size = int(text.size());
    if (size == 0)
        return {0, 0};
    // A position past either end is treated as that end, so a position of 0 on an empty text never
    // reaches the finder.
    position = std::clamp(position, 0, size);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // The stretch between two word boundaries that holds the character at `at`, and whether
    // it is a word (not spaces or a sign).
    const auto around = [&](int at) {
        finder.setPosition(at);
        // toPreviousBoundary() returns -1 when there is none; the std::max below turns that into
        // 0.
        const int start = finder.isAtBoundary() ? at : int(finder.toPreviousBoundary());
        finder.setPosition(at);
        const qsizetype next = finder.toNextBoundary();
        const int end = next < 0 ? size : int(next);
        finder.setPosition(start);
        // Whether the stretch is a word is read at its start, where the finder marks the start of
        // an item.
        const bool word = finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem;
        return std::tuple{std::max(0, start), end, word};
    };
    if (position < size) {
        if (const auto [start, end, word] = around(position); word)
            return {start, end};
    }
    // Right after a word's last character: that word.
    if (position > 0) {
        // For example, in "ab cd" at position 2 (the space): around(2) is the space, not a word,
        // so around(1) gives {0, 2}, which is "ab".
        if (const auto [start, end, word] = around(position - 1); word)
            return {start, end};
    }
    // When no word touches the position, this returns the run of spaces or the sign there. At the
    // end of the text, it returns the stretch of the last character.
    const auto [start, end, word] = around(position < size ? position : position - 1);
    return {start, end};
}

void TextSelection::press(int position, bool extend)
{
    // With `extend`, the old anchor stays in place and only the cursor end moves.
    if (!extend)
        m_anchor = position;
    m_cursor = position;
    m_byWords = false;
}

void TextSelection::pressWord(const QString& text, int position)
{
    m_word = wordAt(text, position);
    m_anchor = m_word.first;
    m_cursor = m_word.second;
    m_byWords = true;
}

void TextSelection::drag(const QString& text, int position)
{
    if (!m_byWords) {
        m_cursor = position;
        return;
    }
    // After a double click, whole words from the first one.
    const auto word = wordAt(text, position);
    // In "one two three", with "two" double-clicked as {4, 7}: dragging to 1 gives anchor 7 and
    // cursor 0; dragging to 10 gives anchor 4 and cursor 13. The max keeps the first word whole
    // while the pointer stays inside it.
    if (position < m_word.first) {
        m_anchor = m_word.second;
        m_cursor = word.first;
    } else {
        m_anchor = m_word.first;
        m_cursor = std::max(word.second, m_word.second);
    }
}

void TextSelection::set(int anchor, int cursor)
{
    m_anchor = anchor;
    m_cursor = cursor;
    m_byWords = false;
}

void TextSelection::copy(const QString& selected)
{
    // An empty selection leaves the clipboard's previous content in place.
    if (!selected.isEmpty())
        QGuiApplication::clipboard()->setText(selected);
}

void TextSelection::offer(const QString& selected)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // On platforms without a selection clipboard, nothing is offered.
    if (!selected.isEmpty() && clipboard->supportsSelection())
        clipboard->setText(selected, QClipboard::Selection);
}

} // namespace cw
