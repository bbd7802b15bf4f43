#include "ui/AppStyle.h"

#include "ui/AccessibleControls.h"
#include "ui/FocusInView.h"
#include "ui/Theme.h"
#include "ui/WheelFocusGuard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <QStyleFactory>
#include <QStyleOption>

namespace cw {

namespace {

const char* const prominentProperty = "cw-prominent";
const char* const linkProperty = "cw-link";
const char* const tileProperty = "cw-tile";
constexpr int menuChevronWidth = 14;
constexpr int tileInset = 12;

bool darkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(qBound<qreal>(0, color.alphaF() * alpha, 1)));
    return color;
}

// The neutral line around buttons, fields and unchecked boxes: it shows the control's shape at
// 3:1 on either scheme's surfaces, quieter (`strength` below 1) where the control is disabled.
QColor outline(const QPalette& palette, qreal strength = 1.0)
{
    return withAlpha(Theme::controlBorder(darkPalette(palette)), strength);
}

QColor accentFor(const QStyleOption* option)
{
    QColor accent = Theme::accent();
    if (!(option->state & QStyle::State_Enabled))
        accent.setAlphaF(0.45f);
    return accent;
}

// The keyboard focus: a ring in the accent, solid so it reads against any surface.
void focusRing(QPainter* painter, const QRectF& rect, qreal radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(Theme::accent(), 2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter->restore();
}

bool keyboardFocus(const QStyleOption* option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

// A button face: filled with the accent when prominent, the palette's button colour with a
// thin outline otherwise; a flat button shows a face only while hovered or pressed.
// The rounded frame of a text field, drawn with an accent ring while it has the focus.
void fieldFrame(QPainter* painter, const QStyleOption* option)
{
    const QRectF rect = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool focused = option->state & QStyle::State_HasFocus;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(option->palette.brush(QPalette::Base));
    painter->setPen(AppStyle::fieldOutline(option->palette, focused));
    painter->drawRoundedRect(rect, 6, 6);
    painter->restore();
}

void buttonPanel(QPainter* painter, const QStyleOption* option, bool prominent, bool flat)
{
    const QStyle::State state = option->state;
    const bool enabled = state & QStyle::State_Enabled;
    const bool pressed = enabled && (state & (QStyle::State_Sunken | QStyle::State_On));
    const bool hovered = enabled && (state & QStyle::State_MouseOver);
    const QRectF rect = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = qMin<qreal>(Theme::Radius::control, rect.height() / 2);
    if (flat && !pressed && !hovered) {
        if (keyboardFocus(option))
            focusRing(painter, option->rect, radius);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const bool dark = darkPalette(option->palette);
    if (prominent) {
        QColor fill = accentFor(option);
        if (pressed)
            fill = fill.darker(115);
        else if (hovered)
            fill = fill.lighter(110);
        // On a dark surface the accent alone stands out too little: a lighter edge outlines it.
        painter->setPen(dark && enabled ? QPen(Theme::accentText(true), 1) : QPen(Qt::NoPen));
        painter->setBrush(fill);
        painter->drawRoundedRect(rect, radius, radius);
    } else if (flat) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(option->palette.color(QPalette::WindowText), pressed ? 0.14 : 0.08));
        painter->drawRoundedRect(rect, radius, radius);
    } else {
        QColor fill = option->palette.color(QPalette::Button);
        if (pressed)
            fill = dark ? fill.lighter(125) : fill.darker(110);
        else if (hovered)
            fill = dark ? fill.lighter(112) : fill.darker(104);
        if (!enabled)
            fill = withAlpha(fill, 0.6);
        painter->setPen(QPen(outline(option->palette, enabled ? 1.0 : 0.6), 1));
        painter->setBrush(fill);
        painter->drawRoundedRect(rect, radius, radius);
    }
    if (keyboardFocus(option)) {
        // On the accent's own fill an accent ring would vanish: a white one inside the edge.
        if (prominent && enabled)
            AppStyle::paintFocusRing(*painter, rect.adjusted(2, 2, -2, -2), radius - 2, true);
        else
            focusRing(painter, option->rect, radius);
    }
    painter->restore();
}

// The combo's chevron, centred on the arrow area (never sitting on the text's baseline);
// `up` points it the other way (a spin box's upper step).
void chevron(QPainter* painter, const QRect& area, const QColor& color, bool up = false, qreal half = 3.5)
{
    const QPointF centre = QRectF(area).center();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const qreal dip = up ? -half / 2 : half / 2;
    const QPointF points[] = {centre + QPointF(-half, -dip), centre + QPointF(0, dip), centre + QPointF(half, -dip)};
    painter->drawPolyline(points, 3);
    painter->restore();
}

// The windows (or parts) that keep one look, each until it is destroyed. Asked about every
// widget's every showing, so a set of pointers rather than a property read on each ancestor.
QSet<const QWidget*>& fixedLookWindows()
{
    static QSet<const QWidget*> windows;
    return windows;
}

const QWidget* fixedLookOwner(const QWidget* widget)
{
    const QSet<const QWidget*>& windows = fixedLookWindows();
    if (windows.isEmpty())
        return nullptr;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (windows.contains(w))
            return w;
    return nullptr;
}

int fixedLookChecks = 0;

// A widget styled by a style sheet (its own or an ancestor's) takes the desktop's palette,
// not its parent's, and one polished before it joined its window keeps the colours it had
// then. Inside a fixed-look window, every role still equal to the desktop's where the parent's
// differs is taken from the parent again; roles the program chose on purpose (a secondary text
// colour) differ from the desktop's and stay. Whether the widget's palette changed.
bool takeParentsColours(QWidget* widget)
{
    ++fixedLookChecks;
    QWidget* parent = widget->parentWidget();
    if (!parent)
        return false;
    // A widget under a style sheet does not inherit its parent's palette at all (Qt gives it
    // the desktop's); it is handled like one with a palette of its own.
    const bool ownPalette = widget->testAttribute(Qt::WA_SetPalette) || widget->testAttribute(Qt::WA_StyleSheet);
    if (!ownPalette) {
        // Meant to inherit, yet holding the colours it was polished with: inherit again.
        if (widget->palette() == parent->palette())
            return false;
        widget->setPalette(QPalette());
        return true;
    }
    const QPalette desktop = QApplication::palette(widget);
    const QPalette inherited = parent->palette();
    QPalette own = widget->palette();
    bool changed = false;
    for (int g = 0; g < int(QPalette::NColorGroups); ++g) {
        const auto group = QPalette::ColorGroup(g);
        for (int r = 0; r < int(QPalette::NColorRoles); ++r) {
            const auto role = QPalette::ColorRole(r);
            if (own.color(group, role) == desktop.color(group, role)
                && inherited.color(group, role) != desktop.color(group, role)) {
                own.setColor(group, role, inherited.color(group, role));
                changed = true;
            }
        }
    }
    if (changed)
        widget->setPalette(own);
    return changed;
}

// Gives `widget` its parent's colours again, and the widgets inside it theirs where that may
// have left them wrong: all of them when `whole` (a part that has just joined the window, none
// of it seen here in its new place), else only below a widget whose colours changed, since
// Qt's own propagation stops at the ones that hold colours of their own. Every widget is seen
// here on its own polish, showing and change of style, so a widget whose colours are right
// has nothing below it to set right that will not be seen on its own event.
void reinherit(QWidget* widget, bool whole)
{
    if (!takeParentsColours(widget) && !whole)
        return;
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            reinherit(w, true);
}

class FixedLookKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::StyleChange && type != QEvent::ParentChange && type != QEvent::Polish)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const QWidget* owner = widget ? fixedLookOwner(widget) : nullptr;
        if (!owner)
            return false;
        // Under a desktop palette equal to the fixed one there is nothing to take back.
        const QPalette desktop = QApplication::palette();
        const QPalette fixed = owner->palette();
        if (desktop.color(QPalette::WindowText) == fixed.color(QPalette::WindowText)
            && desktop.color(QPalette::Window) == fixed.color(QPalette::Window))
            return false;
        // A widget moved in brings its own inside with it, which gets no event of its own.
        reinherit(widget, type == QEvent::ParentChange);
        return false;
    }
};

