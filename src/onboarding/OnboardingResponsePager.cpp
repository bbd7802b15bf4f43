#include "OnboardingResponsePager.h"

#include "OnboardingAnswerText.h"
#include "OnboardingTextPages.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/MarkdownView.h"
#include "ui/Theme.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

namespace Pages = OnboardingTextPages;

// Draws one page with exactly the layout the pages were measured with, and lets the user
// select and copy its text: drag or double-click with the mouse, the standard Copy and
// Select All keys, or the context menu. A web link opens on a click, its address shown while
// the pointer is over it.
class OnboardingResponsePager::PageText : public QWidget {
public:
    explicit PageText(OnboardingResponsePager* pager) : QWidget(pager), m_pager(pager)
    {
        setObjectName(QStringLiteral("onboarding-practice-page"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::IBeamCursor);
        setFocusPolicy(Qt::ClickFocus);
        setMouseTracking(true);
    }
    void setText(const QString& text, const Pages::Formats& formats)
    {
        if (text == m_text && formats == m_formats)
            return;
        // A page that grows while the answer streams keeps its selection; another page starts
        // without one.
        if (!text.startsWith(m_text))
            m_anchor = m_cursor = 0;
        m_text = text;
        m_formats = formats;
        setAccessibleName(text);
        update();
    }
    const Pages::Formats& formats() const { return m_formats; }
    QString selectedText() const { return m_text.mid(selectionStart(), selectionEnd() - selectionStart()); }
    void selectAll()
    {
        m_anchor = 0;
        m_cursor = int(m_text.size());
        publishSelection();
        update();
    }
    void copy() const
    {
        if (const QString text = selectedText(); !text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Theme::textPrimary(false));
        Pages::draw(painter, m_text, QRectF(origin(), QSizeF(textWidth(), height())), selectionStart(), selectionEnd(),
                    &palette(), m_formats);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        m_anchor = m_cursor = positionAt(event->position());
        m_dragging = true;
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging) {
            const QString link = linkAt(event->position());
            if (link != m_hoveredLink) {
                m_hoveredLink = link;
                setCursor(link.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
                setToolTip(link);
                if (link.isEmpty())
                    QToolTip::hideText();
                else
                    QToolTip::showText(event->globalPosition().toPoint(), link, this);
            }
            return QWidget::mouseMoveEvent(event);
        }
        m_cursor = positionAt(event->position());
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !m_dragging)
            return QWidget::mouseReleaseEvent(event);
        m_dragging = false;
        m_cursor = positionAt(event->position());
        // A click, not a drag, on a link opens it; only web addresses ever open.
        if (m_anchor == m_cursor) {
            const QUrl url(linkAt(event->position()));
            if (MarkdownRender::isOpenable(url) && m_pager->m_openLink)
                m_pager->m_openLink(url);
        }
        publishSelection();
        update();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseDoubleClickEvent(event);
        // The word under the pointer.
        const int at = positionAt(event->position());
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, m_text);
        words.setPosition(at);
        const qsizetype start = words.isAtBoundary() ? at : words.toPreviousBoundary();
        words.setPosition(at);
        const qsizetype end = words.toNextBoundary();
        m_anchor = int(qMax<qsizetype>(start, 0));
        m_cursor = end < 0 ? int(m_text.size()) : int(end);
        m_dragging = false;
        publishSelection();
        update();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy))
            copy();
        else if (event->matches(QKeySequence::SelectAll))
            selectAll();
        else
            QWidget::keyPressEvent(event);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        const AppLanguage language = m_pager->m_language;
        QMenu menu(this);
        QAction* copyAction = menu.addAction(L10n::text(QStringLiteral("Copy"), language), [this] { copy(); });
        copyAction->setEnabled(!selectedText().isEmpty());
        menu.addAction(L10n::text(QStringLiteral("Select All"), language), [this] { selectAll(); });
        menu.exec(event->globalPos());
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        m_dragging = false;
    }

