#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QTextDocument>

class QLabel;
class QPainter;

namespace cw {

// The text of a QLabel that shows it through a text document (rich text, or selectable plain
// text), laid out once per text, font and width and drawn from that layout.
//
// Such a label lays its document out twice to answer one height (at the asked width, then
// back at its own) and twice more on its first paint after every resize. Here the label's
// own document is filled and laid out once for a text, a font and a width, and both measured
// and drawn from, the way the label itself draws it. When the user selects text or points at
// a link the label takes its document back and fills it anew with the same text.
class LabelDocument {
public:
    // Whether the label shows its text through a document and has nothing this one leaves
    // out: no indent beside a frame, no style sheet.
    static bool applies(const QLabel& label);
    // Whether it may draw now: no selection to show, no text cursor.
    static bool paintsNow(const QLabel& label);

    // The height the label asks for at this width, as QLabel::heightForWidth.
    int heightForWidth(const QLabel& label, int width);
    // Draws the text as the label's paint would, at the label's present width; false when
    // the label has no document to draw from.
    bool paint(QLabel& label, QPainter& painter);
    // Forgets the document (a label that no longer shows its text through one).
    void clear() { m_document.clear(); }

private:
    // The label's document holding its present text and font, laid out at `width`; none
    // while the label has no document.
    QTextDocument* at(const QLabel& label, int width);

    QPointer<QTextDocument> m_document;
    QString m_text;
    bool m_rich = false;
    bool m_wrap = false;
    Qt::Alignment m_alignment;
    QFont m_font;
};

} // namespace cw
