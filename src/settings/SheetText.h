#pragma once

#include "core/AppLanguage.h"

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace cw::sheet {

// Text styles the diagnostics sheets share (sizes in logical pixels).
QFont titleFont();     // second-level title
QFont bodyFont();
QFont calloutFont();
QFont captionFont();
QFont monospacedCaptionFont();

// A wrapping label in a style; `secondary` takes the secondary text colour.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, bool secondary = false);

} // namespace cw::sheet
