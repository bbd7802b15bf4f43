#include "OnboardingTextPages.h"

#include "ui/Fonts.h"

#include <QList>
#include <QPainter>
#include <QPalette>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>

namespace cw::OnboardingTextPages {
namespace {

// Lays the text out line by line, the lines 3 px apart; returns the height used.
qreal layOut(QTextLayout& layout, qreal width)
{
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
    for (qsizetype at = 0; at >= 0 && at <= text.size(); at = finder.toNextBoundary())
        bounds.append(at);
    if (bounds.isEmpty() || bounds.back() != text.size())
        bounds.append(text.size());
    return bounds;
}

bool isWhiteSpace(const QString& text, qsizetype from, qsizetype to)
{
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

qreal layoutHeight(QStringView text, qreal width)
{
    QTextLayout layout(withLineBreaks(text), font());
    return layOut(layout, width);
}

void draw(QPainter& painter, const QString& text, const QRectF& box, int selectionStart, int selectionEnd,
          const QPalette* palette)
{
    QTextLayout layout(withLineBreaks(text), font());
    layOut(layout, box.width());
    QList<QTextLayout::FormatRange> selections;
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

int positionAt(const QString& text, qreal width, QPointF point)
{
    QTextLayout layout(withLineBreaks(text), font());
    layOut(layout, width);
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
    return int(text.size());
}

QStringList split(const QString& text, QSizeF size)
{
    if (text.isEmpty())
        return {QString()};
    const QList<qsizetype> bounds = clusterBounds(text);
    const qsizetype n = bounds.size() - 1; // characters
    const qreal width = qMax(size.width() - inset, minimumWidth);
    const qreal height = qMax(size.height() - inset, minimumHeight);
    const auto fits = [&](qsizetype from, qsizetype count) {
        const QStringView candidate = QStringView(text).mid(bounds[from], bounds[from + count] - bounds[from]);
        return std::ceil(layoutHeight(candidate, width)) <= height;
    };

    QStringList pages;
    qsizetype start = 0;
    while (start < n) {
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
                    pageEnd = at + 1;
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
