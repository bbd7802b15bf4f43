#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace cw {

// A wrapping text label in the guide's given font and colour.
QLabel* onboardingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

} // namespace cw
