/*
 * Measures, draws, hit-tests and paginates text with one shared layout recipe: each public
 * function builds a QTextLayout in the answer font from the text with newlines turned into line
 * separators, applies the formats, and wraps it through layOut at the given width. Because split
 * measures candidate pages with layoutHeight and draw paints them with the same steps, a page
 * judged to fit is painted at that height. split binary-searches how many grapheme clusters fit
 * the box, then moves the end back to a space or before a keep-with-next label. slice re-bases
 * format ranges so a page's substring keeps its styles.
 */
#include "OnboardingTextPages.h"

#include "ui/Fonts.h"

#include <QList>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace cw::OnboardingTextPages {
namespace {

// Lays the text out line by line, the lines 3 px apart; returns the height used.
qreal layOut(QTextLayout& layout, qreal width)
{
    // Wraps at word boundaries, or anywhere when one word is wider than the line, so no line is
    // laid out wider than `width`.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    bool first = true;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (!first)
            y += lineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        first = false;
    }
    layout.endLayout();
    return y;
}

// Offsets (in UTF-16 units) where user-perceived characters begin, and the text's end.
QList<qsizetype> clusterBounds(const QString& text)
{
    QList<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0 and toNextBoundary returns -1 once past the end, which ends the loop;
    // for "ab" the bounds are 0, 1, 2.
    for (qsizetype at = 0; at >= 0 && at <= text.size(); at = finder.toNextBoundary())
        bounds.append(at);
    // Makes the last bound text.size() so bounds[i + 1] always closes cluster i; an empty text
    // gives {0}.
    if (bounds.isEmpty() || bounds.back() != text.size())
        bounds.append(text.size());
    return bounds;
}

bool isWhiteSpace(const QString& text, qsizetype from, qsizetype to)
{
    // Only the cluster's first UTF-16 unit is tested; `to > from` rules out an empty cluster.
    return to > from && text.at(from).isSpace();
}

// A raw text layout ignores "\n": each becomes the line separator it stands for (one unit
// for one, so every offset stays where it was).
QString withLineBreaks(QStringView text)
{
    QString laid = text.toString();
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return laid;
}

} // namespace

QFont font() { return Fonts::ui(14); }

qreal layoutHeight(QStringView text, qreal width, const Formats& formats)
{
    QTextLayout layout(withLineBreaks(text), font());
    layout.setFormats(formats);
    return layOut(layout, width);
}

void draw(QPainter& painter, const QString& text, const QRectF& box, int selectionStart, int selectionEnd,
          const QPalette* palette, const Formats& formats)
{
    QTextLayout layout(withLineBreaks(text), font());
    layout.setFormats(formats);
    layOut(layout, box.width());
    QList<QTextLayout::FormatRange> selections;
    // A selection is drawn only with a palette and a non-empty range; its UTF-16 offsets stay
    // valid because withLineBreaks keeps every offset in place.
    if (palette && selectionEnd > selectionStart) {
        QTextLayout::FormatRange selected;
        selected.start = selectionStart;
        selected.length = selectionEnd - selectionStart;
        selected.format.setBackground(palette->brush(QPalette::Highlight));
        selected.format.setForeground(palette->brush(QPalette::HighlightedText));
        selections.append(selected);
    }
    layout.draw(&painter, box.topLeft(), selections);
}

int positionAt(const QString& text, qreal width, QPointF point, const Formats& formats)
{
    QTextLayout layout(withLineBreaks(text), font());
    layout.setFormats(formats);
    layOut(layout, width);
    // An empty layout and a point above the text both map to offset 0.
    if (layout.lineCount() == 0)
        return 0;
    if (point.y() < 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The space between two lines belongs to the upper one.
        if (point.y() < line.y() + line.height() + lineSpacing)
            return line.xToCursor(point.x());
    }
    // A point below every line, spacing included, puts the caret at the end of the text.
    return int(text.size());
}

