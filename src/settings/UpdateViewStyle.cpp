/*
 * Styling helpers for the update views: a caption is an 11-point interface font in the secondary
 * colour, set as the label's WindowText palette entry, and the download symbol is tinted by
 * whether it is filled.
 */
#include "settings/UpdateViewStyle.h"

#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QLabel>

namespace cw::updateview {

void makeSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
    label->setPalette(palette);
}

void makeCaption(QLabel* label)
{
    label->setFont(Fonts::ui(11));
    makeSecondary(label);
}

QPixmap downloadSymbol(bool filled, int size, qreal devicePixelRatio)
{
    return filled ? Icons::tinted(QStringLiteral("arrow.down.circle.fill"), size, Theme::accent(), devicePixelRatio)
                  : Icons::tinted(QStringLiteral("arrow.down.circle"), size, Theme::textPrimary(false), devicePixelRatio);
}

} // namespace cw::updateview