private:
    qreal textWidth() const { return qMax(width() - Pages::inset, Pages::minimumWidth); }
    QPointF origin() const { return {Pages::inset / 2, Pages::inset / 2}; }
    int positionAt(QPointF point) const { return Pages::positionAt(m_text, textWidth(), point - origin(), m_formats); }
    QString linkAt(QPointF point) const
    {
        return OnboardingAnswerText::linkAt(m_formats, Pages::characterAt(m_text, textWidth(), point - origin(), m_formats));
    }
    int selectionStart() const { return qMin(m_anchor, m_cursor); }
    int selectionEnd() const { return qMax(m_anchor, m_cursor); }
    // On X11 a selection is also what a middle click pastes.
    void publishSelection() const
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (const QString text = selectedText(); !text.isEmpty() && clipboard->supportsSelection())
            clipboard->setText(text, QClipboard::Selection);
    }

    OnboardingResponsePager* m_pager;
    QString m_text;
    Pages::Formats m_formats;
    QString m_hoveredLink;
    int m_anchor = 0;
    int m_cursor = 0;
    bool m_dragging = false;
};

OnboardingResponsePager::OnboardingResponsePager(const QString& text, AppLanguage language, QWidget* parent)
    : QWidget(parent), m_text(text), m_language(language)
    , m_openLink([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pageText = new PageText(this);
    column->addWidget(m_pageText, 1);

    m_controls = new QWidget(this);
    m_controls->setFixedHeight(int(Pages::controlsHeight));
    QSizePolicy keepPlace = m_controls->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_controls->setSizePolicy(keepPlace);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    m_previous = new QPushButton(m_controls);
    m_previous->setObjectName(QStringLiteral("onboarding-practice-previous"));
    connect(m_previous, &QPushButton::clicked, this, [this] {
        m_page = qMax(currentPage() - 1, 0);
        updateControls();
    });
    row->addWidget(m_previous);
    m_position = new QLabel(m_controls);
    m_position->setObjectName(QStringLiteral("onboarding-practice-position"));
    m_position->setFont(Fonts::digits(11, QFont::Normal));
    AppStyle::setTextColour(m_position, Theme::textSecondary(false));
    row->addWidget(m_position);
    m_next = new QPushButton(m_controls);
    m_next->setObjectName(QStringLiteral("onboarding-practice-next"));
    connect(m_next, &QPushButton::clicked, this, [this] {
        m_page = qMin(currentPage() + 1, int(m_pages.size()) - 1);
        updateControls();
    });
    row->addWidget(m_next);
    row->addStretch(1);
    column->addWidget(m_controls);
    setLanguage(language);
}

void OnboardingResponsePager::setText(const QString& text)
{
    if (text == m_text)
        return;
    // An emptied text starts the next answer on its first page.
    if (text.isEmpty())
        m_page = 0;
    m_text = text;
    render();
}

void OnboardingResponsePager::setLanguage(AppLanguage language)
{
    m_language = language;
    m_previous->setText(ServiceGuide::text(QStringLiteral("Previous"), QStringLiteral("上一页"), language));
    m_next->setText(ServiceGuide::text(QStringLiteral("Next"), QStringLiteral("下一页"), language));
    // The label over supporting sections is in the interface language too.
    render();
}

void OnboardingResponsePager::render()
{
    OnboardingAnswerText::Rendered shown = OnboardingAnswerText::render(m_text, m_language);
    m_shown = std::move(shown.text);
    m_formats = std::move(shown.formats);
    repage();
}

OnboardingTextPages::Formats OnboardingResponsePager::currentFormats() const { return m_pageText->formats(); }

int OnboardingResponsePager::currentPage() const { return qMin(m_page, int(m_pages.size()) - 1); }

QString OnboardingResponsePager::currentText() const { return m_pages.value(currentPage()); }

QString OnboardingResponsePager::selectedText() const { return m_pageText->selectedText(); }

void OnboardingResponsePager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    repage();
}

void OnboardingResponsePager::repage()
{
    m_pages = Pages::split(m_shown, QSizeF(width(), height() - Pages::controlsHeight), m_formats);
    m_pageStarts.clear();
    qsizetype start = 0;
    for (const QString& page : std::as_const(m_pages)) {
        m_pageStarts.append(start);
        start += page.size();
    }
    updateControls();
}

void OnboardingResponsePager::updateControls()
{
    const int current = currentPage();
    const int count = int(m_pages.size());
    const QString page = m_pages.value(current);
    m_pageText->setText(page, Pages::slice(m_formats, m_pageStarts.value(current), page.size()));
    m_previous->setEnabled(current > 0);
    m_next->setEnabled(current + 1 < count);
    m_position->setText(QStringLiteral("%1 / %2").arg(current + 1).arg(count));
    // One page needs no controls; the row keeps its place so the text does not jump.
    m_controls->setVisible(count > 1);
}

} // namespace cw
