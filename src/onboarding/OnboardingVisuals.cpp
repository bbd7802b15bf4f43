/*
 * Draws the onboarding guide's moving parts: a background with two soft colour glows, a footer row
 * of step capsules with a counting "Step n of 6" label, and a text-like button that fades to
 * accent on hover. Each step-driven animation is a QVariantAnimation built by motion(), and its
 * duration is scaled by OnboardingMotion so a slow-motion preview stretches it. Calling setStep on
 * the atmosphere or the progress row records the old position, stops any running animation and
 * starts a new one. When motion is reduced, they jump straight to the end state instead. The
 * progress label runs on its own clock and a 16 ms repaint timer, so the number keeps moving after
 * the capsule animation ends.
 */
#include "OnboardingVisuals.h"

#include "core/AppPaths.h"
#include "core/ServiceGuide.h"
#include "ui/AccessibleText.h"
#include "ui/Fonts.h"
#include "ui/AppStyle.h"
#include "ui/StaggeredBlurNumber.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>
#include <QVariantAnimation>

namespace cw {
namespace {

// Treats the palette as dark when the window colour's lightness is below the midpoint of its
// 0..255 range.
bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// Linear interpolation: t = 0 gives from, t = 1 gives to, and t = 0.5 gives the midpoint.
QPointF mix(QPointF from, QPointF to, qreal t) { return from + (to - from) * t; }

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// One eased run from 0 to 1; the owner applies each value.
QVariantAnimation* motion(QObject* owner, int milliseconds, QEasingCurve curve, std::function<void(qreal)> apply)
{
    // Parented to owner, so the animation is deleted with it, and the lambda connection ends when
    // owner is destroyed.
    auto* animation = new QVariantAnimation(owner);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(milliseconds);
    animation->setEasingCurve(curve);
    QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                     [apply = std::move(apply)](const QVariant& value) { apply(value.toReal()); });
    return animation;
}

} // namespace

namespace OnboardingMotion {

double speed(bool onboardingPreview, const QStringList& arguments)
{
    // Slow motion needs both preview mode and the command-line flag; either alone keeps full
    // speed.
    return onboardingPreview && arguments.contains(QStringLiteral("--onboarding-slow-motion")) ? 0.2 : 1.0;
}

double speed()
{
    // Function-local static, so the speed is worked out once on first use and stays fixed for the
    // process.
    static const double value = speed(AppPaths::isOnboardingPreview(), QCoreApplication::arguments());
    return value;
}

// Divides by the speed and truncates: 1200 ms at speed 0.2 becomes 6000 ms, and at speed 1.0 stays
// 1200.
int scaled(int milliseconds) { return int(milliseconds / speed()); }

} // namespace OnboardingMotion

// MARK: background

OnboardingAtmosphere::OnboardingAtmosphere(OnboardingStep step, bool reduceMotion, QWidget* parent)
    : QWidget(parent), m_step(step), m_reduceMotion(reduceMotion)
{
    setObjectName(QStringLiteral("onboarding-atmosphere"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleText::setName(this, {});
    // The first step is shown at its place at once, with no animation on construction.
    std::tie(m_a, m_b) = centres(step);
    // Each tick reads the target from the current m_step, and the start points from m_fromA and
    // m_fromB, which setStep fills in before starting.
    m_motion = motion(this, OnboardingMotion::scaled(1200), QEasingCurve::InOutQuad, [this](qreal t) {
        const auto [a, b] = centres(m_step);
        m_a = mix(m_fromA, a, t);
        m_b = mix(m_fromB, b, t);
        update();
    });
}

std::pair<QPointF, QPointF> OnboardingAtmosphere::centres(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::language: return {{0.08, 0.18}, {0.94, 0.90}};
    case OnboardingStep::introduction: return {{0.32, 0.06}, {0.83, 0.66}};
    case OnboardingStep::models: return {{0.72, 0.15}, {0.22, 0.82}};
    case OnboardingStep::analysis: return {{0.94, 0.48}, {0.08, 0.46}};
    case OnboardingStep::permissions: return {{0.62, 0.86}, {0.24, 0.06}};
    case OnboardingStep::ready: return {{0.16, 0.62}, {0.88, 0.28}};
    }
    // Reached only for a value outside the listed steps; both glows then sit at the top-left
    // corner (0, 0).
    return {};
}

// The dark scheme uses weaker glows than the light one: 0.13 and 0.16 against 0.19 and 0.21.
std::pair<qreal, qreal> OnboardingAtmosphere::opacities(bool dark) { return dark ? std::pair{0.13, 0.16} : std::pair{0.19, 0.21}; }

bool OnboardingAtmosphere::isMoving() const { return m_motion->state() == QAbstractAnimation::Running; }

void OnboardingAtmosphere::setStep(OnboardingStep step)
{
    // Repeating the current step does not restart the move.
    if (step == m_step)
        return;
    m_step = step;
    // Stopping first keeps m_a and m_b wherever the last tick left them, so a step change mid-move
    // starts from the drawn position.
    m_motion->stop();
    if (m_reduceMotion) {
        std::tie(m_a, m_b) = centres(step);
        update();
        return;
    }
    m_fromA = m_a;
    m_fromB = m_b;
    m_motion->start();
}

void OnboardingAtmosphere::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The glows are translucent, so the window colour is painted underneath first.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const auto [alphaA, alphaB] = opacities(isDarkPalette(palette()));
    // The radius follows the width only: a 500 px wide widget gives glows of 390 px radius.
    const qreal radius = 0.78 * width();
    auto glow = [&](QPointF unit, QColor color, qreal alpha) {
        // Unit coordinates become pixels: (0.08, 0.18) in a 500 × 400 widget is (40, 72).
        const QPointF centre(unit.x() * width(), unit.y() * height());
        QRadialGradient gradient(centre, radius);
        gradient.setColorAt(0, withAlpha(color, alpha));
        // The colour fades to fully transparent at the radius, and the gradient's default padding
        // keeps everything beyond it transparent.
        gradient.setColorAt(1, withAlpha(color, 0));
        painter.fillRect(rect(), gradient);
    };
    glow(m_a, QColor::fromRgbF(0.96f, 0.58f, 0.73f), alphaA);
    glow(m_b, QColor::fromRgbF(0.43f, 0.67f, 0.98f), alphaB);
}

