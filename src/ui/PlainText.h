#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace cw {

// The plain (never rich) text labels and rounded card fills the history window and the
// settings cards draw with.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = true);
// Fills `widget` with the primary text colour at `opacity` in a rounded rectangle.
void paintCardFill(QWidget* widget, qreal opacity, qreal radius);
// A button title as drawn and read: "&&" is a literal ampersand, a single "&" only marks a
// mnemonic.
QString withoutMnemonics(const QString& text);

} // namespace cw
