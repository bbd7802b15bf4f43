#pragma once

#include <QFont>
#include <QString>
#include <QTextDocument>

#include <memory>

class QLabel;
class QPainter;

namespace cw {

// The text of a QLabel that shows it through a text document (rich text, or selectable plain
// text), laid out once per text, font and width and drawn from that layout.
//
// Such a label lays its document out twice to answer one height (at the asked width, then
// back at its own) and twice more on its first paint after every resize. Here one document
// is laid out once for a width and both measured and drawn, the way the label itself would
// draw it; the label's own document stays empty until the user selects text or points at a
// link in it.
class LabelDocument {
public:
    // Whether the label shows its text through a document and has nothing this one leaves
    // out: no indent beside a frame, no style sheet.
    static bool applies(const QLabel& label);
    // Whether it may draw now: no selection to show, no text cursor.
    static bool paintsNow(const QLabel& label);

    // The height the label asks for at this width, as QLabel::heightForWidth.
    int heightForWidth(const QLabel& label, int width);
    // Draws the text as the label's paint would, at the label's present width.
    void paint(QLabel& label, QPainter& painter);
    // Forgets the document (a label that no longer shows its text through one).
    void clear() { m_document.reset(); }

private:
    // The document holding the label's present text and font, laid out at `width`.
    QTextDocument& at(const QLabel& label, int width);

    std::unique_ptr<QTextDocument> m_document;
    QString m_text;
    bool m_rich = false;
    bool m_wrap = false;
    Qt::Alignment m_alignment;
    QFont m_font;
    int m_width = -1;
};

} // namespace cw