int characterAt(const QString& text, qreal width, QPointF point, const Formats& formats)
{
    QTextLayout layout(withLineBreaks(text), font());
    layout.setFormats(formats);
    layOut(layout, width);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Unlike positionAt, the 3 px gap between lines belongs to no line here, so a point in it
        // falls through to -1.
        if (point.y() < line.y() || point.y() >= line.y() + line.height())
            continue;
        // Left of the line or right of its natural text width counts as beside the text, not on
        // the last character.
        if (point.x() < 0 || point.x() >= line.naturalTextWidth())
            return -1;
        const int at = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
        // A cursor at the line's end lies past its last character, so it also means beside the
        // text.
        return at < line.textStart() + line.textLength() ? at : -1;
    }
    return -1;
}

Formats slice(const Formats& formats, qsizetype from, qsizetype length)
{
    Formats part;
    for (const QTextLayout::FormatRange& range : formats) {
        // Clips each range to the window and shifts it; a range starting at 5 of length 10 sliced
        // with from 8, length 4 gives start 8, end 12, appended as (0, 4).
        const qsizetype start = qMax<qsizetype>(range.start, from);
        const qsizetype end = qMin<qsizetype>(range.start + range.length, from + length);
        if (end > start)
            part.append({int(start - from), int(end - start), range.format});
    }
    return part;
}

QStringList split(const QString& text, QSizeF size, const Formats& formats)
{
    // An empty text still yields one empty page, as promised to callers.
    if (text.isEmpty())
        return {QString()};
    const QList<qsizetype> bounds = clusterBounds(text);
    const qsizetype n = bounds.size() - 1; // characters
    // The inset comes off both dimensions but never below the minimums, so a very small box still
    // lays text out.
    const qreal width = qMax(size.width() - inset, minimumWidth);
    const qreal height = qMax(size.height() - inset, minimumHeight);
    // Measures `count` clusters beginning at cluster index `from`, with the formats sliced to that
    // substring so styled runs weigh as they will when drawn.
    const auto fits = [&](qsizetype from, qsizetype count) {
        const qsizetype begin = bounds[from];
        const qsizetype length = bounds[from + count] - begin;
        const QStringView candidate = QStringView(text).mid(begin, length);
        return std::ceil(layoutHeight(candidate, width, slice(formats, begin, length))) <= height;
    };

    QStringList pages;
    qsizetype start = 0;
    while (start < n) {
        // Binary search for the largest cluster count that fits. low starts at 1, so a page always
        // takes at least one cluster even if it overflows, which keeps the outer loop moving. mid
        // rounds up so `low = mid` always narrows the range: with 10 left, mid is 6; if 6 fits,
        // low 6 and mid 8; if 8 fails, high 7, mid 7.
        qsizetype low = 1, high = n - start;
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (fits(start, mid))
                low = mid;
            else
                high = mid - 1;
        }
        const qsizetype fit = low;
        qsizetype pageEnd = start + fit;
        if (pageEnd < n) {
            // Prefer to end after a white space in the last quarter, so words stay whole.
            const qsizetype keep = 3 * fit < 4 ? 1 : (3 * fit) / 4;
            for (qsizetype at = pageEnd - 1; at >= start + keep && keep < fit; --at) {
                if (isWhiteSpace(text, bounds[at], bounds[at + 1])) {
                    // The space ends this page, so the next page starts with the following word.
                    pageEnd = at + 1;
                    break;
                }
            }
        }
        if (pageEnd < n) {
            // A label (and the line break after it) left at the foot of a page moves over.
            for (const QTextLayout::FormatRange& range : formats) {
                if (!range.format.boolProperty(keepWithNextProperty))
                    continue;
                // labelEnd counts one unit past the label, the line break that follows it.
                const qsizetype labelEnd = range.start + range.length + 1;
                // Applies only when the label starts inside the page (not at its first cluster,
                // which would leave an empty page) and the page ends within the label or just
                // after its break; lower_bound finds the cluster index where the label begins, and
                // the page is cut there.
                if (range.start > bounds[start] && range.start < bounds[pageEnd] && bounds[pageEnd] <= labelEnd) {
                    pageEnd = std::lower_bound(bounds.begin() + start, bounds.begin() + pageEnd, qsizetype(range.start))
                              - bounds.begin();
                    break;
                }
            }
        }
        pages.append(text.mid(bounds[start], bounds[pageEnd] - bounds[start]));
        start = pageEnd;
    }
    return pages;
}

} // namespace cw::OnboardingTextPages
