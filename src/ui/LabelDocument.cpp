#include "ui/LabelDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QtMath>

#include <optional>

namespace cw {

// Named, not anonymous: the library is built as unity sources, where short names would meet.
namespace labeltext {

using Line = LabelDocument::Line;

// Of a long last line, the layout lines kept open to the next text: appending can still move
// the last one's words. The others are broken off into a block of their own once there are
// this many more of them, so a new text lays out no more than these few lines again.
constexpr int openLines = 2;
constexpr int breakOffAfter = 4;

// Markup that stays within a line: character formats and links. A line holding only these
// (and the tags still open from the line before) shows the same as a block of its own.
bool isInline(QStringView name)
{
    static constexpr QLatin1StringView names[] = {
        QLatin1StringView("a"),    QLatin1StringView("b"),     QLatin1StringView("big"),  QLatin1StringView("code"),
        QLatin1StringView("em"),   QLatin1StringView("font"),  QLatin1StringView("i"),    QLatin1StringView("s"),
        QLatin1StringView("small"), QLatin1StringView("span"), QLatin1StringView("strong"), QLatin1StringView("sub"),
        QLatin1StringView("sup"),  QLatin1StringView("tt"),    QLatin1StringView("u"),
    };
    for (QLatin1StringView known : names)
        if (name.compare(known, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The '>' that ends the tag opening at `at`, past any quoted attribute value; -1 when none.
qsizetype tagEnd(QStringView html, qsizetype at)
{
    QChar quote;
    for (qsizetype i = at + 1; i < html.size(); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i;
        }
    }
    return -1;
}

struct Tag {
    QStringView name;
    bool closing = false;
    bool empty = false; // written as <name/>
};

Tag readTag(QStringView written)
{
    QStringView inner = written.mid(1, written.size() - 2).trimmed();
    Tag tag;
    if (inner.startsWith(u'/')) {
        tag.closing = true;
        inner = inner.mid(1).trimmed();
    }
    if (inner.endsWith(u'/')) {
        tag.empty = true;
        inner.chop(1);
    }
    qsizetype end = 0;
    while (end < inner.size() && inner[end].isLetterOrNumber())
        ++end;
    tag.name = inner.left(end);
    return tag;
}

// The tags in force after `html`, as written, given those open before it; none when it
// closes what is not open.
std::optional<QStringList> openAfter(QStringList open, QStringView html)
{
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i)) {
        const qsizetype end = tagEnd(html, i);
        if (end < 0)
            return std::nullopt;
        const QStringView written = html.mid(i, end + 1 - i);
        const Tag tag = readTag(written);
        if (tag.closing) {
            if (open.isEmpty() || readTag(open.constLast()).name.compare(tag.name, Qt::CaseInsensitive) != 0)
                return std::nullopt;
            open.removeLast();
        } else if (!tag.empty) {
            open.append(written.toString());
        }
        i = end + 1;
    }
    return open;
}

// Rich text of inline markup only, cut at each <br> into lines that each stand alone: the
// line's own source and the tags open where it begins. None when the text holds any other
// markup (paragraphs, lists, tables, style sheets) or its tags do not nest: such text is set
// whole.
std::optional<QList<Line>> inlineLines(const QString& html)
{
    QList<Line> lines;
    QStringList open;
    Line line;
    qsizetype start = 0;
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i)) {
        const qsizetype end = tagEnd(html, i);
        if (end < 0)
            return std::nullopt;
        const QStringView written = QStringView(html).mid(i, end + 1 - i);
        const Tag tag = readTag(written);
        if (!tag.closing && tag.name.compare(u"br", Qt::CaseInsensitive) == 0) {
            line.body = html.mid(start, i - start);
            lines.append(line);
            line = Line();
            line.context = open.join(QString());
            start = end + 1;
        } else if (!isInline(tag.name) || tag.empty) {
            return std::nullopt;
        } else if (tag.closing) {
            if (open.isEmpty() || readTag(open.constLast()).name.compare(tag.name, Qt::CaseInsensitive) != 0)
                return std::nullopt;
            open.removeLast();
        } else {
            open.append(written.toString());
        }
        i = end + 1;
    }
    line.body = html.mid(start);
    lines.append(line);
    return lines;
}

