#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>

namespace cw {

// Inline Markdown of outside text (answers, documents) turned into the small, safe subset of
// rich text a label can show: emphasis, strong emphasis, strikethrough, code spans and links.
// Everything else, raw HTML included, stays literal text; images show only their description.
namespace MarkdownRender {

// Rich text for a QLabel. Every character of the input is escaped; only the markup built
// here reaches the label. Links keep their target only when `isOpenable` holds for it.
QString toHtml(const QString& markdown);

// Only web addresses open: http and https with a host. Never file:, desktop entries,
// custom schemes or relative paths.
bool isOpenable(const QUrl& url);

} // namespace MarkdownRender

// The one view of outside text (answers, history, notes, sources): a selectable, word-wrapped
// label showing sanitised inline Markdown. Links open on click only (never on focus or
// keyboard activation of an unsafe target), only for http/https, and show their full address
// while the pointer is over them.
class MarkdownView : public QLabel {
    Q_OBJECT

public:
    explicit MarkdownView(QWidget* parent = nullptr);
    explicit MarkdownView(const QString& markdown, QWidget* parent = nullptr);

    void setMarkdown(const QString& markdown);
    const QString& markdown() const { return m_markdown; }
    // Links in this colour instead of the palette's default link colour.
    void setLinkColour(const QColor& colour);

    // Where an accepted link goes; by default the desktop's browser. Tests replace it.
    using Opener = std::function<void(const QUrl&)>;
    void setOpener(Opener opener) { m_opener = std::move(opener); }

    // Opens `target` when it is an openable address; returns whether it did.
    bool activate(const QString& target);

Q_SIGNALS:
    void linkOpened(const QUrl& url);

private:
    QString m_markdown;
    QColor m_linkColour;
    Opener m_opener;
};

} // namespace cw
