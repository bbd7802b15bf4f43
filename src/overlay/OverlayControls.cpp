/*
 * Builds small overlay controls: a labelled switch that toggles from anywhere on its row, an
 * accent ring that tracks a target widget, and helpers for labels, symbol buttons and text
 * colours. OverlaySwitch forwards its inner Switch's toggled signal and reapplies its colours when
 * its enabled state changes. OnboardingHighlight is a child of the target's window; each target's
 * ring is found by scanning the window's children, and it follows the target through event filters
 * on the target and each of its containers below the window.
 */
#include "overlay/OverlayControls.h"

#include "ui/AccessibleText.h"
#include "ui/AppStyle.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace cw {

OverlaySwitch::OverlaySwitch(qreal fontSize, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    m_label = new QLabel(this);
    m_label->setFont(Fonts::ui(fontSize));
    m_label->setTextFormat(Qt::PlainText);
    row->addWidget(m_label);
    m_switch = new Switch(this);
    m_switch->setMini(true);
    m_switch->setFixedSize(32, 18);
    row->addWidget(m_switch);
    setCursor(Qt::PointingHandCursor);
    // Forwarding signal-to-signal means that blocking m_switch in setCheckedQuietly also silences
    // this widget's toggled signal.
    connect(m_switch, &QAbstractButton::toggled, this, &OverlaySwitch::toggled);
}

bool OverlaySwitch::isChecked() const { return m_switch->isChecked(); }

void OverlaySwitch::setCheckedQuietly(bool on)
{
    // The blocker mutes m_switch's signals only for this scope, so the value changes with no
    // toggled signal reaching any binding.
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(on);
    m_switch->update();
}

void OverlaySwitch::setText(const QString& text)
{
    m_label->setText(text);
    // Keeps the accessible name identical to the visible label.
    AccessibleText::setName(m_switch, text);
}

QString OverlaySwitch::text() const { return m_label->text(); }

void OverlaySwitch::setColors(AppBackground background, const QColor& text)
{
    m_switch->setBackground(background);
    // Kept so changeEvent can reapply the same colours when the enabled state changes.
    m_background = background;
    m_textColor = text;
    // Quieter while disabled: the palette's disabled colour.
    AppStyle::setTextColour(m_label, text);
}

void OverlaySwitch::mousePressEvent(QMouseEvent* event)
{
    // A left press anywhere on the row goes through click(), which toggles and emits like a real
    // click; disabled rows and other buttons fall through to the base handler.
    if (event->button() == Qt::LeftButton && isEnabled()) {
        m_switch->click();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OverlaySwitch::changeEvent(QEvent* event)
{
    // Only after setColors has run once (m_textColor valid). Reapplying lets the label take the
    // colour that fits its new enabled state.
    if (event->type() == QEvent::EnabledChange && m_textColor.isValid())
        setColors(m_background, m_textColor);
    QWidget::changeEvent(event);
}

// The ring lives on the window's content so that nothing between clips its outer 3 px.
OnboardingHighlight::OnboardingHighlight(QWidget* target) : QWidget(target->window()), m_target(target)
{
    setObjectName(target->objectName() + QStringLiteral("-highlight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // The control moves when any of its containers moves, not only when it does itself.
    for (QWidget* w = target; w && w != parentWidget(); w = w->parentWidget())
        w->installEventFilter(this);
    hide();
}

OnboardingHighlight* OnboardingHighlight::of(QWidget* target)
{
    // A target with no parent gets no ring. Otherwise the lookup scans the window's direct
    // children, so a second call returns the ring made by the first.
    if (!target || !target->parentWidget())
        return nullptr;
    for (QObject* child : target->window()->children())
        if (auto* ring = qobject_cast<OnboardingHighlight*>(child); ring && ring->m_target == target)
            return ring;
    return new OnboardingHighlight(target);
}

void OnboardingHighlight::set(QWidget* target, bool active)
{
    // When switching off, first checks that a ring exists, so of() does not create one just to
    // hide it.
    if (!active && target && target->parentWidget()) {
        // No ring is made only to be switched off.
        bool exists = false;
        for (QObject* child : target->window()->children())
            if (auto* ring = qobject_cast<OnboardingHighlight*>(child); ring && ring->m_target == target)
                exists = true;
        if (!exists)
            return;
    }
    OnboardingHighlight* ring = of(target);
    if (!ring)
        return;
    ring->m_active = active;
    ring->follow();
}

void OnboardingHighlight::follow()
{
    if (!m_target)
        return;
    // The parent is the target's window, an ancestor of the target, so mapTo is valid. Example: a
    // target at (40,20) with size 100×30 gives a ring at (37,17) with size 106×36.
    const QPoint at = m_target->mapTo(parentWidget(), QPoint(0, 0));
    setGeometry(QRect(at, m_target->size()).adjusted(-3, -3, 3, 3));
    // isVisible is false when any container is hidden, so the ring hides along with its control.
    // raise keeps it above siblings added later.
    setVisible(m_active && m_target->isVisible());
    raise();
    update();
}

bool OnboardingHighlight::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->isWidgetType()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: follow(); break;
        default: break;
        }
    }
    // Never consumes an event: the watched widgets handle every event as usual.
    return false;
}

void OnboardingHighlight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::accent(), 2));
    painter.setBrush(Qt::NoBrush);
    // The 2 px pen is centred on a rect inset by 1 px, so the stroke stays inside the widget's
    // bounds.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

namespace OverlayStyle {

// HexArgb keeps the alpha, so translucent colours survive in the style sheet.
QString colour(const QColor& color) { return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)); }

QLabel* label(QWidget* parent, qreal size, const QColor& color, bool wrap)
{
    auto* l = new QLabel(parent);
    l->setFont(Fonts::ui(size));
    AppStyle::setTextColour(l, color);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    return l;
}

QToolButton* symbolButton(QWidget* parent, const QString& objectName)
{
    auto* b = new QToolButton(parent);
    if (!objectName.isEmpty())
        b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

void setSymbol(QToolButton* button, const QString& symbol, const QColor& color, int size)
{
    const QPixmap pixmap = Icons::tinted(symbol, size, color, button->devicePixelRatioF());
    button->setIcon(QIcon(pixmap));
    button->setIconSize(QSize(size, size));
    button->setProperty("symbol", symbol);
}

QString flatButton(const QColor& color)
{
    // Only the text colour: the face, the hover and the menu chevron are the app style's.
    return color.isValid() ? QStringLiteral("QToolButton { %1 }").arg(colour(color)) : QString();
}

void setTextColour(QToolButton* button, const QColor& color) { AppStyle::setTextColour(button, color); }

// Example: "Save & Close" becomes "Save && Close", which the button shows with a single "&" and no
// mnemonic.
QString buttonText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace OverlayStyle

} // namespace cw
