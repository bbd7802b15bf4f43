/*
 * Builds a rounded card whose header row holds a round number badge and a wrapping title, with a
 * vertical layout below it for body widgets added through addContent or reached through
 * contentLayout. The card paints its own translucent white rounded background and, when asked, a
 * faint one-pixel border.
 */
#include "OnboardingServiceSection.h"

#include "ui/AccessibleText.h"
#include "ui/Fonts.h"
#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace cw {

OnboardingServiceSection::OnboardingServiceSection(int number, const QString& title, bool showsBorder, QWidget* parent)
    : QWidget(parent), m_showsBorder(showsBorder)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* badge = new QLabel(QString::number(number), this);
    badge->setObjectName(QStringLiteral("onboarding-section-number"));
    badge->setFixedSize(21, 21);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFont(Fonts::ui(11, QFont::DemiBold));
    // The badge fill is the accent colour at low alpha, put into the stylesheet as rgba; a radius
    // of 10 on a 21-pixel square makes it nearly round.
    QColor fill = Theme::accent();
    fill.setAlphaF(0.09);
    badge->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,%5); border-radius: 10px;")
                             .arg(Theme::accentText(false).name())
                             .arg(fill.red())
                             .arg(fill.green())
                             .arg(fill.blue())
                             .arg(fill.alphaF()));
    // The badge gets an empty accessible name, while the card itself carries the title as its
    // name.
    AccessibleText::setName(badge, QString());
    header->addWidget(badge);
    m_title = new MeasuredLabel(title, this);
    m_title->setObjectName(QStringLiteral("onboarding-section-title"));
    m_title->setFont(Fonts::ui(14, QFont::DemiBold));
    m_title->setWordWrap(true);
    header->addWidget(m_title, 1);
    column->addLayout(header);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(10);
    column->addLayout(m_content);
    AccessibleText::setName(this, title);
}

void OnboardingServiceSection::setTitle(const QString& title)
{
    m_title->setText(title);
    // The accessible name is kept in step with the visible title.
    AccessibleText::setName(this, title);
}

void OnboardingServiceSection::addContent(QWidget* content) { m_content->addWidget(content); }

void OnboardingServiceSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Shrinking the rectangle by half a pixel puts the one-pixel border on whole pixels, so it is
    // not cut off at the widget's edges.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // White at alpha 184 of 255, so whatever lies behind the card shows through a little.
    painter.fillPath(card, QColor(255, 255, 255, 184));
    if (m_showsBorder) {
        QColor border = Theme::textPrimary(false);
        border.setAlphaF(0.045);
        painter.setPen(QPen(border, 1));
        painter.drawPath(card);
    }
}

} // namespace cw
