#pragma once

#include "core/AppLanguage.h"

#include <QFont>
#include <QString>

class QLabel;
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

// A wrapping label in a style; `secondary` takes the secondary text colour.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool secondary = false);

} // namespace cw::sheet
