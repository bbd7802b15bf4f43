/*
 * Builds a word-wrapping MeasuredLabel in the given font and text colour under the given parent,
 * and hands it back as a plain QLabel.
 */
#include "OnboardingLabel.h"

#include "ui/AppStyle.h"
#include "ui/MeasuredLabel.h"

#include <QLabel>

namespace cw {

QLabel* onboardingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new MeasuredLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(font);
    AppStyle::setTextColour(label, color);
    return label;
}

} // namespace cw
