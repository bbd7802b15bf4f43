#pragma once

#include "core/AppLanguage.h"
#include "core/OnboardingState.h"
#include "support/Clock.h"
#include "ui/NumericBlurTransition.h"

#include <QPointF>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <utility>

class QTimer;
class QVariantAnimation;

namespace cw {

// How fast the guide's step animations run: a fifth of their speed in the preview when it
// is asked to slow down (to watch them), else full speed.
namespace OnboardingMotion {
double speed(bool onboardingPreview, const QStringList& arguments);
// For this process.
double speed();
// A step animation's duration at that speed.
int scaled(int milliseconds);
} // namespace OnboardingMotion

// The guide's background: the window colour with two soft glows that move to new places on
// every step. Never takes clicks.
class OnboardingAtmosphere : public QWidget {
    Q_OBJECT

public:
    OnboardingAtmosphere(OnboardingStep step, bool reduceMotion, QWidget* parent = nullptr);

    void setStep(OnboardingStep step);
    OnboardingStep step() const { return m_step; }
    // Where the two glows stand now, in unit coordinates of the window.
    std::pair<QPointF, QPointF> centres() const { return {m_a, m_b}; }
    bool isMoving() const;

    // Where they stand for a step.
    static std::pair<QPointF, QPointF> centres(OnboardingStep step);
    // The glows' opacities in the light or dark scheme.
    static std::pair<qreal, qreal> opacities(bool dark);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OnboardingStep m_step;
    bool m_reduceMotion;
    QPointF m_a, m_b, m_fromA, m_fromB;
    QVariantAnimation* m_motion = nullptr;
};

// The footer's step indicator: six capsules (the current one wide) over "Step n of 6", whose
// number counts to the new step (the old figure rises out, the new one rises in) unless
// motion is reduced.
class OnboardingStepProgress : public QWidget {
    Q_OBJECT

public:
    OnboardingStepProgress(OnboardingStep step, AppLanguage language, bool reduceMotion, QWidget* parent = nullptr);

    void setStep(OnboardingStep step, AppLanguage language);
    QString text() const;
    // The capsule of step `s` as it is drawn now (while the row animates, in between).
    qreal capsuleWidth(OnboardingStep s) const;
    bool isMoving() const;

    // One glyph of the label as it is drawn now: `rise` is how far above (negative: below)
    // its resting place, as a share of the line height.
    struct LabelGlyph {
        QChar character;
        double opacity = 1;
        double blur = 0;
        double rise = 0;
    };
    // Each character position of the label with what it draws now, left to right.
    QList<QList<LabelGlyph>> labelGlyphs() const;
    bool isCounting() const;
    // Tests drive the count with a manual clock.
    void setClock(std::shared_ptr<Clock> clock);

    static QString label(OnboardingStep step, AppLanguage language);
    static int targetWidth(OnboardingStep s, OnboardingStep current);
    // Accent at full strength for the current step, faded for the ones done, faint after it.
    static QColor capsuleColor(OnboardingStep s, OnboardingStep current);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The label's clock, running at the guide's motion speed.
    double labelTime() const;

    OnboardingStep m_step;
    AppLanguage m_language;
    bool m_reduceMotion;
    OnboardingStep m_from;
    qreal m_fraction = 1.0;
    QVariantAnimation* m_motion = nullptr;
    std::shared_ptr<Clock> m_clock = Clock::system();
    NumericBlurTransition m_label;
    QTimer* m_labelFrames = nullptr;
};

// The footer's text-like button: secondary text that turns accent and underlined on hover.
class OnboardingQuietButton : public QPushButton {
    Q_OBJECT

public:
    OnboardingQuietButton(bool reduceMotion, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    bool isHovered() const { return m_hovered; }
    // What it is drawn with now.
    QColor textColor() const;
    qreal drawnOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    bool m_reduceMotion;
    bool m_hovered = false;
    qreal m_hover = 0;  // 0..1, eased
    QVariantAnimation* m_motion = nullptr;
};

} // namespace cw
