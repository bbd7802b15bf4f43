#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace cw::Fonts {

QFont ui(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont brandTitle(qreal pixelSize)
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& wanted : {QStringLiteral("Avenir Next"), QStringLiteral("AvenirNext")})
            if (families.contains(wanted))
                return wanted;
        return QString();
    }();
    QFont font = family.isEmpty() ? QGuiApplication::font() : QFont(family);
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    // Asking for Black lets fontconfig pick the heaviest face the family has; italic falls
    // back to an oblique rendering where the family has no italic.
    font.setWeight(QFont::Black);
    font.setItalic(true);
    return font;
}

QFont digits(qreal pixelSize, QFont::Weight weight)
{
    QFont font = ui(pixelSize, weight);
    // Most interface fonts draw tabular figures by default; a fixed-pitch family is the
    // fallback where the default is proportional.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace cw::Fonts
