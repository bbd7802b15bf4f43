#pragma once

#include <QFont>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QLabel;
class QPainter;
class QRect;
class QTextDocument;

namespace cw {

// The text of a QLabel that shows it through a text document (rich text, or selectable plain
// text), kept in a document of its own, measured and drawn from the way the label itself
// would draw it.
//
// A label parses its whole text again and lays all of it out for every text it is given, and
// again for each width it is asked about. A streamed answer is given a text one piece longer,
// a hundred times over, so that costs grow with the square of its length. Here a new text
// changes the document only from the first of its lines (paragraphs, or lines broken by <br>)
// that differs, and the document lays out only the blocks that changed. Of a long last line
// that keeps growing, the lines the layout has already broken off and that the new text
// cannot move are kept as blocks of their own, so a piece appended at the end costs the few
// lines at the end, whatever the length of the text before it.
//
// Only drawing and measuring go through this document. The label's own document, filled from
// the same text when the user selects text or points at a link, handles those; both show the
// text identically.
class LabelDocument {
public:
    LabelDocument();
    ~LabelDocument();
    LabelDocument(const LabelDocument&) = delete;
    LabelDocument& operator=(const LabelDocument&) = delete;

    // Whether the label shows its text through a document and has nothing this one leaves
    // out: no indent beside a frame, no style sheet.
    static bool applies(const QLabel& label);
    // Whether it may draw now: no selection to show, no text cursor.
    static bool paintsNow(const QLabel& label);

    // The height the label asks for at this width, as QLabel::heightForWidth.
    int heightForWidth(const QLabel& label, int width);
    // Draws the text as the label's paint would, at the label's present width, the part
    // within `exposed` (the whole label when empty); false when the label has no text to draw.
    bool paint(QLabel& label, QPainter& painter, const QRect& exposed);
    // Forgets the document (a label that no longer shows its text through one).
    void clear();

    // The document drawn from; none before the label was first measured or drawn. What
    // changes in it shows what a new text cost.
    const QTextDocument* document() const { return m_document.get(); }

    // Where a block broken off a long line ends: the next block begins at `at` in the line's
    // source, with the tags open there.
    struct Cut {
        qsizetype at = 0;
        QString context;
    };
    // One line of the text as it stands in the document: one block, and one more for each cut.
    struct Line {
        QString context; // rich text: the tags open where the line begins
        QString body;    // its source up to the next line break
        QList<Cut> cuts;
        int blocks() const { return int(cuts.size()) + 1; }
        // Where the last block, the one still open to the text that follows, begins.
        qsizetype open() const { return cuts.isEmpty() ? 0 : cuts.constLast().at; }
        const QString& openContext() const { return cuts.isEmpty() ? context : cuts.constLast().context; }
    };

private:
    // The document holding the label's present text and font, laid out at `width`.
    QTextDocument* at(const QLabel& label, int width);
    void reset(const QLabel& label, bool rich, bool wrap, Qt::Alignment alignment);
    void setText(const QString& text);
    // Joins the blocks broken off each line again (the document is to take another width).
    void join();
    // Breaks the lines laid out at the start of a long last line off into a block of their own.
    void breakOff();

    std::unique_ptr<QTextDocument> m_document;
    QList<Line> m_lines;
    QString m_text;
    bool m_whole = false; // set whole: rich text with more than inline markup
    bool m_rich = false;
    bool m_wrap = false;
    Qt::Alignment m_alignment;
    QFont m_font;
    std::optional<int> m_width; // laid out at; none while nothing is
};

} // namespace cw