// Plain text cut where a text cursor starts a new block.
QList<Line> plainLines(const QString& text)
{
    QList<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0) || c == QChar(0xfdd1)) {
            Line line;
            line.body = text.mid(start, i - start);
            lines.append(line);
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    Line last;
    last.body = text.mid(start);
    lines.append(last);
    return lines;
}

// Where the open part of `source` (rich text, its open tags given) turns into its first
// word: up to the first white space after some text; -1 when it has no text before that.
qsizetype firstWordEnd(QStringView source)
{
    bool text = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'<') {
            const qsizetype end = tagEnd(source, i);
            if (end < 0)
                return -1;
            i = end;
        } else if (isHtmlSpace(c)) {
            if (text)
                return i;
        } else {
            text = true;
        }
    }
    return text ? source.size() : -1;
}

// Whether the line's layout can be cut at any of its line starts and show the same: no
// right-to-left text (its direction is found per block), no script whose shaping or line
// breaking looks across a line start, no soft hyphen (drawn only where a line breaks at it).
bool cutsCleanly(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const bool clean = (c < 0x0590 && c != 0x00ad) || (c >= 0x2000 && c < 0x2070 && !(c >= 0x200e && c <= 0x200f)
                                                          && !(c >= 0x202a && c <= 0x202e) && !(c >= 0x2066))
                           || (c >= 0x2070 && c < 0x2e80 && !(c >= 0x2d30 && c < 0x2d80)) || (c >= 0x2e80 && c < 0xd7b0)
                           || (c >= 0xf900 && c < 0xfb00) || (c >= 0xfe30 && c < 0xfe50) || (c >= 0xff00 && c < 0xfff0)
                           || (c >= 0x1f000 && c < 0x20000) || (c >= 0x20000 && c < 0x40000);
        if (!clean)
            return false;
    }
    return true;
}

// Where the text laid out as the first `count` characters of the open block of `line` ends
// in its source, and the tags open there: past the white space the layout collapsed, before
// the next character shown. None where the source cannot be followed that far.
std::optional<LabelDocument::Cut> placeOf(const Line& line, int count, bool rich)
{
    const QStringView body(line.body);
    if (!rich) {
        const qsizetype at = line.open() + count;
        if (at >= body.size())
            return std::nullopt;
        return LabelDocument::Cut{at, {}};
    }
    std::optional<QStringList> open = openAfter({}, line.openContext());
    if (!open)
        return std::nullopt;
    bool space = true; // white space at the start of a block is dropped
    int shown = 0;
    qsizetype i = line.open();
    while (i < body.size()) {
        const QChar c = body[i];
        if (c == u'<') {
            const qsizetype end = tagEnd(body, i);
            if (end < 0)
                return std::nullopt;
            open = openAfter(*open, body.mid(i, end + 1 - i));
            if (!open)
                return std::nullopt;
            i = end + 1;
            continue;
        }
        if (isHtmlSpace(c)) {
            if (!space && shown < count)
                ++shown;
            space = true;
            ++i;
            continue;
        }
        if (shown == count)
            return LabelDocument::Cut{i, open->join(QString())};
        if (c == u'&') {
            const qsizetype end = body.indexOf(u';', i);
            if (end > i && end - i <= 10)
                i = end;
        }
        ++shown;
        space = false;
        ++i;
    }
    return std::nullopt;
}

void insert(QTextCursor& cursor, const QString& source, bool rich)
{
    if (rich)
        cursor.insertHtml(source);
    else
        cursor.insertText(source);
}

} // namespace labeltext

using namespace labeltext;

LabelDocument::LabelDocument() = default;
LabelDocument::~LabelDocument() = default;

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

void LabelDocument::clear()
{
    m_document.reset();
    m_lines.clear();
    m_text.clear();
    m_width.reset();
}

