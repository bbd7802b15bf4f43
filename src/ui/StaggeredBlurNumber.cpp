/*
 * Draws a number between a fixed prefix and suffix, animating each character slot with a
 * NumericBlurTransition when the number changes. setNumber and a change of the reduce-motion
 * preference both go through changed(). It feeds the new slots to the transition at the clock's
 * time, repaints every 16 ms while the transition is active, and arms m_settling to call settle()
 * once the last slot has finished. paintEvent and visibleGlyphs read the same cells through
 * visibleSlots. The widget's width comes from reservedText, so digits changing within it do not
 * resize the widget.
 */
#include "ui/AccessibleText.h"
#include "ui/StaggeredBlurNumber.h"

#include "ui/Fonts.h"
#include "ui/MotionPreference.h"

#include <QPainter>

namespace cw {

// The transition starts from the initial number's slots, so the first paint shows that number
// without animating. The accessible name carries the whole text, prefix and suffix included.
StaggeredBlurNumber::StaggeredBlurNumber(const QString& number, const QString& prefix, const QString& suffix,
                                         qreal size, int integerPlaces, bool leadingAligned, bool compactWidth,
                                         QWidget* parent)
    : QWidget(parent), m_number(number), m_prefix(prefix), m_suffix(suffix), m_font(Fonts::digits(size)),
      m_integerPlaces(integerPlaces), m_leadingAligned(leadingAligned), m_compactWidth(compactWidth),
      m_transition(NumericBlurTransition::slots(number, integerPlaces))
{
    setFont(m_font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    AccessibleText::setName(this, m_prefix + m_number + m_suffix);
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&MotionPreference::shared(), &MotionPreference::reduceMotionChanged, this, [this] { changed(); });
}

void StaggeredBlurNumber::setClock(std::shared_ptr<Clock> clock)
{
    m_clock = std::move(clock);
    // The wait computed from now() and the settling timer then run on one clock.
    m_settling.setClock(m_clock);
}

double StaggeredBlurNumber::now() const { return m_clock->uptime(); }

void StaggeredBlurNumber::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void StaggeredBlurNumber::setNumber(const QString& number)
{
    if (number == m_number)
        return;
    // Compares the width template before and after by swapping the new number in and back. With
    // integerPlaces 2 and no compact width, 9.5 to 10.5 gives 00.0 both times and keeps the
    // geometry; with compact width, 0.0 becomes 00.0 and a new layout is asked for.
    const bool widthChanges = reservedText() != [&] {
        QString saved = m_number;
        m_number = number;
        QString text = reservedText();
        m_number = saved;
        return text;
    }();
    m_number = number;
    AccessibleText::setName(this, m_prefix + m_number + m_suffix);
    if (widthChanges)
        updateGeometry();
    changed();
}

void StaggeredBlurNumber::changed()
{
    const bool reduce = MotionPreference::shared().reduceMotion();
    const double t = now();
    m_transition.update(NumericBlurTransition::slots(m_number, m_integerPlaces), t, reduce);
    m_animating = !reduce && m_transition.isActive(t);
    if (m_animating) {
        m_frames.start();
        // Milliseconds until the last slot ends, rounded up and never negative: 0.3204 s left
        // waits 321 ms.
        const qint64 wait = qMax<qint64>(0, qint64(std::ceil((m_transition.lastEnd() - t) * 1000)));
        m_settling.start(wait, [this] { settle(); });
    } else {
        m_frames.stop();
        m_settling.cancel();
    }
    update();
}

void StaggeredBlurNumber::settle()
{
    // Rebuilds the transition from the final slots alone, so no cell keeps an in-between state
    // after the animation.
    m_transition = NumericBlurTransition(NumericBlurTransition::slots(m_number, m_integerPlaces));
    m_animating = false;
    m_frames.stop();
    update();
}

QString StaggeredBlurNumber::reservedText() const
{
    const QStringList parts = m_number.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    const int integerDigits = int(parts.value(0).size());
    // Each digit is reserved as a zero, and without compact width the integer part takes at least
    // integerPlaces zeros. With integerPlaces 3, the number 12.34 reserves 000.00.
    const int zeros = m_compactWidth ? integerDigits : qMax(integerDigits, m_integerPlaces);
    QString run(zeros, QLatin1Char('0'));
    if (parts.size() > 1)
        run += QLatin1Char('.') + QString(parts.at(1).size(), QLatin1Char('0'));
    return m_prefix + run + m_suffix;
}

QSize StaggeredBlurNumber::sizeHint() const
{
    const QFontMetricsF metrics(m_font);
    return QSize(qCeil(metrics.horizontalAdvance(reservedText())), qCeil(metrics.height()));
}

QList<int> StaggeredBlurNumber::visibleSlots() const
{
    const auto& cells = m_transition.cells();
    int first = 0;
    // Leading alignment starts at the first cell with a target and falls back to cell 0 when none
    // has one. Compact width skips cells without a target and can leave no slot at all.
    if (m_leadingAligned) {
        first = -1;
        for (int i = 0; i < cells.size(); ++i)
            if (cells.at(i).target) {
                first = i;
                break;
            }
        if (first < 0)
            first = 0;
    } else if (m_compactWidth) {
        // Only the digits present are reserved: blank positions take no room.
        while (first < cells.size() && !cells.at(first).target)
            ++first;
    }
    QList<int> indices;
    for (int i = first; i < cells.size(); ++i)
        indices.append(i);
    return indices;
}

QList<QList<NumericBlurTransition::Glyph>> StaggeredBlurNumber::visibleGlyphs() const
{
    QList<QList<NumericBlurTransition::Glyph>> result;
    const double t = m_animating ? now() : std::numeric_limits<double>::infinity();
    for (int index : visibleSlots())
        result.append(m_transition.cells().at(index).glyphs(t));
    return result;
}

qreal StaggeredBlurNumber::firstSlotOffset() const { return QFontMetricsF(m_font).horizontalAdvance(m_prefix); }

void StaggeredBlurNumber::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(m_font);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    const QFontMetricsF metrics(m_font);
    const qreal baseline = metrics.ascent();
    painter.setPen(color);
    qreal x = 0;
    painter.drawText(QPointF(x, baseline), m_prefix);
    x += metrics.horizontalAdvance(m_prefix);

