/*
 * Shows untrusted Markdown in a rich-text label. The constructor sets up mouse-only selection and
 * link interaction and wires hover and click; setMarkdown then keeps the source and hands the
 * label the HTML from sanitizedHtml. A clicked link goes through activate, which checks it with
 * opens, emits linkOpened and then calls the opener from urlOpener. That opener is one static
 * function shared by every instance, so replacing it changes all of them.
 */
#include "ui/MarkdownText.h"

#include <QDesktopServices>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolTip>

namespace cw {

MarkdownText::MarkdownText(const QString& markdown, QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    // Links are not handed to the desktop directly; every click goes through activate so that
    // opens can filter it.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    connect(this, &QLabel::linkActivated, this, &MarkdownText::activate);
    connect(this, &QLabel::linkHovered, this, [this](const QString& link) {
        setToolTip(link);
        if (!link.isEmpty())
            QToolTip::showText(QCursor::pos(), link, this);
    });
    setMarkdown(markdown);
}

void MarkdownText::setMarkdown(const QString& markdown)
{
    m_markdown = markdown;
    setText(sanitizedHtml(markdown));
}

QString MarkdownText::sanitizedHtml(const QString& markdown)
{
    QTextDocument document;
    // MarkdownNoHTML keeps raw HTML in the input as literal text instead of markup.
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(int(QTextDocument::MarkdownDialectGitHub) | int(QTextDocument::MarkdownNoHTML)));
    // Images become nothing: their source could name any file or address.
    QList<QPair<int, int>> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                images.append({fragment.position(), fragment.length()});
        }
    }
    // Images are removed from the last one back, so the positions recorded for earlier images stay
    // valid; deleting the first one would shift every later one.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    return document.toHtml();
}

bool MarkdownText::opens(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Both a valid URL and a host are required, so relative paths and "http:foo" fail; the scheme
    // comparison ignores case.
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void MarkdownText::activate(const QString& link)
{
    const QUrl url(link);
    if (!opens(url))
        return;
    Q_EMIT linkOpened(url);
    urlOpener()(url);
}

std::function<void(const QUrl&)>& MarkdownText::urlOpener()
{
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace cw
