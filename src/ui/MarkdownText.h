#pragma once

#include <QLabel>
#include <QString>
#include <QUrl>

#include <functional>

namespace cw {

// Outside text (answers, notes) shown as Markdown without trusting it: raw HTML stays
// literal text, images are dropped (nothing is loaded from files or the network), and a
// link opens only on click and only for http and https; hovering shows its address.
// Selectable, wrapping, sized to its text.
class MarkdownText : public QLabel {
    Q_OBJECT

public:
    explicit MarkdownText(const QString& markdown = {}, QWidget* parent = nullptr);

    void setMarkdown(const QString& markdown);
    QString markdown() const { return m_markdown; }

    // The rendered form handed to the label: Markdown without HTML, images removed.
    static QString sanitizedHtml(const QString& markdown);
    // Only web addresses are opened.
    static bool opens(const QUrl& url);
    // What opening a link does (the desktop's browser); tests put a recorder here.
    static std::function<void(const QUrl&)>& urlOpener();

Q_SIGNALS:
    void linkOpened(const QUrl& url);

private:
    void activate(const QString& link);

    QString m_markdown;
};

} // namespace cw
