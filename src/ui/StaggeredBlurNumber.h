#pragma once

#include "ui/DelayedCall.h"
#include "ui/NumericBlurTransition.h"

#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <memory>

class QPainter;

namespace cw {

// A formatted number (with "." as its decimal separator) between an optional prefix and
// suffix, whose changed characters blur out and in one after another instead of jumping.
// The width is reserved for `integerPlaces` digits (or only the digits present with
// `compactWidth`), so the layout around it never moves. With reduced motion every change
// shows at once.
class StaggeredBlurNumber : public QWidget {
    Q_OBJECT

public:
    StaggeredBlurNumber(const QString& number, const QString& prefix = {}, const QString& suffix = {},
                        qreal size = 13, int integerPlaces = 3, bool leadingAligned = false,
                        bool compactWidth = false, QWidget* parent = nullptr);

    void setNumber(const QString& number);
    QString number() const { return m_number; }
    void setColor(const QColor& color);
    // Tests drive the animation with a manual clock.
    void setClock(std::shared_ptr<Clock> clock);

    bool isAnimating() const { return m_animating; }
    const NumericBlurTransition& transition() const { return m_transition; }
    // The glyphs of every visible slot at the clock's current time, left to right.
    QList<QList<NumericBlurTransition::Glyph>> visibleGlyphs() const;
    // The x offset of the first visible slot (after the prefix).
    qreal firstSlotOffset() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Draws one glyph of a transition with its baseline's left end at `at`, faded and blurred
    // as the glyph says (with the painter's pen and font).
    static void drawGlyph(QPainter& painter, QPointF at, const NumericBlurTransition::Glyph& glyph);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed();
    void settle();
    QList<int> visibleSlots() const;
    QString reservedText() const;
    double now() const;

    QString m_number;
    QString m_prefix;
    QString m_suffix;
    QFont m_font;
    int m_integerPlaces;
    bool m_leadingAligned;
    bool m_compactWidth;
    QColor m_color;
    std::shared_ptr<Clock> m_clock = Clock::system();
    NumericBlurTransition m_transition;
    bool m_animating = false;
    QTimer m_frames;
    DelayedCall m_settling;
};

} // namespace cw
