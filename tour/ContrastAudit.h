#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>

class QImage;
class QWidget;

namespace cw::tour {

// WCAG contrast of two opaque colours (1 to 21).
qreal contrastRatio(const QColor& a, const QColor& b);

// What one look at a window found: every text it paints against what the text sits on, and
// every control's outline or fill against what the control sits on.
struct ContrastFinding {
    enum class Kind { text, control };
    Kind kind = Kind::text;
    QString what;  // the text, or the control's class
    QString where; // the widget under it: its identifier, or its class and its parents'
    QRect rect;    // in the window
    QColor foreground;
    QColor background;
    qreal ratio = 21;
};

struct ContrastReport {
    QList<ContrastFinding> findings;
    // Findings under the goal: text below 4.5:1, controls below 3:1.
    QList<ContrastFinding> faults() const;
    // The lowest ratio of each kind, nullptr where nothing of that kind was seen.
    const ContrastFinding* worst(ContrastFinding::Kind kind) const;
};

inline constexpr qreal textContrastGoal = 4.5;
inline constexpr qreal controlContrastGoal = 3.0;

// Looks at `window` (a top-level widget, shown and laid out) as the user sees it.
//
// Texts: every text the window's widgets paint is recorded with the pen it is painted with
// (labels, buttons, fields, rich text, and rows that item delegates paint alike), and kept
// where its own colour shows in the rendered window (text covered, clipped away or faded by
// an effect is not seen, so not judged). What it sits on is read from the rendered pixels
// around it: the window's, the cards' and the controls' fills as painted, whoever paints them.
//
// Controls: switches (their track), check boxes and radio buttons (their box), fields, combos,
// spin boxes, sliders, progress bars and framed buttons (their outline or their fill, the
// stronger), against the pixels just outside them.
//
// Disabled controls and their texts are left out, as the contrast goal leaves out inactive
// components (a delegate's disabled text is known by a colour only disabled palettes give).
// A text whose own box is mostly a fill unlike its surroundings (a selection) is judged on it. Translucent pixels are judged over `backdrop`, what the window is shown over.
ContrastReport auditContrast(QWidget* window, const QColor& backdrop);

// The same over an already rendered picture of the window (for tests of the audit itself).
ContrastReport auditContrast(QWidget* window, const QImage& rendered, const QColor& backdrop);

// One line per finding, for a failure message.
QString describe(const ContrastFinding& finding);

} // namespace cw::tour
