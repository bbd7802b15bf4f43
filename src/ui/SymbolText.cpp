#include "ui/SymbolText.h"

#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPixmap>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace cw {

namespace {

constexpr QLatin1StringView symbolScheme("cw-symbol");

// Symbols drawn for rich-text labels, by "symbol/colour/size". Labels name them as images and
// get them from here as drawn, without the PNG encoding a data address would need (and
// its decoding in every label): the first visit to a page shows many of them at once.
struct DrawnSymbols {
    QMutex mutex;
    // Images rather than pixmaps: they may outlive the application object at exit.
    QHash<QString, QImage> images;
};

DrawnSymbols& drawnSymbols()
{
    static DrawnSymbols instance;
    return instance;
}

QVariant drawnSymbol(const QUrl& address)
{
    if (address.scheme() != symbolScheme)
        return {};
    DrawnSymbols& drawn = drawnSymbols();
    QMutexLocker lock(&drawn.mutex);
    const auto found = drawn.images.constFind(address.path());
    return found == drawn.images.cend() ? QVariant() : QVariant::fromValue(*found);
}

// The address a label asks for the drawn symbol by.
QString symbolAddress(const QString& symbol, const QColor& color, int size)
{
    static const bool provided = [] {
        QTextDocument::setDefaultResourceProvider(drawnSymbol);
        return true;
    }();
    Q_UNUSED(provided);
    const QString key = symbol + QLatin1Char('/') + color.name(QColor::HexArgb).mid(1) + QLatin1Char('/')
                        + QString::number(size);
    DrawnSymbols& drawn = drawnSymbols();
    QMutexLocker lock(&drawn.mutex);
    // Kept for the life of the program: labels ask again whenever they paint. The views use a
    // few dozen symbol, colour and size combinations in all.
    if (!drawn.images.contains(key)) {
        // Drawn at twice the size so it stays sharp on high-density screens.
        drawn.images.insert(key, Icons::tinted(symbol, size * 2, color).toImage());
    }
    return QString(symbolScheme) + QLatin1Char(':') + key;
}

} // namespace

QString symbolText(const QString& symbol, const QColor& color, const QString& text, int size)
{
    return QStringLiteral("<img src=\"%1\" width=%2 height=%2> %3")
        .arg(symbolAddress(symbol, color, size).toHtmlEscaped())
        .arg(size)
        .arg(text.toHtmlEscaped());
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
    auto* label = new MeasuredLabel(parent);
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