void LabelDocument::reset(const QLabel& label, bool rich, bool wrap, Qt::Alignment alignment)
{
    clear();
    // Set up as the label sets up its own; nothing is laid out before the width is known.
    m_document = std::make_unique<QTextDocument>();
    m_document->setUndoRedoEnabled(false);
    m_document->setPageSize(QSizeF(0, 0));
    m_document->setDefaultFont(label.font());
    QTextOption option = m_document->defaultTextOption();
    option.setAlignment(alignment);
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    m_document->setDefaultTextOption(option);
    QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
    frame.setMargin(0);
    m_document->rootFrame()->setFrameFormat(frame);
    m_whole = false;
    m_rich = rich;
    m_wrap = wrap;
    m_alignment = alignment;
    m_font = label.font();
}

void LabelDocument::setText(const QString& text)
{
    m_text = text;
    std::optional<QList<Line>> lines = m_rich ? inlineLines(text) : std::optional(plainLines(text));
    if (!lines) {
        // More than inline markup: set whole, as the label sets its own.
        m_lines.clear();
        m_whole = true;
        m_document->setHtml(text);
        QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
        frame.setMargin(0);
        m_document->rootFrame()->setFrameFormat(frame);
        return;
    }
    if (m_whole) {
        // The document of a text set whole holds frames and formats of its own.
        m_document->clear();
        QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
        frame.setMargin(0);
        m_document->rootFrame()->setFrameFormat(frame);
        m_whole = false;
    }

    // The first line that differs; the lines above it keep their blocks and their layout.
    qsizetype first = 0;
    int block = 0;
    while (first < m_lines.size() && first < lines->size() && m_lines.at(first).context == lines->at(first).context
           && m_lines.at(first).body == lines->at(first).body)
        block += m_lines.at(first++).blocks();
    if (first == m_lines.size() && first == lines->size())
        return;
    // A line that grew at its end keeps the blocks cut off it whose source stands, up to a cut
    // where the word after it still begins the same way (a longer word still does not fit).
    qsizetype kept = 0;
    if (first < m_lines.size() && first < lines->size() && m_lines.at(first).context == lines->at(first).context) {
        const Line& was = m_lines.at(first);
        const QStringView now(lines->at(first).body);
        for (qsizetype cut = was.cuts.size(); cut > 0 && !kept; --cut) {
            const qsizetype at = was.cuts.at(cut - 1).at;
            const QStringView after = QStringView(was.body).mid(at);
            const qsizetype word = firstWordEnd(after);
            if (word > 0 && now.startsWith(QStringView(was.body).left(at)) && now.mid(at).startsWith(after.left(word)))
                kept = cut;
        }
        (*lines)[first].cuts = was.cuts.first(kept);
        block += int(kept);
    }

    QTextCursor cursor(m_document.get());
    cursor.beginEditBlock();
    // What follows the kept blocks goes, with the line break before it. A new block takes the
    // format of the text before it, as a line break does.
    const bool emptied = block == 0;
    if (first < m_lines.size() || m_lines.isEmpty()) {
        const QTextBlock from = m_document->findBlockByNumber(block);
        cursor.setPosition(emptied ? 0 : from.position() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        if (emptied) {
            cursor.setBlockFormat(QTextBlockFormat());
            cursor.setBlockCharFormat(QTextCharFormat());
            cursor.setCharFormat(QTextCharFormat());
        }
    } else {
        cursor.movePosition(QTextCursor::End);
    }
    for (qsizetype i = first; i < lines->size(); ++i) {
        const Line& line = lines->at(i);
        if (!(emptied && i == first))
            cursor.insertBlock();
        insert(cursor, line.openContext() + line.body.mid(line.open()), m_rich);
    }
    cursor.endEditBlock();
    for (qsizetype i = 0; i < first; ++i)
        (*lines)[i] = m_lines.at(i);
    m_lines = std::move(*lines);
}

void LabelDocument::join()
{
    QTextCursor cursor(m_document.get());
    cursor.beginEditBlock();
    int block = 0;
    for (Line& line : m_lines) {
        for (; !line.cuts.isEmpty(); line.cuts.removeLast()) {
            cursor.setPosition(m_document->findBlockByNumber(block + 1).position());
            cursor.deletePreviousChar();
        }
        ++block;
    }
    cursor.endEditBlock();
}

void LabelDocument::breakOff()
{
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    if (m_whole || !m_wrap || m_lines.isEmpty() || !(horizontal == Qt::AlignLeft || horizontal == Qt::AlignLeading))
        return;
    Line& line = m_lines.last();
    const QTextBlock block = m_document->lastBlock();
    const QTextLayout* layout = block.layout();
    const int lines = layout ? layout->lineCount() : 0;
    if (lines < breakOffAfter + openLines)
        return;
    const QString text = block.text();
    if (!cutsCleanly(text))
        return;
    // The latest line start, short of the open lines, where the block can be cut.
    for (int at = lines - openLines; at > 0; --at) {
        const int count = layout->lineAt(at).textStart();
        // The white space a line ends on is drawn where a block ends, not where the line
        // wraps: underlined or struck through (a link, a deletion), it would show.
        bool drawn = false;
        for (int i = count - 1; i >= 0 && text.at(i).isSpace() && !drawn; --i) {
            QTextCursor before(block);
            before.setPosition(block.position() + i + 1);
            const QTextCharFormat format = before.charFormat();
            drawn = format.underlineStyle() != QTextCharFormat::NoUnderline || format.fontUnderline()
                    || format.fontOverline() || format.fontStrikeOut() || format.hasProperty(QTextFormat::BackgroundBrush);
        }
        if (drawn)
            continue;
        const std::optional<Cut> place = placeOf(line, count, m_rich);
        if (!place)
            continue;
        // What later texts will set from the source after the cut must be what the block shows.
        if (m_rich) {
            QTextDocument rest;
            QTextCursor(&rest).insertHtml(place->context + line.body.mid(place->at));
            if (rest.blockCount() != 1 || rest.firstBlock().text() != QStringView(text).mid(count))
                continue;
        } else if (QStringView(line.body).mid(place->at) != QStringView(text).mid(count)) {
            continue;
        }
        QTextCursor cursor(m_document.get());
        cursor.setPosition(block.position() + count);
        cursor.insertBlock();
        line.cuts.append(*place);
        return;
    }
}

QTextDocument* LabelDocument::at(const QLabel& label, int width)
{
    const QString text = label.text();
    const Qt::TextFormat format = label.textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    const bool wrap = label.wordWrap();
    const Qt::Alignment alignment = label.alignment();
    if (!m_document || rich != m_rich || wrap != m_wrap || alignment != m_alignment || label.font() != m_font)
        reset(label, rich, wrap, alignment);
    const bool widthChanges = m_width != width;
    // Laid out once, at the new width, after the text is in: nothing is laid out meanwhile.
    if (widthChanges && m_width)
        m_document->setPageSize(QSizeF(0, 0));
    if (text != m_text)
        setText(text);
    if (widthChanges) {
        // Lines broken off at the old width would stay broken there.
        join();
        m_document->setTextWidth(width);
        m_width = width;
    }
    breakOff();
    return m_document.get();
}

int LabelDocument::heightForWidth(const QLabel& label, int width)
{
    if (label.minimumWidth() > 0)
        width = std::max(width, label.minimumWidth());
    const QMargins margins = label.contentsMargins();
    const int extra = 2 * label.margin();
    // Unwrapped text is as high at any width: measured where it was last laid out.
    const int textWidth = label.wordWrap() ? std::max(width - extra - margins.left() - margins.right(), 0)
                                           : m_width.value_or(-1);
    QTextDocument* document = at(label, textWidth);
    const int height = qCeil(document->size().height()) + extra + margins.top() + margins.bottom();
    return std::max(height, label.minimumHeight());
}

bool LabelDocument::paint(QLabel& label, QPainter& painter, const QRect& exposed)
{
    if (label.text().isEmpty())
        return false;
    const int margin = label.margin();
    const QRect content = label.contentsRect().adjusted(margin, margin, -margin, -margin);
    QTextDocument* document = at(label, content.width());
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
    const QRectF shown = area.translated(-area.x(), -area.y());
    // Only the blocks and lines in the exposed part are drawn (a streamed answer repaints
    // while most of it is scrolled away).
    context.clip = exposed.isEmpty() ? shown : QRectF(exposed).translated(-area.topLeft()).intersected(shown);
    painter.save();
    painter.translate(area.topLeft());
    painter.setClipRect(shown);
    document->documentLayout()->draw(&painter, context);
    painter.restore();
    return true;
}

} // namespace cw