void ensureKeeper()
{
    static FixedLookKeeper* keeper = nullptr;
    if (!keeper && qApp) {
        keeper = new FixedLookKeeper(qApp);
        qApp->installEventFilter(keeper);
    }
}

} // namespace

const QWidget* AppStyle::fixedLookOwner(const QWidget* widget) { return cw::fixedLookOwner(widget); }

int AppStyle::fixedLookChecks() { return cw::fixedLookChecks; }

void AppStyle::paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, bool onAccent)
{
    if (!onAccent) {
        focusRing(&painter, rect, radius);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

QPen AppStyle::fieldOutline(const QPalette& palette, bool focused)
{
    return focused ? QPen(Theme::accent(), 1.5) : QPen(outline(palette), 1);
}

bool AppStyle::holdsFocusedField(const QWidget* holder)
{
    const auto* field = qobject_cast<const QLineEdit*>(QApplication::focusWidget());
    return field && !field->hasFrame() && field->parentWidget() == holder && holder;
}

bool AppStyle::showsKeyboardFocus(const QWidget* widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void AppStyle::setFixedPalette(QWidget* window, const QPalette& palette)
{
    ensureKeeper();
    if (!fixedLookWindows().contains(window)) {
        fixedLookWindows().insert(window);
        QObject::connect(window, &QObject::destroyed, [window] { fixedLookWindows().remove(window); });
    }
    window->setPalette(palette);
}

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QStringList AppStyle::fallbackFamilies()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans CJK TC"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Noto Color Emoji")};
}

