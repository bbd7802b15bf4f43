#include "ui/SymbolText.h"

#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QBuffer>
#include <QHash>
#include <QLabel>
#include <QPixmap>

namespace cw {

namespace {

// The symbol drawn and encoded for a text, by its symbol, colour, size and text.
QString drawnSymbolText(const QString& symbol, const QColor& color, const QString& text, int size)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Drawn at twice the size so it stays sharp on high-density screens.
    Icons::tinted(symbol, size * 2, color).save(&buffer, "PNG");
    return QStringLiteral("<img src=\"data:image/png;base64,%1\" width=%2 height=%2> %3")
        .arg(QString::fromLatin1(png.toBase64()))
        .arg(size)
        .arg(text.toHtmlEscaped());
}

} // namespace

QString symbolText(const QString& symbol, const QColor& color, const QString& text, int size)
{
    // Drawing a symbol and encoding it costs far more than the label it goes into, and views
    // ask for the same few again with every change they follow.
    static QHash<QString, QString> cache;
    const QString key = symbol + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') + QString::number(size)
                        + QLatin1Char('|') + text;
    auto found = cache.constFind(key);
    if (found == cache.cend()) {
        if (cache.size() > 64)
            cache.clear();
        found = cache.insert(key, drawnSymbolText(symbol, color, text, size));
    }
    return *found;
}

QFont captionFont(QFont font)
{
    const QFont interface = QApplication::font();
    if (interface.pointSizeF() > 0)
        font.setPointSizeF(interface.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(1, qRound(interface.pixelSize() * 0.85)));
    return font;
}

QLabel* captionLabel(QWidget* parent, bool secondary)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    // A caption is smaller than the interface text, whatever size the window around it chose
    // for its own text (some give theirs in pixels, which have no point size to shrink).
    label->setFont(captionFont(label->font()));
    if (secondary) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Theme::textSecondary(false));
        label->setPalette(palette);
    }
    return label;
}

} // namespace cw
