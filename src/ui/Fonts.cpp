#include "ui/Fonts.h"

#include <QApplication>
#include <QFontDatabase>

namespace cw::Fonts {
namespace {

// The order the faces had before a language moved one of them, and the order it made.
QStringList& originalFamilies()
{
    static QStringList families;
    return families;
}

QStringList& appliedFamilies()
{
    static QStringList families;
    return families;
}

QStringList applicationFamilies()
{
    const QFont font = QApplication::font();
    return font.families().isEmpty() ? QStringList{font.family()} : font.families();
}

} // namespace

QFont ui(qreal pixelSize, QFont::Weight weight)
{
    // A default font carries the application's faces without claiming them as its own.
    QFont font;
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
    QFont font;
    if (family.isEmpty())
        font.setFamilies(languageNeutralFamilies());
    else
        font.setFamily(family);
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

QStringList familiesFor(const QStringList& families, bool chinese, bool traditional)
{
    if (!chinese)
        return families;
    const QStringList preferred = traditional
        ? QStringList{QStringLiteral("Noto Sans CJK TC"), QStringLiteral("Noto Sans CJK HK"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")}
        : QStringList{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC"),
                      QStringLiteral("WenQuanYi Micro Hei")};
    for (const QString& face : preferred) {
        if (!QFontDatabase::hasFamily(face))
            continue;
        QStringList ordered = families;
        ordered.removeAll(face);
        ordered.prepend(face);
        return ordered;
    }
    return families;
}

void setInterfaceLanguage(AppLanguage language)
{
    // A font set since by someone else becomes the new original.
    QFont font = QApplication::font();
    const QStringList current = applicationFamilies();
    if (current != appliedFamilies())
        originalFamilies() = current;
    const QStringList families = familiesFor(originalFamilies(), usesChinese(language), usesTraditionalChinese(language));
    appliedFamilies() = families;
    if (current == families)
        return;
    font.setFamilies(families);
    QApplication::setFont(font);
}

QStringList languageNeutralFamilies()
{
    const QStringList current = applicationFamilies();
    return current == appliedFamilies() ? originalFamilies() : current;
}

} // namespace cw::Fonts