QStringList AppStyle::latinFamilies()
{
    return {QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans")};
}

QString AppStyle::interfaceFamily(const QString& desktopFamily)
{
    // A desktop theme names a real face, which stays. Without one the font is the generic
    // "Sans Serif", which Qt looks up only after the fallback faces: Latin text would be drawn
    // with the CJK face's Latin glyphs, and its regular and bold files with their layout tables
    // would take about 4 MB of every running program, in English too. A Latin face of the widths
    // the windows are laid out for comes first instead; the CJK faces still draw Chinese.
    // Qt's and fontconfig's names of the generic family (asking Qt which face draws it would
    // load that face too).
    static const QStringList generic{QStringLiteral("Sans Serif"), QStringLiteral("sans-serif"), QStringLiteral("sans")};
    if (!generic.contains(desktopFamily, Qt::CaseInsensitive))
        return desktopFamily;
    for (const QString& family : latinFamilies())
        if (QFontDatabase::hasFamily(family))
            return family;
    return desktopFamily;
}

void AppStyle::install(QApplication& app)
{
    Q_UNUSED(app);
    QApplication::setStyle(new AppStyle);
    ensureKeeper();
    FocusInView::install();
    AccessibleControls::install();
    QFont font = QApplication::font();
    QStringList families{interfaceFamily(font.family()), font.family()};
    families.removeDuplicates();
    for (const QString& family : fallbackFamilies())
        if (!families.contains(family))
            families.append(family);
    font.setFamilies(families);
    QApplication::setFont(font);
}

void AppStyle::setProminent(QAbstractButton* button, bool prominent)
{
    button->setProperty(prominentProperty, prominent);
    button->update();
}

bool AppStyle::isProminent(const QWidget* widget)
{
    return widget && widget->property(prominentProperty).toBool();
}

void AppStyle::setLink(QAbstractButton* button, const QColor& colour)
{
    button->setProperty(linkProperty, true);
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setFlat(true);
    else if (auto* tool = qobject_cast<QToolButton*>(button))
        tool->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    setTextColour(button, colour);
    button->updateGeometry();
    button->update();
}

void AppStyle::setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, role, colour);
        palette.setColor(QPalette::Disabled, role, withAlpha(colour, 0.45));
    }
    widget->setPalette(palette);
}

void AppStyle::setTile(QAbstractButton* button, const QColor& fill)
{
    button->setProperty(tileProperty, fill);
    button->update();
}

bool AppStyle::isLink(const QWidget* widget) { return widget && widget->property(linkProperty).toBool(); }

bool AppStyle::isTile(const QWidget* widget) { return widget && widget->property(tileProperty).value<QColor>().isValid(); }

bool AppStyle::isPopUp(const QWidget* widget)
{
    if (!widget || !widget->isWindow())
        return false;
    if (qobject_cast<const QMenu*>(widget))
        return true;
    // A combo's drop-down list and a control's pop-over are framed pop-up windows; a tooltip is
    // not one.
    return widget->windowType() == Qt::Popup && qobject_cast<const QFrame*>(widget);
}

namespace {

QRegion popUpMask(const QRect& rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), AppStyle::popUpRadius, AppStyle::popUpRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

// A pop-up is a window of its own, so it does not inherit the colours of the window it opens
// from and would show the desktop's grey window colour beside the program's white controls. It
// takes the colours of the control it belongs to, filled with their base colour, the chosen
// row in the accent.
void dressPopUp(QWidget* popUp)
{
    const QWidget* owner = popUp->parentWidget();
    QPalette palette = owner ? owner->palette() : QApplication::palette(popUp);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Base));
        if (group != QPalette::Disabled) {
            palette.setColor(group, QPalette::Highlight, Theme::accent());
            palette.setColor(group, QPalette::HighlightedText, Qt::white);
        }
    }
    if (popUp->palette() != palette)
        popUp->setPalette(palette);
    // A combo's list fills each row with the colours it was given itself, where it was given
    // none with the desktop's menu colours.
    for (QAbstractItemView* list : popUp->findChildren<QAbstractItemView*>(Qt::FindDirectChildrenOnly))
        if (list->palette() != palette || !list->testAttribute(Qt::WA_SetPalette))
            list->setPalette(palette);
}

// The pop-up's edge: visible against the window under it, where no shadow sets it apart.
void popUpOutline(QPainter* painter, const QRect& rect, const QPalette& palette)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(withAlpha(Theme::controlBorder(darkPalette(palette)), 0.55), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), AppStyle::popUpRadius - 0.5,
                             AppStyle::popUpRadius - 0.5);
    painter->restore();
}

// A multi-line field (notes, instructions, terms): framed and rounded like a line edit.
bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

} // namespace

void AppStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    // A scroll area holding a page is no stop of its own: it would hold the focus showing
    // nothing, while Tab through the page's controls already brings each into view.
    if (widget->metaObject() == &QScrollArea::staticMetaObject && widget->focusPolicy() != Qt::NoFocus)
        widget->setFocusPolicy(Qt::NoFocus);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
        // A scroll bar shows only when there is something to scroll.
        if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) || qobject_cast<QScrollBar*>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
    if (isPopUp(widget)) {
        dressPopUp(widget);
        // Shown again and again, and a combo sets its list's colours anew on its own changes:
        // dressed on every showing, rounded on every size.
        widget->installEventFilter(this);
    }
    // A field without a frame has its focus shown by what holds it (holdsFocusedField).
    if (qobject_cast<QLineEdit*>(widget))
        widget->installEventFilter(this);
    WheelFocusGuard::attach(widget);
}

void AppStyle::unpolish(QWidget* widget)
{
    if (qobject_cast<QLineEdit*>(widget))
        widget->removeEventFilter(this);
    if (isPopUp(widget)) {
        widget->removeEventFilter(this);
        widget->clearMask();
    }
    WheelFocusGuard::detach(widget);
    QProxyStyle::unpolish(widget);
}

bool AppStyle::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto* field = qobject_cast<QLineEdit*>(watched); field && !field->hasFrame() && field->parentWidget())
            field->parentWidget()->update();
        return QProxyStyle::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && isPopUp(widget)) {
        if (event->type() == QEvent::Show) {
            dressPopUp(widget);
            widget->setMask(popUpMask(widget->rect()));
        } else if (event->type() == QEvent::Resize) {
            widget->setMask(popUpMask(widget->rect()));
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return scrollBarExtent;
    case PM_ScrollBarSliderMin:
        return scrollBarSliderMin;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return indicatorSize;
    case PM_ButtonDefaultIndicator:
        return 0;
    case PM_ScrollView_ScrollBarOverlap:
        return 0;
    case PM_SliderLength:
    case PM_SliderControlThickness:
    case PM_SliderThickness:
        return sliderHandleSize;
    case PM_DefaultFrameWidth:
        // Room for the rounded corners, so the square text area (or a pop-up's list) never
        // pokes through them.
        if (isTextField(widget) && static_cast<const QFrame*>(widget)->frameShape() != QFrame::NoFrame)
            return textEditFrame;
        // A combo's list sits inside the rounded edge, clear of its corners.
        if (isPopUp(widget) && widget->inherits("QComboBoxPrivateContainer"))
            return 2;
        return QProxyStyle::pixelMetric(metric, option, widget);
    case PM_MenuPanelWidth:
        return 1;
    case PM_MenuVMargin:
        return popUpInset - 1;
    case PM_MenuHMargin:
        return popUpInset - 1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_ScrollBar_Transient:
        return 0;
    case SH_ScrollBar_ContextMenu:
        return 0;
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    case SH_Menu_Mask:
        // Menus and combo lists set this mask on each resize: their rounded corners.
        if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && option && isPopUp(widget)) {
            mask->region = popUpMask(option->rect);
            return 1;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect AppStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_LineEditContents) {
        // The text starts where a combo's does, not against the frame; QLineEdit keeps 2 pixels
        // of its own on each side.
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0)
            return option->rect.adjusted(fieldTextInset - 2, frame->lineWidth, -(fieldTextInset - 2), -frame->lineWidth);
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

namespace {

// Where a horizontal slider's handle and groove go: the handle's band is the widget's height
// less the tick marks' room, the groove runs along the band's middle.
QRect sliderBand(const QStyleOptionSlider* slider)
{
    const int ticks = 5;
    QRect band = slider->rect;
    if (slider->tickPosition & QSlider::TicksAbove)
        band.setTop(band.top() + ticks);
    if (slider->tickPosition & QSlider::TicksBelow)
        band.setBottom(band.bottom() - ticks);
    return band;
}

} // namespace

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                               const QWidget* widget) const
{
    if (control == CC_Slider) {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option); slider && slider->orientation == Qt::Horizontal) {
            const QRect r = slider->rect;
            const QRect band = sliderBand(slider);
            switch (subControl) {
            case SC_SliderHandle: {
                const int x = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                                      r.width() - sliderHandleSize, slider->upsideDown);
                return visualRect(slider->direction, r,
                                  QRect(r.left() + x, band.center().y() - sliderHandleSize / 2 + 1, sliderHandleSize, sliderHandleSize));
            }
            case SC_SliderGroove:
                return r;
            case SC_SliderTickmarks:
                return r;
            default:
                break;
            }
        }
    }
    if (control == CC_SpinBox) {
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
            const QRect r = spin->rect;
            const bool buttons = spin->buttonSymbols != QAbstractSpinBox::NoButtons;
            const int arrows = buttons ? spinArrowWidth : 0;
            const int inset = spin->frame ? 2 : 0;
            QRect result;
            switch (subControl) {
            case SC_SpinBoxFrame:
                result = r;
                break;
            case SC_SpinBoxEditField:
                result = QRect(r.left() + fieldTextInset - 2, r.top() + inset, r.width() - (fieldTextInset - 2) - arrows - 2,
                               r.height() - 2 * inset);
                break;
            case SC_SpinBoxUp:
                if (!buttons)
                    return {};
                result = QRect(r.right() - arrows, r.top() + inset, arrows, r.height() / 2 - inset);
                break;
            case SC_SpinBoxDown:
                if (!buttons)
                    return {};
                result = QRect(r.right() - arrows, r.top() + r.height() / 2, arrows, r.height() - r.height() / 2 - inset);
                break;
            default:
                return QProxyStyle::subControlRect(control, option, subControl, widget);
            }
            return visualRect(spin->direction, r, result);
        }
    }
    if (control == CC_ComboBox) {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            const QRect r = combo->rect;
            QRect result;
            switch (subControl) {
            case SC_ComboBoxFrame:
                result = r;
                break;
            case SC_ComboBoxArrow:
                result = QRect(r.right() - comboArrowWidth + 1, r.top(), comboArrowWidth, r.height());
                break;
            case SC_ComboBoxEditField:
                result = QRect(r.left() + comboTextInset, r.top() + 2, r.width() - comboTextInset - comboArrowWidth, r.height() - 4);
                break;
            case SC_ComboBoxListBoxPopup:
                result = r;
                break;
            default:
                return QProxyStyle::subControlRect(control, option, subControl, widget);
            }
            return visualRect(combo->direction, r, result);
        }
    }
    if (control == CC_ScrollBar) {
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            // No step arrows: the groove is the whole bar and the handle moves inside it.
            const QRect r = bar->rect;
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const int length = horizontal ? r.width() : r.height();
            const qint64 range = qint64(bar->maximum) - bar->minimum;
            int handle = length;
            if (range > 0)
                handle = int(qMax<qint64>(scrollBarSliderMin, qint64(bar->pageStep) * length / (range + bar->pageStep)));
            handle = qMin(handle, length);
            const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                                      bar->upsideDown);
            auto along = [&](int from, int size) {
                return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                                  : QRect(r.left(), r.top() + from, r.width(), size);
            };
            QRect result;
            switch (subControl) {
            case SC_ScrollBarSlider:
                result = along(start, handle);
                break;
            case SC_ScrollBarSubPage:
                result = along(0, start);
                break;
            case SC_ScrollBarAddPage:
                result = along(start + handle, length - start - handle);
                break;
            case SC_ScrollBarGroove:
                result = r;
                break;
            default: // step buttons and first/last: none
                return {};
            }
            return visualRect(bar->direction, r, result);
        }
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    switch (type) {
    case CT_ComboBox:
        // Room for the text inset and the chevron, whatever the base style reserved.
        result.setWidth(qMax(result.width(), size.width() + comboTextInset + comboArrowWidth + 4));
        result.setHeight(qMax(result.height(), controlHeight));
        break;
    case CT_LineEdit:
        if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0) {
            result = size + QSize(2 * (fieldTextInset - 2), 2 * frame->lineWidth);
            result.setHeight(qMax(result.height(), controlHeight));
        }
        break;
    case CT_SpinBox:
        result.setWidth(size.width() + fieldTextInset - 2 + spinArrowWidth + 2);
        result.setHeight(qMax(size.height() + 4, controlHeight));
        break;
    case CT_PushButton:
        if (widget && widget->property(tileProperty).value<QColor>().isValid()) {
            result = size + QSize(2 * tileInset, 22);
            break;
        }
        if (isLink(widget)) {
            // A link takes only its text's room, without the minimum width of a button.
            result = size + QSize(8, 4);
            break;
        }
        // Rounded faces need more room at their ends than square ones.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option); button && !(button->features & QStyleOptionButton::Flat))
            result.setWidth(result.width() + 12);
        result.setHeight(qMax(result.height(), controlHeight));
        break;
    case CT_ToolButton:
        if (isLink(widget)) {
            result = size + QSize(6, 4);
            break;
        }
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
            if ((tool->features & QStyleOptionToolButton::HasMenu) && !(tool->features & QStyleOptionToolButton::MenuButtonPopup))
                result.setWidth(size.width() + menuChevronWidth + 12);
        break;
    default:
        break;
    }
    return result;
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonTool:
        if (isLink(widget))
            return;
        if (const QColor tile = widget ? widget->property(tileProperty).value<QColor>() : QColor(); tile.isValid()) {
            QColor fill = tile;
            if ((option->state & State_Enabled) && (option->state & (State_MouseOver | State_Sunken)))
                fill = fill.alpha() < 5 ? withAlpha(option->palette.color(QPalette::WindowText), 0.05)
                                        : withAlpha(fill, qMin<qreal>(1.6, 1.0 / qMax(0.01, fill.alphaF())));
            const QRectF rect = QRectF(option->rect);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(rect, 10, 10);
            if (keyboardFocus(option))
                focusRing(painter, option->rect, 10);
            painter->restore();
        } else if (element == PE_PanelButtonTool) {
            QStyleOption panel(*option);
            panel.state &= ~State_HasFocus; // the tool button's own ring (CC_ToolButton)
            buttonPanel(painter, &panel, false, option->state & State_AutoRaise);
        } else {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            const bool prominent = isProminent(widget) || (button && (button->features & QStyleOptionButton::DefaultButton));
            buttonPanel(painter, option, prominent, button && (button->features & QStyleOptionButton::Flat));
        }
        return;
    case PE_PanelButtonBevel:
        buttonPanel(painter, option, false, false);
        return;
    case PE_Frame:
        if (isTextField(widget)) {
            fieldFrame(painter, option);
            return;
        }
        break;
    case PE_FrameDefaultButton:
        return;
    case PE_PanelMenu:
        if (isPopUp(widget)) {
            painter->fillRect(option->rect, option->palette.brush(QPalette::Window));
            popUpOutline(painter, widget->rect(), option->palette);
            return;
        }
        break;
    case PE_FrameMenu:
        if (isPopUp(widget)) {
            popUpOutline(painter, widget->rect(), option->palette);
            return;
        }
        break;
    case PE_FrameFocusRect:
        // Controls draw their own ring; the dotted or faint frame of the base style only marks
        // the current row of a list, where it is drawn in the accent.
        if (qobject_cast<const QAbstractItemView*>(widget) && keyboardFocus(option)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(QPen(Theme::accent(), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 4, 4);
            painter->restore();
        }
        return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
    case PE_IndicatorRadioButton: {
        const bool radio = element == PE_IndicatorRadioButton;
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & (State_On | State_NoChange);
        const int side = qMin(option->rect.width(), option->rect.height());
        const QRectF box = QRectF(option->rect.x() + (option->rect.width() - side) / 2.0,
                                  option->rect.y() + (option->rect.height() - side) / 2.0, side, side)
                               .adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = radio ? box.width() / 2 : 4;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accentFor(option));
        } else {
            // Always a visible frame, on a light or a dark scheme.
            const bool hovered = enabled && (option->state & State_MouseOver);
            painter->setPen(QPen(hovered ? Theme::accent() : outline(option->palette, enabled ? 1.6 : 0.9), 1));
            painter->setBrush(option->palette.color(QPalette::Base));
        }
        painter->drawRoundedRect(box, radius, radius);
        if (on) {
            QPen mark(Qt::white, radio ? 0 : 1.8);
            mark.setCapStyle(Qt::RoundCap);
            mark.setJoinStyle(Qt::RoundJoin);
            if (radio) {
                painter->setPen(Qt::NoPen);
                painter->setBrush(Qt::white);
                painter->drawEllipse(box.center(), box.width() * 0.2, box.width() * 0.2);
            } else if (option->state & State_NoChange) {
                painter->setPen(mark);
                painter->drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                                  QPointF(box.right() - box.width() * 0.28, box.center().y()));
            } else {
                painter->setPen(mark);
                const QPointF points[] = {{box.left() + box.width() * 0.26, box.top() + box.height() * 0.52},
                                          {box.left() + box.width() * 0.43, box.top() + box.height() * 0.69},
                                          {box.left() + box.width() * 0.75, box.top() + box.height() * 0.33}};
                painter->drawPolyline(points, 3);
            }
        }
        if (keyboardFocus(option))
            focusRing(painter, box.adjusted(-2, -2, 2, 2), radius + 2);
        painter->restore();
        return;
    }
    case PE_PanelLineEdit: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        if (!frame)
            break;
        // A field without a frame sits on whatever holds it (a search capsule, a cell).
        if (frame->lineWidth <= 0)
            return;
        fieldFrame(painter, option);
        return;
    }
    case PE_FrameLineEdit: {
        const QRectF rect = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen((option->state & State_HasFocus) ? Theme::accent() : outline(option->palette), 1));
        painter->drawRoundedRect(rect, 6, 6);
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case CE_PushButtonBevel:
        QProxyStyle::drawControl(element, option, painter, widget);
        // A flat button (a link) draws no face at rest, so no ring with it: the ring is drawn here.
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && (button->features & QStyleOptionButton::Flat) && keyboardFocus(option)
            && !(widget && widget->property(tileProperty).value<QColor>().isValid()))
            focusRing(painter, option->rect, isLink(widget) ? 4 : qMin<qreal>(Theme::Radius::control, option->rect.height() / 2.0));
        return;
    case CE_PushButtonLabel:
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
            button && widget && widget->property(tileProperty).value<QColor>().isValid()) {
            // A tile reads as a row: icon and text from the leading edge.
            QRect area = button->rect.adjusted(tileInset, 0, -tileInset, 0);
            if (!button->icon.isNull()) {
                const QPixmap pixmap = button->icon.pixmap(button->iconSize, painter->device()->devicePixelRatioF(),
                                                           (button->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled);
                const QRect iconRect = alignedRect(button->direction, Qt::AlignLeft | Qt::AlignVCenter, button->iconSize, area);
                drawItemPixmap(painter, iconRect, Qt::AlignCenter, pixmap);
                area.setLeft(area.left() + button->iconSize.width() + 6);
                area = visualRect(button->direction, button->rect, area);
            }
            drawItemText(painter, area, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic), button->palette,
                         button->state & State_Enabled, button->text, QPalette::ButtonText);
            return;
        }
        if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            const bool prominent = isProminent(widget) || (button->features & QStyleOptionButton::DefaultButton);
            if (prominent && !(button->features & QStyleOptionButton::Flat)) {
                QStyleOptionButton copy(*button);
                for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
                    copy.palette.setColor(group, QPalette::ButtonText, Qt::white);
                copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 200));
                QProxyStyle::drawControl(element, &copy, painter, widget);
                return;
            }
        }
        break;
    case CE_ShapedFrame:
        // A pop-up's frame is its rounded edge.
        if (isPopUp(widget)) {
            popUpOutline(painter, widget->rect(), option->palette);
            return;
        }
        break;
    case CE_MenuItem:
        // The chosen row: a rounded accent face inside the pop-up, not a bar from edge to edge.
        if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item && (item->state & State_Selected) && (item->state & State_Enabled)
            && item->menuItemType != QStyleOptionMenuItem::Separator) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(item->palette.brush(QPalette::Highlight));
            painter->drawRoundedRect(QRectF(item->rect).adjusted(3, 1, -3, -1), 5, 5);
            painter->restore();
            QStyleOptionMenuItem copy(*item);
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                copy.palette.setColor(group, QPalette::Highlight, Qt::transparent);
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    case CE_ComboBoxLabel:
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            // Text longer than the field ends in an ellipsis instead of being cut.
            QStyleOptionComboBox copy(*combo);
            const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
            int width = field.width() - 2;
            if (!combo->currentIcon.isNull())
                width -= combo->iconSize.width() + 4;
            copy.currentText = combo->fontMetrics.elidedText(combo->currentText, Qt::ElideRight, qMax(0, width));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const
{
    switch (control) {
    case CC_ComboBox:
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
            if (combo->editable) {
                QStyleOptionFrame frame;
                frame.QStyleOption::operator=(*combo);
                frame.lineWidth = combo->frame ? 1 : 0;
                if (combo->frame)
                    drawPrimitive(PE_PanelLineEdit, &frame, painter, widget);
            } else {
                buttonPanel(painter, combo, false, !combo->frame);
            }
            const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
            QColor color = combo->palette.color(QPalette::ButtonText);
            if (!(combo->state & State_Enabled))
                color = withAlpha(color, 0.4);
            chevron(painter, arrow, withAlpha(color, 0.75));
            return;
        }
        break;
    case CC_ToolButton:
        if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            // A button that opens a menu shows the combo's chevron, centred at its right end,
            // instead of a small arrow in its bottom corner.
            if ((tool->features & QStyleOptionToolButton::HasMenu) && !(tool->features & QStyleOptionToolButton::MenuButtonPopup)) {
                QStyleOptionToolButton copy(*tool);
                copy.features &= ~QStyleOptionToolButton::HasMenu;
                copy.rect.setWidth(copy.rect.width() - menuChevronWidth);
                QStyleOptionToolButton panel(*tool);
                panel.features &= ~QStyleOptionToolButton::HasMenu;
                panel.text.clear();
                panel.icon = QIcon();
                QProxyStyle::drawComplexControl(control, &panel, painter, widget);
                copy.state &= ~(State_Raised | State_Sunken | State_MouseOver);
                copy.state |= State_AutoRaise;
                QProxyStyle::drawComplexControl(control, &copy, painter, widget);
                const QRect arrow(tool->rect.right() - menuChevronWidth - 2, tool->rect.top(), menuChevronWidth, tool->rect.height());
                QColor color = tool->palette.color(QPalette::ButtonText);
                chevron(painter, visualRect(tool->direction, tool->rect, arrow), withAlpha(color, 0.7));
            } else {
                QProxyStyle::drawComplexControl(control, option, painter, widget);
            }
            // A raised-on-hover button draws no face at rest: the ring shows the focus anyway.
            if (keyboardFocus(tool))
                focusRing(painter, tool->rect, isLink(widget) ? 4 : qMin<qreal>(Theme::Radius::control, tool->rect.height() / 2.0));
            return;
        }
        break;
    case CC_SpinBox:
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
            // A rounded field with its two steps as chevrons at the trailing end.
            if (spin->frame)
                fieldFrame(painter, option);
            if (spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
                const QColor text = spin->palette.color(QPalette::ButtonText);
                const bool enabled = spin->state & State_Enabled;
                auto step = [&](SubControl which, bool up, bool stepEnabled) {
                    QColor color = withAlpha(text, enabled && stepEnabled ? 0.75 : 0.3);
                    if (enabled && stepEnabled && (spin->activeSubControls & which) && (spin->state & State_Sunken))
                        color = Theme::accent();
                    chevron(painter, subControlRect(CC_SpinBox, spin, which, widget), color, up, 3);
                };
                step(SC_SpinBoxUp, true, spin->stepEnabled & QAbstractSpinBox::StepUpEnabled);
                step(SC_SpinBoxDown, false, spin->stepEnabled & QAbstractSpinBox::StepDownEnabled);
            }
            return;
        }
        break;
    case CC_Slider:
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option); slider && slider->orientation == Qt::Horizontal) {
            const bool enabled = slider->state & State_Enabled;
            const bool dark = darkPalette(slider->palette);
            const QRect band = sliderBand(slider);
            const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            // The groove: the chosen part in the accent, the rest in the control line's grey.
            const qreal y = band.center().y() + 1 - sliderGrooveThickness / 2.0;
            const QRectF groove(slider->rect.left() + sliderHandleSize / 2.0, y,
                                slider->rect.width() - sliderHandleSize, sliderGrooveThickness);
            const qreal radius = sliderGrooveThickness / 2.0;
            painter->setBrush(outline(slider->palette, enabled ? 1.0 : 0.5));
            painter->drawRoundedRect(groove, radius, radius);
            QRectF chosen = groove;
            if (slider->direction == Qt::RightToLeft || slider->upsideDown)
                chosen.setLeft(handle.center().x());
            else
                chosen.setRight(handle.center().x());
            painter->setBrush(accentFor(slider));
            painter->drawRoundedRect(chosen, radius, radius);
            // Tick marks where the slider asks for them.
            if (slider->tickPosition != QSlider::NoTicks && slider->maximum > slider->minimum) {
                const int interval = slider->tickInterval > 0 ? slider->tickInterval : qMax(1, slider->singleStep);
                painter->setPen(QPen(outline(slider->palette, enabled ? 1.0 : 0.5), 1));
                for (int v = slider->minimum; v <= slider->maximum; v += interval) {
                    const qreal x = slider->rect.left() + sliderHandleSize / 2.0
                                    + sliderPositionFromValue(slider->minimum, slider->maximum, v,
                                                              slider->rect.width() - sliderHandleSize, slider->upsideDown);
                    if (slider->tickPosition & QSlider::TicksAbove)
                        painter->drawLine(QPointF(x + 0.5, slider->rect.top()), QPointF(x + 0.5, slider->rect.top() + 3));
                    if (slider->tickPosition & QSlider::TicksBelow)
                        painter->drawLine(QPointF(x + 0.5, slider->rect.bottom() - 3), QPointF(x + 0.5, slider->rect.bottom()));
                }
                painter->setPen(Qt::NoPen);
            }
            // The handle: a white knob with the control line around it.
            const QRectF knob = QRectF(handle).adjusted(0.5, 0.5, -0.5, -0.5);
            painter->setBrush(QColor(0, 0, 0, dark ? 60 : 30));
            painter->drawEllipse(knob.translated(0, 0.75));
            painter->setBrush(enabled ? QColor(Qt::white) : QColor(0xf2, 0xf2, 0xf4));
            painter->setPen(QPen(outline(slider->palette, enabled ? 1.0 : 0.5), 1));
            painter->drawEllipse(knob);
            painter->restore();
            if (keyboardFocus(slider))
                focusRing(painter, QRectF(handle).adjusted(-3, -3, 3, 3), sliderHandleSize / 2.0 + 3);
            return;
        }
        break;
    case CC_ScrollBar:
        if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            if (bar->maximum <= bar->minimum)
                return; // nothing to scroll: no handle
            const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
            const bool horizontal = bar->orientation == Qt::Horizontal;
            const bool active = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
            const bool hovered = (bar->state & State_MouseOver);
            const qreal alpha = active ? 0.55 : hovered ? 0.42 : 0.28;
            QRectF handle = QRectF(slider).adjusted(horizontal ? 1 : 2, horizontal ? 2 : 1, horizontal ? -1 : -2, horizontal ? -2 : -1);
            const qreal radius = (horizontal ? handle.height() : handle.width()) / 2;
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(withAlpha(bar->palette.color(QPalette::WindowText), alpha));
            painter->drawRoundedRect(handle, radius, radius);
            painter->restore();
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

} // namespace cw
