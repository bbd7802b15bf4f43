/*
 * Shows a streamed answer cut into pages that fit above a row of page-turning controls. Text flows
 * from setText through render, which turns the raw answer into shown text plus style ranges in the
 * current language, then repage, which splits the shown text into pages and records where each
 * page starts, then updateControls, which hands the current page and its own slice of styles to
 * the inner PageText and updates the buttons and position label. A resize also repages. PageText
 * draws one page and handles selection, copying and link clicks, reaching back to the pager for
 * its language and link opener. The stored page index survives repaging and is clamped only when
 * read.
 */
#include "OnboardingResponsePager.h"

#include "OnboardingAnswerText.h"
#include "OnboardingTextPages.h"

#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "ui/AccessibleControls.h"
#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/MarkdownView.h"
#include "ui/TextMenu.h"
#include "ui/TextSelection.h"
#include "ui/Theme.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QMouseEvent>
#include <QPainter>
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
    // ClickFocus lets the page take keyboard focus only when clicked, which the Copy and Select
    // All keys need. Mouse tracking delivers moves with no button held, so hovering a link can
    // change the cursor and tooltip.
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
        // updateControls calls this on every repage, including each resize, so unchanged text and
        // styles return here and keep the selection without a repaint.
        if (text == m_text && formats == m_formats)
            return;
        // A page that grows while the answer streams keeps its selection; another page starts
        // without one.
        if (!text.startsWith(m_text))
            m_selection.clear();
        m_text = text;
        m_formats = formats;
        // The text is painted rather than held by a label, so the whole page is also set as the
        // widget's accessible name.
        AccessibleText::setName(this, text);
        update();
    }
    const Pages::Formats& formats() const { return m_formats; }
    // Takes the characters from the selection's start up to its end; with nothing selected this
    // gives an empty string.
    QString selectedText() const { return m_text.mid(m_selection.start(), m_selection.end() - m_selection.start()); }
    void selectAll()
    {
        // Selects from 0 to the page length, then offers the result just as a finished mouse
        // selection does.
        m_selection.set(0, int(m_text.size()));
        TextSelection::offer(selectedText());
        update();
    }
    void copy() const { TextSelection::copy(selectedText()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Theme::textPrimary(false));
        // The text is drawn in a rectangle offset by half the inset and textWidth() wide, the same
        // geometry positionAt and linkAt measure against, so hits line up with what is drawn; the
        // selection bounds are passed so they are highlighted.
        Pages::draw(painter, m_text, QRectF(origin(), QSizeF(textWidth(), height())), m_selection.start(),
                    m_selection.end(), &palette(), m_formats);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        // Passes whether Shift is held. The link under the press is remembered for the release,
        // and m_dragging makes later moves extend the selection instead of checking for hover.
        m_selection.press(positionAt(event->position()), event->modifiers() & Qt::ShiftModifier);
        m_pressedLink = linkAt(event->position());
        m_dragging = true;
        update();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // With no drag under way, moves only track links; the cursor and tooltip change only when
        // the link under the pointer changes, not on every move.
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
        m_selection.drag(m_text, positionAt(event->position()));
        update();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A release is handled only when this widget saw the left-button press that started the
        // drag.
        if (event->button() != Qt::LeftButton || !m_dragging)
            return QWidget::mouseReleaseEvent(event);
        m_dragging = false;
        // The selection is brought to the release point first; opensLink then gets both the link
        // pressed and the link released over. m_openLink is checked because setLinkOpener can
        // store an empty function.
        m_selection.drag(m_text, positionAt(event->position()));
        // Only web addresses ever open.
        if (const QUrl url(m_pressedLink); m_selection.opensLink(m_pressedLink, linkAt(event->position()))
                                           && MarkdownRender::isOpenable(url) && m_pager->m_openLink)
            m_pager->m_openLink(url);
        TextSelection::offer(selectedText());
        update();
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseDoubleClickEvent(event);
        // Selects the word at the pointer. The pressed link is cleared so the release that follows
        // a double-click never opens a link, and dragging continues from the word.
        m_selection.pressWord(m_text, positionAt(event->position()));
        m_pressedLink.clear();
        m_dragging = true;
        TextSelection::offer(selectedText());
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
        // The menu actions hold a QPointer, so if the page is destroyed while the menu is open
        // they do nothing instead of using a freed widget; the language is captured by value for
        // the menu's texts.
        const QPointer<PageText> self(this);
        TextMenu::popup(TextMenu::make(this, {.text = [language](const QString& text) { return L10n::text(text, language); },
                                              .canCopy = !m_selection.isEmpty(),
                                              .copy =
                                                  [self] {
                                                      if (self)
                                                          self->copy();
                                                  },
                                              .selectAll =
                                                  [self] {
                                                      if (self)
                                                          self->selectAll();
                                                  }}),
                        event->globalPos());
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        // Losing focus ends any drag, so a release that never arrives cannot leave later moves
        // extending the selection.
        QWidget::focusOutEvent(event);
        m_dragging = false;
    }

