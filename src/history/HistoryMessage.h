#pragma once

#include "history/HistoryTimelineRules.h"
#include "stores/SessionEvent.h"

#include <QSet>
#include <QString>
#include <QToolButton>

#include <memory>
#include <utility>
#include <vector>

class QPainter;
class QStyleOptionToolButton;

namespace cw {

// A button that is never shown: the timeline keeps one set up as each kind of button in an
// item would be, and items are measured and drawn from its size and style options, so a drawn
// button looks and measures exactly like a real one.
//
// A disclosure's text and icon go into the style options, never into the button: a screen
// reader would hear each text the button took as a name change.
class HistoryMessageButton : public QToolButton {
public:
    using QToolButton::initStyleOption;
    using QToolButton::QToolButton;
    using QToolButton::sizeHint;
    // The style options and size hint the button would have with this text and icon.
    void initStyleOption(QStyleOptionToolButton* option, const QString& text, const QIcon& icon) const;
    QSize sizeHint(const QString& text, const QIcon& icon) const;
};

struct HistoryMessageButtons {
    HistoryMessageButton* copy = nullptr;   // the header's copy button
    HistoryMessageButton* toggle = nullptr; // a disclosure's button: takes each one's text in turn
};

// One item of a session's timeline (or the notice above the items) laid out at one width: a
// coloured header with the role, time and a copy button, then the text; an answer shows its
// sections as sanitised Markdown (never looked up as an interface text), its state, warning,
// error and cited sources, the evidence sections and the sources folded until opened.
//
// It measures, draws and tells what a point is over, and holds no widget: a long session
// keeps only the items in view laid out. Measures and places follow the box layouts a
// widget of each part would get, so the drawing is the one such widgets give.
class HistoryMessage {
public:
    // What a point of the item is over.
    struct Hit {
        enum class Kind { nothing, copy, toggle, text };
        Kind kind = Kind::nothing;
        int index = -1;    // the disclosure's number, or the text's
        int position = -1; // in a text: the character nearest the point
        QString link;      // in a text: the address of a link under the point
    };
    // How the timeline wants the item drawn now.
    struct State {
        bool copyHovered = false;
        bool copyPressed = false;
        int toggleHovered = -1;
        int togglePressed = -1;
        bool copyFocused = false; // reached with the keyboard
        int toggleFocused = -1;
        int selectedText = -1; // the text holding a selection, and its two ends
        int selectionAnchor = 0;
        int selectionPosition = 0;
        bool focused = false; // a selection shows in the active colours
    };

    // An item; `open` holds the numbers of its open disclosures: the evidence sections in
    // order, then the sources.
    HistoryMessage(const SessionEvent& event, const HistoryTimelineRules& rules, const QSet<int>& open);
    // The notice above the items of a session without answers.
    explicit HistoryMessage(const QString& notice);
    ~HistoryMessage();
    HistoryMessage(const HistoryMessage&) = delete;
    HistoryMessage& operator=(const HistoryMessage&) = delete;

    // Places every part at this width; the height follows.
    void layOut(int width, const HistoryMessageButtons& buttons);
    int width() const { return m_width; }
    int height() const { return m_height; }
    const QSet<int>& open() const { return m_open; }

    // Draws the item with its top left corner at `origin` of `view`'s viewport.
    void paint(QPainter& painter, const QPoint& origin, const QWidget& view, const HistoryMessageButtons& buttons,
               const State& state) const;

    // What a point (in the item's own coordinates) is over.
    Hit hit(const QPoint& point) const;
    // The character of a text nearest a point anywhere, for a selection dragged beyond it.
    int positionIn(int text, const QPoint& point) const;
    QString selectedText(int text, int anchor, int position) const;
    QRect copyRect() const;
    QRect toggleRect(int index) const;
    QRect textRect(int text) const;
    int toggleCount() const { return m_toggles; }
    QString toggleTitle(int index) const;
    // A text as shown: its characters without their marks.
    QString text(int text) const;
    // Its characters one per cursor position, a paragraph's end as a paragraph separator.
    QString characters(int text) const;

private:
    struct Part;
    void addPlain(const QString& text, const QFont& font, const QColor& color, int spacing);
    void addDocument(const QString& text, bool rich, const QFont& font, const QColor& color, int spacing);
    void addToggle(const QString& title, int spacing);
    const Part* textPart(int text) const;

    bool m_framed = false;
    bool m_notice = false;
    bool m_question = false;
    QSet<int> m_open;
    int m_toggles = 0;
    int m_texts = 0;
    std::vector<std::unique_ptr<Part>> m_parts; // the header's first, then the stack's in order
    int m_width = -1;
    int m_height = 0;
};

} // namespace cw
