#pragma once

#include "ui/LabelDocument.h"

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QString>

#include <iterator>

namespace cw {

// A wrapped label for a list that gives each row the height its text needs at the list's
// width (a column of items placed by hand). A wrapped label lays its whole text out again for
// every size it is asked for: its preferred size, its smallest (twice), then its height at
// each width. Here the height for a width is kept while the text, the font and the width stay
// the same, and once the label has been given a size its preferred size is that width and the
// height there, and its smallest says nothing: a text that grows (a streaming answer) costs
// one layout per change.
//
// A label showing its text through a document (rich text, selectable text) measures and
// draws from that document, laid out once per text, font and width (LabelDocument), and
// leaves the drawing to the label only while text is selected or it has the focus.
template <typename Label> class HeightOnlyLabel : public Label {
public:
    using Label::Label;

    QSize sizeHint() const override
    {
        if (!this->testAttribute(Qt::WA_Resized))
            return Label::sizeHint();
        return {this->width(), heightForWidth(this->width())};
    }
    QSize minimumSizeHint() const override
    {
        if (!this->testAttribute(Qt::WA_Resized))
            return Label::minimumSizeHint();
        return {0, 0};
    }
    // The document the text is measured and drawn from (see LabelDocument); none until then.
    const QTextDocument* shownDocument() const { return m_document.document(); }

    int heightForWidth(int width) const override
    {
        const QString shown = this->text();
        for (const Known& known : m_known)
            if (known.width == width && known.text == shown)
                return known.height;
        const int height = width >= 0 && LabelDocument::applies(*this) ? m_document.heightForWidth(*this, width)
                                                                        : Label::heightForWidth(width);
        m_known[m_next] = {width, shown, height};
        m_next = (m_next + 1) % std::size(m_known);
        return height;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const bool applies = LabelDocument::applies(*this);
        if (!applies)
            m_document.clear();
        if (!applies || !LabelDocument::paintsNow(*this)) {
            Label::paintEvent(event);
            return;
        }
        {
            QPainter painter(this);
            this->drawFrame(&painter);
            if (m_document.paint(*this, painter, event->rect()))
                return;
        }
        Label::paintEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            for (Known& known : m_known)
                known.width = -1;
        Label::changeEvent(event);
    }

private:
    struct Known {
        int width = -1;
        QString text;
        int height = 0;
    };
    mutable LabelDocument m_document;
    mutable Known m_known[3];
    mutable size_t m_next = 0;
};

} // namespace cw
