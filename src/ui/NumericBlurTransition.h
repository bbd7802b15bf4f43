#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

namespace cw {

// Per-character state of a number that changes without jumping: each changed character blurs
// and fades out while its successor fades in out of a blur, the changed characters starting
// one after another from left to right. Times are seconds on any monotonic scale.
class NumericBlurTransition {
public:
    static constexpr double duration = 0.25; // one character's animation
    static constexpr double stagger = 0.03;  // delay between successive changed characters
    static constexpr double radius = 2.4;    // blur of a fully faded character

    using Slot = std::optional<QChar>; // absent: a blank (reserved, empty) digit position

    struct Glyph {
        QChar character;
        double opacity = 1;
        double blur = 0;
        bool operator==(const Glyph&) const = default;
    };

    struct Cell {
        Slot target;
        QList<Glyph> outgoing;
        double start = -std::numeric_limits<double>::infinity();
        // What this slot draws at time t: the fading remains, then the arriving character on top.
        QList<Glyph> glyphs(double t) const;
        double end() const { return start + duration; }
    };

    NumericBlurTransition() = default;
    explicit NumericBlurTransition(const QList<Slot>& slots);

    // Blank slots for the integer places the number does not fill, its integer characters,
    // then "." and the fraction characters when the text has a fraction.
    static QList<Slot> slots(const QString& number, int integerPlaces);

    void update(const QList<Slot>& slots, double now, bool reduceMotion);
    bool isActive(double now) const;
    // The latest end among the cells; 0 without cells.
    double lastEnd() const;
    const QList<Cell>& cells() const { return m_cells; }

    // The ease-out timing curve (cubic Bézier with control points (0, 0) and (0.58, 1)).
    static double easeOut(double x);

private:
    QList<Cell> m_cells;
};

} // namespace cw
