#include "ui/LabelDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextFrame>
#include <QtMath>

namespace cw {

bool LabelDocument::applies(const QLabel& label)
{
    if (label.text().isEmpty() || !label.pixmap().isNull() || label.buddy())
        return false;
    const Qt::TextFormat format = label.textFormat();
    if (format == Qt::MarkdownText)
        return false;
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label.text()));
    // Plain text the user cannot select is drawn by the style, not through a document.
    if (!rich && !(label.textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable)))
        return false;
    // A negative indent beside a frame becomes half an "x"; a style sheet may change colours.
    if (label.indent() > 0 || (label.indent() < 0 && label.frameWidth() > 0))
        return false;
    return !label.style()->inherits("QStyleSheetStyle");
}

bool LabelDocument::paintsNow(const QLabel& label) { return !label.hasSelectedText() && !label.hasFocus(); }

QTextDocument* LabelDocument::at(const QLabel& label, int width)
{
    // The label keeps its document on the object that handles selection and links, a child
    // of its own; the document is that object's child.
    QTextDocument* document = m_document;
    if (!document) {
        for (QObject* child : label.children()) {
            if (auto* found = child->findChild<QTextDocument*>(QString(), Qt::FindDirectChildrenOnly)) {
                document = found;
                break;
            }
        }
        if (!document)
            return nullptr;
    }
    const QString text = label.text();
    const Qt::TextFormat format = label.textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    const bool wrap = label.wordWrap();
    const Qt::Alignment alignment = label.alignment();
    if (document != m_document || rich != m_rich || wrap != m_wrap || alignment != m_alignment || text != m_text
        || label.font() != m_font || document->isEmpty()) {
        // Filled and set up as the label fills its own, laid out once all is set.
        document->setDefaultFont(label.font());
        if (rich)
            document->setHtml(text);
        else
            document->setPlainText(text);
        QTextOption option = document->defaultTextOption();
        option.setAlignment(alignment);
        option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
        document->setDefaultTextOption(option);
        QTextFrameFormat frame = document->rootFrame()->frameFormat();
        frame.setMargin(0);
        document->rootFrame()->setFrameFormat(frame);
        m_document = document;
        m_text = text;
        m_rich = rich;
        m_wrap = wrap;
        m_alignment = alignment;
        m_font = label.font();
        document->setTextWidth(width);
    } else if (document->textWidth() != width) {
        document->setTextWidth(width);
    }
    return document;
}

int LabelDocument::heightForWidth(const QLabel& label, int width)
{
    if (label.minimumWidth() > 0)
        width = std::max(width, label.minimumWidth());
    const QMargins margins = label.contentsMargins();
    const int extra = 2 * label.margin();
    const int textWidth = label.wordWrap() ? std::max(width - extra - margins.left() - margins.right(), 0) : -1;
    QTextDocument* document = at(label, textWidth);
    if (!document)
        return label.QLabel::heightForWidth(width);
    const int height = qCeil(document->size().height()) + extra + margins.top() + margins.bottom();
    return std::max(height, label.minimumHeight());
}

bool LabelDocument::paint(QLabel& label, QPainter& painter)
{
    const int margin = label.margin();
    const QRect content = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    QTextDocument* document = at(label, content.width());
    if (!document)
        return false;
    const qreal used = document->documentLayout()->documentSize().height();
    qreal offset = 0;
    if (label.alignment() & Qt::AlignVCenter)
        offset = std::max((content.height() - used) / 2, qreal(0));
    else if (label.alignment() & Qt::AlignBottom)
        offset = std::max(content.height() - used, qreal(0));
    const QRectF area = QRectF(content.x(), offset + content.y(), content.width(), content.height()).toAlignedRect();

    QStyleOption option;
    option.initFrom(&label);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (label.foregroundRole() != QPalette::Text && label.isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(label.foregroundRole()));
    painter.save();
    painter.translate(area.topLeft());
    painter.setClipRect(area.translated(-area.x(), -area.y()));
    document->documentLayout()->draw(&painter, context);
    painter.restore();
    return true;
}

} // namespace cw
