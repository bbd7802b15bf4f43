#pragma once

#include "OnboardingTextPages.h"

#include "core/AppLanguage.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace cw {

// A streamed answer shown in a box of fixed height, cut into pages that fit it, turned with
// Previous and Next. The answer is shown as the floating window shows answers (sections
// without their headings, inline Markdown styled); the pages cut what is shown. Pages are
// recomputed whenever the text or the size changes; the page the user is on keeps its index,
// and an index past the end shows the last page.
class OnboardingResponsePager : public QWidget {
    Q_OBJECT

public:
    OnboardingResponsePager(const QString& text, AppLanguage language, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setLanguage(AppLanguage language);

    // The answer as it arrived, Markdown and all.
    QString text() const { return m_text; }
    // What is shown of it, page by page.
    const QStringList& pages() const { return m_pages; }
    // The styles of the page shown (offsets within currentText()).
    OnboardingTextPages::Formats currentFormats() const;
    // The page shown: the stored page, or the last one when the text shrank below it.
    int currentPage() const;
    QString currentText() const;
    // What the user selected of the page shown (its text can be selected and copied).
    QString selectedText() const;
    // Where a clicked web link goes; by default the desktop's browser. Tests replace it.
    void setLinkOpener(std::function<void(const QUrl&)> opener) { m_openLink = std::move(opener); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void repage();
    void updateControls();
    // Shows the page `by` pages on, and has a screen reader told it.
    void turn(int by);

    class PageText;

    QString m_text;
    AppLanguage m_language;
    QString m_shown;
    OnboardingTextPages::Formats m_formats;
    int m_page = 0;
    QStringList m_pages{QString()};
    QList<qsizetype> m_pageStarts{0};
    std::function<void(const QUrl&)> m_openLink;
    PageText* m_pageText = nullptr;
    QWidget* m_controls = nullptr;
    QPushButton* m_previous = nullptr;
    QLabel* m_position = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace cw
