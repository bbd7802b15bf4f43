/*
 * Paints the guide's card as a rounded rectangle in the theme's card fill, and builds the thin
 * rule in the separator colour.
 */
#include "OnboardingCard.h"

#include "ui/Theme.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>

namespace cw {

void OnboardingCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Corners of 14 px radius; only a fill is drawn, no border.
    card.addRoundedRect(QRectF(rect()), 14, 14);
    painter.fillPath(card, Theme::cardFill(false));
}

QFrame* onboardingDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1").arg(Theme::separator(false).name(QColor::HexArgb)));
    return line;
}

} // namespace cw
