#pragma once

#include "core/AppLanguage.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace cw {

// A streamed answer shown in a box of fixed height, cut into pages that fit it, turned with
// Previous and Next. Pages are recomputed whenever the text or the size changes; the page the
// user is on keeps its index, and an index past the end shows the last page.
class OnboardingResponsePager : public QWidget {
    Q_OBJECT

public:
    OnboardingResponsePager(const QString& text, AppLanguage language, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setLanguage(AppLanguage language);

    QString text() const { return m_text; }
    const QStringList& pages() const { return m_pages; }
    // The page shown: the stored page, or the last one when the text shrank below it.
    int currentPage() const;
    QString currentText() const;
    // What the user selected of the page shown (its text can be selected and copied).
    QString selectedText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void repage();
    void updateControls();

    class PageText;

    QString m_text;
    AppLanguage m_language;
    int m_page = 0;
    QStringList m_pages{QString()};
    PageText* m_pageText = nullptr;
    QWidget* m_controls = nullptr;
    QPushButton* m_previous = nullptr;
    QLabel* m_position = nullptr;
    QPushButton* m_next = nullptr;
};

} // namespace cw