private:
    // The widget width less the inset, never below Pages::minimumWidth, so a very narrow pager
    // still lays text out at that minimum.
    qreal textWidth() const { return qMax(width() - Pages::inset, Pages::minimumWidth); }
    QPointF origin() const { return {Pages::inset / 2, Pages::inset / 2}; }
    // Points are shifted by origin() into the coordinates the page was drawn in before they are
    // measured.
    int positionAt(QPointF point) const { return Pages::positionAt(m_text, textWidth(), point - origin(), m_formats); }
    QString linkAt(QPointF point) const
    {
        return OnboardingAnswerText::linkAt(m_formats, Pages::characterAt(m_text, textWidth(), point - origin(), m_formats));
    }
    OnboardingResponsePager* m_pager;
    QString m_text;
    Pages::Formats m_formats;
    QString m_hoveredLink;
    QString m_pressedLink;
    TextSelection m_selection;
    bool m_dragging = false;
};

// The default link opener hands the address to QDesktopServices; setLinkOpener can replace it.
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
    // The row's fixed height is Pages::controlsHeight, the same amount repage takes off the height
    // when splitting, so pages fill exactly the space above the row.
    m_controls->setFixedHeight(int(Pages::controlsHeight));
    QSizePolicy keepPlace = m_controls->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_controls->setSizePolicy(keepPlace);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(0, 0, 0, 0);
    m_previous = new QPushButton(m_controls);
    m_previous->setObjectName(QStringLiteral("onboarding-practice-previous"));
    // Both buttons go through turn, which clamps, so a click at either end cannot leave the page
    // range.
    connect(m_previous, &QPushButton::clicked, this, [this] { turn(-1); });
    row->addWidget(m_previous);
    m_position = new QLabel(m_controls);
    m_position->setObjectName(QStringLiteral("onboarding-practice-position"));
    m_position->setFont(Fonts::digits(11, QFont::Normal));
    AppStyle::setTextColour(m_position, Theme::textSecondary(false));
    row->addWidget(m_position);
    m_next = new QPushButton(m_controls);
    m_next->setObjectName(QStringLiteral("onboarding-practice-next"));
    connect(m_next, &QPushButton::clicked, this, [this] { turn(1); });
    row->addWidget(m_next);
    row->addStretch(1);
    column->addWidget(m_controls);
    // setLanguage sets the button texts and calls render, which makes the first real paging; until
    // then m_pages holds only the single empty page set in the header.
    setLanguage(language);
}

void OnboardingResponsePager::setText(const QString& text)
{
    // Identical text returns early, skipping a full render and repage.
    if (text == m_text)
        return;
    // An emptied text starts the next answer on its first page.
    if (text.isEmpty())
        m_page = 0;
    // Any other change keeps m_page, so a growing answer leaves the user on the page they are
    // reading.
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

// Clamps the stored index to the last page: a stored 4 with three pages gives 2.
int OnboardingResponsePager::currentPage() const { return qMin(m_page, int(m_pages.size()) - 1); }

// QStringList::value returns an empty string for an index out of range instead of failing.
QString OnboardingResponsePager::currentText() const { return m_pages.value(currentPage()); }

QString OnboardingResponsePager::selectedText() const { return m_pageText->selectedText(); }

void OnboardingResponsePager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    repage();
}

void OnboardingResponsePager::repage()
{
    // Pages are split for the pager's full width and its height less the controls row.
    m_pages = Pages::split(m_shown, QSizeF(width(), height() - Pages::controlsHeight), m_formats);
    m_pageStarts.clear();
    // Running total of page lengths: pages of 120, 95 and 40 characters give starts 0, 120 and
    // 215, used in updateControls to slice the styles for one page.
    qsizetype start = 0;
    for (const QString& page : std::as_const(m_pages)) {
        m_pageStarts.append(start);
        start += page.size();
    }
    updateControls();
}

void OnboardingResponsePager::turn(int by)
{
    // Starts from currentPage(), not m_page, so a stale index past the end first falls back to the
    // last page; pressing Previous on page 0 stays on 0.
    m_page = qBound(0, currentPage() + by, int(m_pages.size()) - 1);
    updateControls();
    // The page shows beside the keyboard, which stays on the buttons: where it is and what it
    // says are told.
    AccessibleControls::announce(window(), m_position->text() + QLatin1Char('\n') + currentText());
}

void OnboardingResponsePager::updateControls()
{
    const int current = currentPage();
    const int count = int(m_pages.size());
    const QString page = m_pages.value(current);
    // The styles are sliced from the page's start for its length, so PageText gets offsets within
    // its own page.
    m_pageText->setText(page, Pages::slice(m_formats, m_pageStarts.value(current), page.size()));
    // On the first or last page the button that led there goes out of use: the keyboard goes
    // to the other one, not on to whatever follows in the window.
    const bool back = current > 0, forward = current + 1 < count;
    // Focus moves before the buttons are disabled, and the target is enabled first because a
    // disabled button cannot take focus. Going from page 2 to page 1 of 2 with Previous focused,
    // back is false and forward true, so Next takes focus.
    if (m_previous->hasFocus() && !back && forward) {
        m_next->setEnabled(true);
        m_next->setFocus(Qt::OtherFocusReason);
    } else if (m_next->hasFocus() && !forward && back) {
        m_previous->setEnabled(true);
        m_previous->setFocus(Qt::OtherFocusReason);
    }
    m_previous->setEnabled(back);
    m_next->setEnabled(forward);
    // The label counts from 1, so index 1 of five pages reads "2 / 5".
    m_position->setText(QStringLiteral("%1 / %2").arg(current + 1).arg(count));
    // One page needs no controls; the row keeps its place so the text does not jump.
    m_controls->setVisible(count > 1);
}

} // namespace cw
