#pragma once

#include "core/AppLanguage.h"

#include <QFont>
#include <QSize>
#include <QString>

class QDialog;
class QLabel;
class QVBoxLayout;
class QPalette;
class QStyle;
class QWidget;

namespace cw::sheet {

// Text styles the diagnostics sheets share (sizes in logical pixels).
QFont titleFont();     // second-level title
QFont bodyFont();
QFont calloutFont();
QFont captionFont();
QFont monospacedCaptionFont();

// The light scheme the sheets always use, whatever the desktop's scheme.
QPalette lightPalette(const QStyle* style);

// Sets up `sheet` as a light sheet of a fixed size and gives the column its content goes
// into: the white window background, 24-pixel margins and `spacing` between items. Return on
// a focused button of the sheet presses that button (ui/ButtonKeys).
QVBoxLayout* frame(QDialog* sheet, const QString& title, QSize size, int spacing);

// A wrapping label in a style; `secondary` takes the secondary text colour.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool secondary = false);

} // namespace cw::sheet
