#include "ui/Icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace cw {

const std::initializer_list<Icons::Row>& Icons::table()
{
    static const std::initializer_list<Row> rows = {
        {"network", "network-workgroup"},
        {"xmark", "window-close"},
        {"checkmark", "object-select"},
        {"chevron.down", "pan-down"},
        {"chevron.right", "pan-end"},
        {"exclamationmark.triangle", "dialog-warning"},
        {"info.circle", "dialog-information"},
        {"gearshape", "preferences-system"},
        {"mic", "audio-input-microphone"},
        {"mic.slash", "microphone-sensitivity-muted"},
        {"play.fill", "media-playback-start"},
        {"stop.fill", "media-playback-stop"},
        {"magnifyingglass", "edit-find"},
        {"doc.text", "text-x-generic"},
        {"eye.slash", "view-conceal"},
        {"pin", "view-pin"},
        {"arrow.down.circle", "folder-download"},
        {"arrow.down.circle.fill", "folder-download"},
        {"waveform", "audio-x-generic"},
        {"text.bubble", "mail-message-new"},
        {"globe", "preferences-desktop-locale"},
        {"headphones", "audio-headphones"},
        {"person.2", "system-users"},
        {"keyboard", "input-keyboard"},
        {"circle", "radio-unchecked"},
        {"checkmark.circle.fill", "emblem-ok"},
        {"sparkle", "starred"},
        {"text.magnifyingglass", "system-search"},
        {"play.rectangle", "video-x-generic"},
        {"clock", "appointment-soon"},
        {"xmark.circle.fill", "edit-clear"},
        {"doc.on.doc", "edit-copy"},
        {"square.and.arrow.up", "document-send"},
        {"trash", "user-trash"},
        {"lock.shield", "security-high"},
        {"questionmark.circle", "help-about"},
        {"tortoise.fill", "cuewright-tortoise"},
        {"car.side.fill", "cuewright-car"},
        {"play.circle.fill", "media-playback-start"},
        {"stop.circle.fill", "media-playback-stop"},
        {"mic.fill", "audio-input-microphone"},
        {"pin.fill", "view-pin"},
        {"arrow.clockwise", "view-refresh"},
        {"minus", "list-remove"},
        {"chevron.up", "pan-up"},
        {"arrow.down", "go-down"},
        {"arrow.up.left.and.arrow.down.right", "cuewright-resize"},
        {"character.bubble", "cuewright-translate"},
        {"bubble.left.and.bubble.right", "cuewright-reply"},
        {"list.bullet.rectangle", "cuewright-recap"},
        {"questionmark.bubble", "cuewright-follow-up"},
        {"checkmark.shield.fill", "security-high"},
        {"key.horizontal", "dialog-password"},
        {"lock.circle", "changes-prevent"},
        {"arrow.down.doc", "document-import"},
        {"plus", "list-add"},
        {"checkmark.square.fill", "checkbox-checked"},
        {"arrow.triangle.2.circlepath", "view-refresh"},
        {"bolt", "cuewright-bolt"},
        {"books.vertical", "cuewright-books"},
        {"internaldrive", "drive-harddisk"},
        {"gauge.with.dots.needle.33percent", "cuewright-gauge"},
        {"slider.horizontal.3", "cuewright-sliders"},
        {"circle.dotted", "cuewright-circle-dotted"},
        {"exclamationmark.circle", "dialog-warning"},
        {"minus.circle", "list-remove"},
        {"speaker.wave.2", "audio-volume-medium"},
        {"circle.dashed", "content-loading"},
        {"cpu", "cuewright-cpu"},
        {"shippingbox", "cuewright-shippingbox"},
        {"clock.arrow.circlepath", "document-open-recent"},
        {"paintpalette", "preferences-desktop-theme"},
        {"rectangle.righthalf.inset.filled", "cuewright-floating-window"},
        {"menubar.rectangle", "cuewright-tray"},
        {"macwindow", "cuewright-window"},
        {"ladybug", "cuewright-report"},
        {"person.crop.circle", "avatar-default"},
        {"chevron.left.forwardslash.chevron.right", "cuewright-source-code"},
    };
    return rows;
}

std::optional<QString> Icons::themeName(const QString& symbol)
{
    for (const Row& row : table())
        if (symbol == QLatin1String(row.symbol))
            return QString::fromLatin1(row.themeName);
    return std::nullopt;
}

QString Icons::fallbackPath(const QString& symbol) { return QStringLiteral(":/icons/%1.svg").arg(symbol); }

QIcon Icons::icon(const QString& symbol)
{
    // Asking the theme for a name searches its folders (and those of the themes it inherits)
    // every time, a millisecond and more while a window is built: each symbol is looked up
    // once, and again only after the desktop's theme changed. The icon keeps what it drew at
    // each size itself. Icons are made on the interface thread alone.
    static QHash<QString, QIcon> found;
    static QString foundIn;
    const QString theme = QIcon::themeName() + QLatin1Char('|') + QIcon::fallbackThemeName();
    if (theme != foundIn) {
        found.clear();
        foundIn = theme;
    }
    if (const auto cached = found.constFind(symbol); cached != found.constEnd())
        return *cached;
    const auto name = themeName(symbol);
    if (!name)
        return {};
    // Where the desktop names no icon theme, Qt looks in hicolor, the theme applications put
    // their own icons in: none of the desktop's symbols is there, and the first look-up reads
    // its index of several hundred folders on the interface thread only to find nothing.
    const bool desktopTheme = !QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor");
    const QIcon icon = desktopTheme && QIcon::hasThemeIcon(*name) ? QIcon::fromTheme(*name) : QIcon(fallbackPath(symbol));
    found.insert(symbol, icon);
    return icon;
}

QPixmap Icons::tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio)
{
    if (!themeName(symbol) || size <= 0)
        return {};
    // Views set their status symbols again with every change they follow: the drawing is
    // kept (and the same pixmap lets a label see that nothing changed).
    const QString key = QStringLiteral("cw-tinted|%1|%2|%3|%4")
                            .arg(symbol)
                            .arg(size)
                            .arg(color.name(QColor::HexArgb))
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QSvgRenderer renderer(fallbackPath(symbol));
    if (!renderer.isValid())
        return {};
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    pixmap = QPixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // Our drawings are black on transparent: keep their coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(0, 0, pixels, pixels), color);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace cw
