#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <optional>

namespace cw {

// The one table from the product's symbol names ("network", "xmark", ...) to freedesktop
// icon-theme names, with a small drawing of our own (":/icons/<symbol>.svg") for every symbol
// so the product looks complete without any theme.
class Icons {
public:
    struct Row {
        const char* symbol;
        const char* themeName;
    };
    static const std::initializer_list<Row>& table();

    // The desktop theme's icon when it has one, else our drawing; a null icon for an unknown symbol.
    static QIcon icon(const QString& symbol);
    // Our own drawing at `size` logical pixels, filled with `color` (for symbols that must take
    // a colour of the theme, e.g. the secondary text colour); null for an unknown symbol.
    static QPixmap tinted(const QString& symbol, int size, const QColor& color, qreal devicePixelRatio = 1.0);
    static std::optional<QString> themeName(const QString& symbol);
    static QString fallbackPath(const QString& symbol);
};

} // namespace cw