// MARK: step progress

namespace {
constexpr int capsuleHeight = 7;
constexpr int capsuleSpacing = 6;
// One wide capsule of 46, five narrow of 26 and five 6 px gaps add up to exactly 206.
constexpr int rowWidth = 206;
// How far a figure of the label travels while it fades, as a share of the line height.
constexpr double labelRise = 0.6;

// Each QChar of the text becomes one slot, so the label is animated character by character.
QList<NumericBlurTransition::Slot> characters(const QString& text)
{
    QList<NumericBlurTransition::Slot> slots;
    for (QChar c : text)
        slots.append(c);
    return slots;
}
} // namespace

OnboardingStepProgress::OnboardingStepProgress(OnboardingStep step, AppLanguage language, bool reduceMotion, QWidget* parent)
    : QWidget(parent), m_step(step), m_language(language), m_reduceMotion(reduceMotion), m_from(step),
      m_label(characters(label(step, language)))
{
    setObjectName(QStringLiteral("onboarding-step-progress"));
    AccessibleText::setName(this, label(step, language));
    m_labelFrames = new QTimer(this);
    // Roughly 60 repaints per second while the label counts.
    m_labelFrames->setInterval(16);
    // The frame is painted before the check, so the label's final state is drawn before the timer
    // stops.
    connect(m_labelFrames, &QTimer::timeout, this, [this] {
        update();
        if (!isCounting())
            m_labelFrames->stop();
    });
    // A spring that settles without bouncing past its end.
    m_motion = motion(this, OnboardingMotion::scaled(480), QEasingCurve::OutCubic, [this](qreal t) {
        // m_fraction drives both capsule widths and capsule colours in paintEvent.
        m_fraction = t;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString OnboardingStepProgress::label(OnboardingStep step, AppLanguage language)
{
    // The step's enum value is zero-based: a value of 2 gives "Step 3 of 6".
    const int n = int(step) + 1;
    return ServiceGuide::text(QStringLiteral("Step %1 of 6").arg(n), QStringLiteral("第 %1 步，共 6 步").arg(n), language);
}

int OnboardingStepProgress::targetWidth(OnboardingStep s, OnboardingStep current) { return s == current ? 46 : 26; }

QColor OnboardingStepProgress::capsuleColor(OnboardingStep s, OnboardingStep current)
{
    if (s == current)
        return Theme::accent();
    // Relies on the enum order: steps with a lower value than the current one count as done.
    if (int(s) < int(current))
        return withAlpha(Theme::accent(), 0.55);
    return withAlpha(Theme::textPrimary(false), 0.12);
}

QString OnboardingStepProgress::text() const { return label(m_step, m_language); }

bool OnboardingStepProgress::isMoving() const { return m_motion->state() == QAbstractAnimation::Running; }

qreal OnboardingStepProgress::capsuleWidth(OnboardingStep s) const
{
    // A capsule growing from 26 to 46 is 36 wide at fraction 0.5.
    const qreal from = targetWidth(s, m_from), to = targetWidth(s, m_step);
    return from + (to - from) * m_fraction;
}

void OnboardingStepProgress::setClock(std::shared_ptr<Clock> clock) { m_clock = std::move(clock); }

// Scaled by the motion speed: at 0.2, ten seconds of uptime advance the label by only two, so the
// count plays five times slower.
double OnboardingStepProgress::labelTime() const { return m_clock->uptime() * OnboardingMotion::speed(); }

bool OnboardingStepProgress::isCounting() const { return m_label.isActive(labelTime()); }

QList<QList<OnboardingStepProgress::LabelGlyph>> OnboardingStepProgress::labelGlyphs() const
{
    const double t = labelTime();
    QList<QList<LabelGlyph>> result;
    for (const NumericBlurTransition::Cell& cell : m_label.cells()) {
        // p is the eased progress of this cell since its own start, measured against the
        // transition's duration.
        const double p = NumericBlurTransition::easeOut((t - cell.start) / NumericBlurTransition::duration);
        const QList<NumericBlurTransition::Glyph> glyphs = cell.glyphs(t);
        QList<LabelGlyph> drawn;
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            // The arriving figure is the last one and comes up from below; the others rise away.
            const bool arriving = cell.target && p > 0 && i == glyphs.size() - 1;
            // The arriving glyph goes from 0.6 below to its resting place; the others go from rest
            // to 0.6 above. At p = 0.5 that is −0.3 and +0.3.
            const double rise = arriving ? -(1 - p) * labelRise : p * labelRise;
            drawn.append({glyphs[i].character, glyphs[i].opacity, glyphs[i].blur, rise});
        }
        result.append(drawn);
    }
    return result;
}

void OnboardingStepProgress::setStep(OnboardingStep step, AppLanguage language)
{
    const QString text = label(step, language);
    // A new step counts to its number; a new language is simply written.
    if (step != m_step && language == m_language && !m_reduceMotion) {
        m_label.update(characters(text), labelTime(), false);
        m_labelFrames->start();
    } else if (step != m_step || language != m_language) {
        // Rebuilding the transition shows the new text at once, with nothing left in flight.
        m_label = NumericBlurTransition(characters(text));
    }
    m_language = language;
    AccessibleText::setName(this, text);
    if (step != m_step) {
        m_motion->stop();
        // Starts from what is drawn now, so a quick second change does not jump.
        m_from = m_fraction < 1.0 && m_fraction > 0.0 ? m_from : m_step;
        m_step = step;
        if (m_reduceMotion) {
            // With reduced motion, origin and target match and the fraction is complete, so the
            // new layout is drawn at once.
            m_from = step;
            m_fraction = 1.0;
        } else {
            m_fraction = 0.0;
            m_motion->start();
        }
    }
    update();
}

QSize OnboardingStepProgress::sizeHint() const
{
    const QFontMetrics metrics(Fonts::ui(12, QFont::Medium));
    // The height is the capsule row, a 9 px gap and one line of the 12-point label.
    return {rowWidth, capsuleHeight + 9 + metrics.height()};
}

void OnboardingStepProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal x = 0;
    for (OnboardingStep s : allOnboardingSteps) {
        const qreal width = capsuleWidth(s);
        QColor color = capsuleColor(s, m_step);
        // Colours are blended only while a move is in progress; at fraction 1 the target colour is
        // used as is.
        if (!m_reduceMotion && m_fraction < 1.0) {
            const QColor from = capsuleColor(s, m_from);
            color = QColor::fromRgbF(from.redF() + (color.redF() - from.redF()) * m_fraction,
                                     from.greenF() + (color.greenF() - from.greenF()) * m_fraction,
                                     from.blueF() + (color.blueF() - from.blueF()) * m_fraction,
                                     from.alphaF() + (color.alphaF() - from.alphaF()) * m_fraction);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // A corner radius of half the height gives rounded pill ends.
        painter.drawRoundedRect(QRectF(x, 0, width, capsuleHeight), capsuleHeight / 2.0, capsuleHeight / 2.0);
        x += width + capsuleSpacing;
    }
    const QFont font = Fonts::ui(12, QFont::Medium);
    const QFontMetricsF metrics(font);
    // The label area starts 9 px below the capsules and fills the rest of the widget.
    const QRectF area(0, capsuleHeight + 9, width(), height() - capsuleHeight - 9);
    painter.setFont(font);
    painter.setPen(Theme::textSecondary(isDarkPalette(palette())));
    // Clipping cuts off glyphs that rise above or sink below the label area while they animate.
    painter.setClipRect(area);
    const qreal baseline = area.top() + metrics.ascent();
    const auto& cells = m_label.cells();
    const QList<QList<LabelGlyph>> glyphs = labelGlyphs();
    qreal at = 0;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Each cell's width comes from its target character, or a space if it has none, so
        // positions do not shift while glyphs change.
        const qreal advance = metrics.horizontalAdvance(QString(cells[i].target.value_or(QLatin1Char(' '))));
        for (const LabelGlyph& glyph : glyphs[i]) {
            // Each glyph is centred within its cell's width, whatever its own advance.
            const qreal x = at + (advance - metrics.horizontalAdvance(QString(glyph.character))) / 2;
            // A positive rise moves the glyph up, by that share of the line height.
            StaggeredBlurNumber::drawGlyph(painter, QPointF(x, baseline - glyph.rise * metrics.height()),
                                           {glyph.character, glyph.opacity, glyph.blur});
        }
        at += advance;
    }
}

// MARK: quiet button

OnboardingQuietButton::OnboardingQuietButton(bool reduceMotion, QWidget* parent) : QPushButton(parent), m_reduceMotion(reduceMotion)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFont(Fonts::ui(13, QFont::Medium));
    // The hover fade keeps its own pace: it follows the pointer, not the steps.
    m_motion = new QVariantAnimation(this);
    m_motion->setDuration(160);
    m_motion->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_motion, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_hover = value.toReal();
        update();
    });
}

