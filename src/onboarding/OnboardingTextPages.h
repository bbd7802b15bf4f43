#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTextLayout>

class QPainter;
class QPalette;
class QPointF;

namespace cw {

// Cuts a text into pages that each fit a box when drawn in the answer font, so a long
// practice answer can be turned page by page instead of scrolled. Measuring and drawing
// share one layout (layoutHeight/draw), so a page that measured as fitting is drawn the same.
namespace OnboardingTextPages {

inline constexpr qreal lineSpacing = 3;
inline constexpr qreal inset = 8;
inline constexpr qreal minimumWidth = 40;
inline constexpr qreal minimumHeight = 24;
// Room kept under the text for the page controls.
inline constexpr qreal controlsHeight = 36;

// Styles over parts of a text (strong, emphasis, code, links), in UTF-16 offsets; they take
// part in measuring as they do in drawing, so a bold page is measured bold.
using Formats = QList<QTextLayout::FormatRange>;
// A range whose format holds this property as true (a label over what follows it) never ends
// a page: the page ends before it instead, so the label opens the next page.
inline constexpr int keepWithNextProperty = QTextFormat::UserProperty + 1;

QFont font();
// Height of the text laid out at this width: the wrapped lines with 3 px between them.
qreal layoutHeight(QStringView text, qreal width, const Formats& formats = {});
// Draws the text at the top-left of `box` with the same layout; the UTF-16 range
// [selectionStart, selectionEnd) is drawn in the palette's highlight colours.
void draw(QPainter& painter, const QString& text, const QRectF& box, int selectionStart = 0, int selectionEnd = 0,
          const QPalette* palette = nullptr, const Formats& formats = {});
// The UTF-16 offset of the character boundary nearest `point` (relative to the text's
// top-left) when the text is laid out `width` wide.
int positionAt(const QString& text, qreal width, QPointF point, const Formats& formats = {});
// The UTF-16 offset of the character drawn under `point`, or -1 beside the text.
int characterAt(const QString& text, qreal width, QPointF point, const Formats& formats = {});
// The part of `formats` inside [from, from + length), moved to start at 0.
Formats slice(const Formats& formats, qsizetype from, qsizetype length);

// Never empty; the pages concatenate to the text and none splits a user-perceived character.
// Every page fits `size` (less the inset) unless it is a single character.
QStringList split(const QString& text, QSizeF size, const Formats& formats = {});

} // namespace OnboardingTextPages

} // namespace cw
