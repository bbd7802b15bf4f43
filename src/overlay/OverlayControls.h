#pragma once

#include "core/AppBackground.h"
#include "ui/Switch.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

namespace cw {


// The overlay's compact labelled switch: the label, then the track; a click anywhere on the
// row flips it. To assistive technology it is a checkable button with the label as its name.
class OverlaySwitch : public QWidget {
    Q_OBJECT

public:
    explicit OverlaySwitch(qreal fontSize, QWidget* parent = nullptr);

    Switch* toggle() const { return m_switch; }
    bool isChecked() const;
    // Sets the value without telling the binding (the view follows its source).
    void setCheckedQuietly(bool on);
    void setText(const QString& text);
    QString text() const;
    void setColors(AppBackground background, const QColor& text);

Q_SIGNALS:
    void toggled(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_label;
    Switch* m_switch;
    QColor m_textColor;
    AppBackground m_background = AppBackground::white;
};

// The accent ring that marks the control a first-use tip talks about: 2 px wide, 3 px outside
// the control, drawn over the window's content where the control is, letting clicks through.
class OnboardingHighlight : public QWidget {
    Q_OBJECT

public:
    // The ring of `target` (made on first use; `target` needs a parent).
    static OnboardingHighlight* of(QWidget* target);
    static void set(QWidget* target, bool active);
    bool isActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit OnboardingHighlight(QWidget* target);
    void follow();
    QPointer<QWidget> m_target;
    bool m_active = false;
};

namespace OverlayStyle {
inline constexpr qreal caption2 = 11;
inline constexpr qreal caption = 12;
inline constexpr qreal footnote = 10; // the small caption

QString colour(const QColor& color);
QLabel* label(QWidget* parent, qreal size, const QColor& color, bool wrap = false);
// A borderless button showing a symbol (tinted) and optionally a title.
QToolButton* symbolButton(QWidget* parent, const QString& objectName);
void setSymbol(QToolButton* button, const QString& symbol, const QColor& color, int size = 16);
// The text colour of an overlay button as a style sheet, for views that keep one; prefer
// setTextColour, which leaves the whole drawing to the app style.
QString flatButton(const QColor& color);
void setTextColour(QToolButton* button, const QColor& color);
// A button title shown as written: "&" is not a mnemonic marker.
QString buttonText(QString text);
} // namespace OverlayStyle

} // namespace cw