    // Sampling at infinity gives each cell's settled glyphs while nothing animates.
    const double t = m_animating ? now() : std::numeric_limits<double>::infinity();
    const auto& cells = m_transition.cells();
    for (int index : visibleSlots()) {
        const auto& cell = cells.at(index);
        const bool point = cell.target == QChar(QLatin1Char('.'));
        // Each slot is as wide as a zero or a point, the same advances reservedText reserves. Each
        // glyph is centred in its slot, so a narrow digit does not shift the slots after it.
        const qreal width = metrics.horizontalAdvance(point ? QStringLiteral(".") : QStringLiteral("0"));
        for (const auto& glyph : cell.glyphs(t)) {
            const qreal gx = x + (width - metrics.horizontalAdvance(QString(glyph.character))) / 2;
            drawGlyph(painter, QPointF(gx, baseline), glyph);
        }
        // drawGlyph leaves the painter's opacity lowered; resetting it keeps the next slot and the
        // suffix from inheriting that opacity.
        painter.setOpacity(1);
        x += width;
    }
    painter.drawText(QPointF(x, baseline), m_suffix);
}

void StaggeredBlurNumber::drawGlyph(QPainter& painter, QPointF at, const NumericBlurTransition::Glyph& glyph)
{
    const QString text(glyph.character);
    if (glyph.blur < 0.05) {
        painter.setOpacity(glyph.opacity);
        painter.drawText(at, text);
        return;
    }
    // A cheap blur: the glyph spread over a small ring of offsets at lower opacity.
    static const QPointF ring[] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1},
                                   {0.7, 0.7}, {-0.7, 0.7}, {0.7, -0.7}, {-0.7, -0.7}};
    // Nine copies, the centre one included, each at a quarter of the glyph's opacity and offset by
    // up to 0.6 of the blur: a blur of 2 spreads them 1.2 pixels around the glyph.
    painter.setOpacity(glyph.opacity / 4.0);
    for (const QPointF& offset : ring)
        painter.drawText(at + offset * glyph.blur * 0.6, text);
}

} // namespace cw
