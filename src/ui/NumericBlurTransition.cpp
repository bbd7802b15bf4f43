/*
 * Animates a changing number character by character. slots splits its text into positions, and
 * update compares the new slots with each cell's target, restarting only the changed cells with
 * staggered starts. Cell::glyphs turns a cell's start time, through easeOut, into the glyphs to
 * draw at a given moment. isActive and lastEnd read the cells' end times, so a caller knows how
 * long to keep repainting.
 */
#include "ui/NumericBlurTransition.h"

#include <algorithm>

namespace cw {

NumericBlurTransition::NumericBlurTransition(const QList<Slot>& slots)
{
    m_cells.reserve(slots.size());
    for (const Slot& slot : slots)
        m_cells.append(Cell{slot, {}, -std::numeric_limits<double>::infinity()});
}

QList<NumericBlurTransition::Slot> NumericBlurTransition::slots(const QString& number, int integerPlaces)
{
    const QStringList parts = number.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QString integer = parts.value(0);
    QList<Slot> result;
    // Example: "7.5" with three integer places gives blank, blank, '7', '.', '5'; an integer wider
    // than the places gets no blanks.
    for (int i = integer.size(); i < integerPlaces; ++i)
        result.append(std::nullopt);
    for (QChar c : integer)
        result.append(c);
    if (parts.size() > 1) {
        result.append(QLatin1Char('.'));
        for (QChar c : parts.at(1))
            result.append(c);
    }
    return result;
}

double NumericBlurTransition::easeOut(double x)
{
    // The negated test also sends NaN to 0.
    if (!(x > 0))
        return 0;
    if (x >= 1)
        return 1;
    // Solve the curve's x(s) = x by halving, then read y(s).
    double low = 0;
    double high = 1;
    // x(s) rises monotonically from 0 to 1, so 18 halvings pin s to within 2^-18.
    for (int i = 0; i < 18; ++i) {
        const double s = (low + high) / 2;
        const double xs = 3 * (1 - s) * s * s * 0.58 + s * s * s;
        if (xs < x)
            low = s;
        else
            high = s;
    }
    const double s = (low + high) / 2;
    return 3 * (1 - s) * s * s + s * s * s;
}

QList<NumericBlurTransition::Glyph> NumericBlurTransition::Cell::glyphs(double t) const
{
    // Before a cell's start the progress is 0, so only the outgoing glyphs show. At p = 0.5, an
    // outgoing glyph of opacity 1 and blur 0 becomes opacity 0.5, blur 1.2, and the target arrives
    // at opacity 0.5, blur 1.2.
    const double p = easeOut((t - start) / duration);
    QList<Glyph> result;
    for (const Glyph& glyph : outgoing) {
        const double opacity = glyph.opacity * (1 - p);
        if (opacity > 0.001)
            result.append(Glyph{glyph.character, opacity, glyph.blur + (radius - glyph.blur) * p});
    }
    if (target && p > 0)
        result.append(Glyph{*target, p, (1 - p) * radius});
    return result;
}

void NumericBlurTransition::update(const QList<Slot>& slots, double now, bool reduceMotion)
{
    // A different length or reduced motion rebuilds every cell settled, so nothing animates.
    if (slots.size() != m_cells.size() || reduceMotion) {
        *this = NumericBlurTransition(slots);
        return;
    }
    int k = 0;
    for (int i = 0; i < slots.size(); ++i) {
        Cell& cell = m_cells[i];
        if (slots.at(i) == cell.target)
            continue; // unchanged: its running animation goes on
        // The outgoing glyphs are taken from what the cell draws now, so an interrupted change
        // fades from where it was. With changes at slots 1 and 3, they start at now and now +
        // 0.03.
        cell.outgoing = cell.glyphs(now);
        cell.target = slots.at(i);
        cell.start = now + k * stagger;
        ++k;
    }
}

bool NumericBlurTransition::isActive(double now) const
{
    return std::any_of(m_cells.begin(), m_cells.end(), [now](const Cell& cell) { return now < cell.end(); });
}

double NumericBlurTransition::lastEnd() const
{
    if (m_cells.isEmpty())
        return 0;
    // Settled cells end at minus infinity, so when every cell is settled the result stays minus
    // infinity.
    double last = -std::numeric_limits<double>::infinity();
    for (const Cell& cell : m_cells)
        last = std::max(last, cell.end());
    return last;
}

} // namespace cw
