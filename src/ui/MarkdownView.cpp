#include "ui/MarkdownView.h"

#include <QDesktopServices>
#include <QToolTip>
#include <QCursor>

namespace cw {

namespace MarkdownRender {

bool isOpenable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

// Finds the closing `marker` from `from` on; the span must not be empty.
qsizetype closing(const QString& text, qsizetype from, QStringView marker)
{
    const qsizetype end = text.indexOf(marker, from);
    return end > from ? end : -1;
}

QString render(const QString& text, int depth);

// One character as rich text, as QString::toHtmlEscaped writes it, without a string of its
// own for each: a streamed answer is rendered whole for every piece.
void appendEscaped(QString& out, QChar c)
{
    switch (c.unicode()) {
    case u'<':
        out += u"&lt;";
        break;
    case u'>':
        out += u"&gt;";
        break;
    case u'&':
        out += u"&amp;";
        break;
    case u'"':
        out += u"&quot;";
        break;
    default:
        out += c;
    }
}

// "[label](target)" starting at `at` (the '['); on success writes the rendered link and
// returns the index after ')'.
qsizetype link(const QString& text, qsizetype at, int depth, QString& out)
{
    const qsizetype labelEnd = text.indexOf(QLatin1Char(']'), at + 1);
    if (labelEnd < 0 || labelEnd + 1 >= text.size() || text.at(labelEnd + 1) != QLatin1Char('('))
        return -1;
    const qsizetype targetEnd = text.indexOf(QLatin1Char(')'), labelEnd + 2);
    if (targetEnd < 0)
        return -1;
    const QString label = text.mid(at + 1, labelEnd - at - 1);
    const QString target = text.mid(labelEnd + 2, targetEnd - labelEnd - 2).trimmed();
    const QUrl url(target);
    const QString shown = render(label.isEmpty() ? target : label, depth + 1);
    if (isOpenable(url))
        out += QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown);
    else
        out += shown; // an address that must not open stays its plain label
    return targetEnd + 1;
}

QString render(const QString& text, int depth)
{
    QString out;
    out.reserve(text.size() + text.size() / 4);
    if (depth > 8) // deeply nested markers in hostile text: the rest is literal
        return text.toHtmlEscaped();
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size() && QStringLiteral("\\`*_~[]()!#").contains(text.at(i + 1))) {
            appendEscaped(out, text.at(i + 1));
            i += 2;
            continue;
        }
        if (c == QLatin1Char('`')) {
            const qsizetype end = closing(text, i + 1, u"`");
            if (end > 0) {
                out += QStringLiteral("<code>") + text.mid(i + 1, end - i - 1).toHtmlEscaped() + QStringLiteral("</code>");
                i = end + 1;
                continue;
            }
        }
        if (c == QLatin1Char('!') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('[')) {
            // An image: its description only; nothing is fetched or shown.
            QString ignored;
            const qsizetype after = link(text, i + 1, depth, ignored);
            if (after > 0) {
                const qsizetype labelEnd = text.indexOf(QLatin1Char(']'), i + 2);
                out += text.mid(i + 2, labelEnd - i - 2).toHtmlEscaped();
                i = after;
                continue;
            }
        }
        if (c == QLatin1Char('[')) {
            const qsizetype after = link(text, i, depth, out);
            if (after > 0) {
                i = after;
                continue;
            }
        }
        struct Span { QStringView marker; const char* tag; };
        static const Span spans[] = {{u"**", "b"}, {u"__", "b"}, {u"~~", "s"}, {u"*", "i"}, {u"_", "i"}};
        bool matched = false;
        const bool marker = c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~');
        for (const Span& span : spans) {
            if (!marker)
                break;
            if (!QStringView(text).mid(i).startsWith(span.marker))
                continue;
            const qsizetype start = i + span.marker.size();
            // Intraword underscores (snake_case) are not emphasis.
            if (span.marker.front() == u'_' && i > 0 && text.at(i - 1).isLetterOrNumber())
                continue;
            if (start >= text.size() || text.at(start).isSpace())
                continue;
            const qsizetype end = closing(text, start, span.marker);
            if (end < 0)
                continue;
            const QString tag = QString::fromLatin1(span.tag);
            out += QStringLiteral("<%1>").arg(tag) + render(text.mid(start, end - start), depth + 1)
                 + QStringLiteral("</%1>").arg(tag);
            i = end + span.marker.size();
            matched = true;
            break;
        }
        if (matched)
            continue;
        if (c == QLatin1Char('\n'))
            out += u"<br>";
        else
            appendEscaped(out, c);
        ++i;
    }
    return out;
}

} // namespace

QString toHtml(const QString& markdown)
{
    return render(markdown, 0);
}

} // namespace MarkdownRender

MarkdownView::MarkdownView(QWidget* parent)
    : QLabel(parent)
    , m_opener([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setOpenExternalLinks(false);
    // Mouse only: selecting text and clicking a link, no keyboard link activation.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(this, &QLabel::linkActivated, this, [this](const QString& target) { activate(target); });
    connect(this, &QLabel::linkHovered, this, [this](const QString& target) {
        if (target.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), target, this);
        setToolTip(target);
    });
}

MarkdownView::MarkdownView(const QString& markdown, QWidget* parent) : MarkdownView(parent)
{
    setMarkdown(markdown);
}

void MarkdownView::setMarkdown(const QString& markdown)
{
    if (markdown == m_markdown && !text().isEmpty())
        return;
    m_markdown = markdown;
    QString html = MarkdownRender::toHtml(markdown);
    // Rich text colours links from the application palette when it is parsed; a colour of our
    // own goes on the anchors themselves. Every "<a " comes from toHtml (input is escaped).
    if (m_linkColour.isValid())
        html.replace(QStringLiteral("<a href="),
                     QStringLiteral("<a style=\"color: %1\" href=").arg(m_linkColour.name(QColor::HexRgb)));
    setText(html);
}

void MarkdownView::setLinkColour(const QColor& colour)
{
    m_linkColour = colour;
    const QString markdown = m_markdown;
    m_markdown.clear();
    setText({});
    setMarkdown(markdown);
}

bool MarkdownView::activate(const QString& target)
{
    const QUrl url(target);
    if (!MarkdownRender::isOpenable(url))
        return false;
    Q_EMIT linkOpened(url);
    if (m_opener)
        m_opener(url);
    return true;
}

} // namespace cw
