#include "OnboardingResponsePager.h"

#include "OnboardingTextPages.h"

#include "core/ServiceGuide.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace cw {

namespace Pages = OnboardingTextPages;

// Draws one page with exactly the layout the pages were measured with.
class OnboardingResponsePager::PageText : public QWidget {
public:
    explicit PageText(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("onboarding-practice-page"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Theme::textPrimary(false));
        const qreal half = Pages::inset / 2;
        Pages::draw(painter, m_text, QRectF(half, half, qMax(width() - Pages::inset, Pages::minimumWidth), height()));
    }

private:
    QString m_text;
};

OnboardingResponsePager::OnboardingResponsePager(const QString& text, AppLanguage language, QWidget* parent)
    : QWidget(parent), m_text(text), m_language(language)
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
    repage();
}

void OnboardingResponsePager::setText(const QString& text)
{
    if (text == m_text)
        return;
    // An emptied text starts the next answer on its first page.
    if (text.isEmpty())
        m_page = 0;
    m_text = text;
    repage();
}

void OnboardingResponsePager::setLanguage(AppLanguage language)
{
    m_language = language;
    m_previous->setText(ServiceGuide::text(QStringLiteral("Previous"), QStringLiteral("上一页"), language));
    m_next->setText(ServiceGuide::text(QStringLiteral("Next"), QStringLiteral("下一页"), language));
}

int OnboardingResponsePager::currentPage() const { return qMin(m_page, int(m_pages.size()) - 1); }

QString OnboardingResponsePager::currentText() const { return m_pages.value(currentPage()); }

void OnboardingResponsePager::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    repage();
}

void OnboardingResponsePager::repage()
{
    m_pages = Pages::split(m_text, QSizeF(width(), height() - Pages::controlsHeight));
    updateControls();
}

void OnboardingResponsePager::updateControls()
{
    const int current = currentPage();
    const int count = int(m_pages.size());
    m_pageText->setText(m_pages.value(current));
    m_previous->setEnabled(current > 0);
    m_next->setEnabled(current + 1 < count);
    m_position->setText(QStringLiteral("%1 / %2").arg(current + 1).arg(count));
    // One page needs no controls; the row keeps its place so the text does not jump.
    m_controls->setVisible(count > 1);
}

} // namespace cw