QSize OnboardingQuietButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 8 px and 20 px margins match the 4 px and 10 px insets that paintEvent takes off each
    // side.
    return {metrics.horizontalAdvance(text()) + 8, metrics.height() + 20};
}

QColor OnboardingQuietButton::textColor() const
{
    const QColor secondary = Theme::textSecondary(false), accent = Theme::accent();
    // Checked in order: disabled shows secondary, pressed shows full accent, and otherwise the
    // hover amount blends the two.
    if (!isEnabled())
        return secondary;
    if (isDown())
        return accent;
    const qreal t = m_hover;
    // m_hover of 0.5 gives the colour halfway between secondary and accent.
    return QColor::fromRgbF(secondary.redF() + (accent.redF() - secondary.redF()) * t,
                            secondary.greenF() + (accent.greenF() - secondary.greenF()) * t,
                            secondary.blueF() + (accent.blueF() - secondary.blueF()) * t);
}

qreal OnboardingQuietButton::drawnOpacity() const
{
    if (!isEnabled())
        return 0.45;
    return isDown() ? 0.65 : 1.0;
}

void OnboardingQuietButton::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_motion->stop();
    // A disabled button always fades back to 0, even while the pointer is over it.
    const qreal target = hovered && isEnabled() ? 1.0 : 0.0;
    if (m_reduceMotion) {
        m_hover = target;
        update();
        return;
    }
    // Starting from the current m_hover lets a fade reverse mid-way without a jump.
    m_motion->setStartValue(m_hover);
    m_motion->setEndValue(target);
    m_motion->start();
}

void OnboardingQuietButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    setHovered(true);
}

void OnboardingQuietButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    setHovered(false);
}

void OnboardingQuietButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(drawnOpacity());
    painter.setFont(font());
    painter.setPen(textColor());
    const QRect area = rect().adjusted(4, 10, -4, -10);
    painter.drawText(area, Qt::AlignCenter, text());
    // The underline appears as soon as the pointer enters, and its alpha (0.6 × m_hover) fades in
    // with the colour.
    if (isEnabled() && m_hovered) {
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        const int left = area.center().x() - textWidth / 2;
        // Places the line a little below the text's visual centre, close to its baseline.
        const int baseline = area.center().y() + metrics.ascent() / 2 + 2;
        painter.setPen(QPen(withAlpha(Theme::accent(), 0.6 * m_hover), 1));
        painter.drawLine(left, baseline, left + textWidth, baseline);
    }
    // A text without a face: the ring is what shows the keyboard is on it.
    if (AppStyle::showsKeyboardFocus(this)) {
        // Resets the opacity so the focus ring is not dimmed by the disabled or pressed opacity.
        painter.setOpacity(1);
        AppStyle::paintFocusRing(painter, QRectF(rect()).adjusted(0, 6, 0, -6), 6);
    }
}

} // namespace cw
