/*
 * Small shared helpers: a plain-text label built on MeasuredLabel, a rounded translucent card
 * fill, and the removal of mnemonic ampersands from text.
 */
#include "ui/PlainText.h"

#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace cw {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap)
{
    auto* out = new MeasuredLabel(text, parent);
    // Plain text format shows characters such as '<' or '&' literally instead of as markup.
    out->setTextFormat(Qt::PlainText);
    out->setFont(font);
    out->setWordWrap(wrap);
    QPalette palette = out->palette();
    palette.setColor(QPalette::WindowText, color);
    out->setPalette(palette);
    return out;
}

void paintCardFill(QWidget* widget, qreal opacity, qreal radius)
{
    // QPainter can paint on a widget only inside its paint event, so this is meant to be called
    // from there.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(widget->rect()), radius, radius);
    QColor fill = Theme::textPrimary(false);
    fill.setAlphaF(opacity);
    painter.fillPath(shape, fill);
}

QString withoutMnemonics(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                out += QLatin1Char('&'), ++i;
            continue;
        }
        out += text.at(i);
    }
    return out;
}

} // namespace cw
