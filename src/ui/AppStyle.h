#pragma once

#include <QProxyStyle>

class QAbstractButton;
class QApplication;
class QPainter;
class QPen;

namespace cw {

// The one look of every window, set once on the application: rounded buttons (the default
// button, or one marked prominent, filled with the accent), combos with a centred chevron,
// framed checkboxes and radio buttons, rounded fields, and thin scroll bars that show only
// when there is something to scroll. Colours come from the widget's palette, so a window that
// sets a light palette stays light and the rest follows the desktop's scheme. Pop-ups (menus,
// a combo's drop-down list, a control's pop-over) read in the colours of the window they belong
// to, on its base colour with rounded corners, the chosen row in the accent. Built on Fusion,
// which draws the same on every desktop.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    AppStyle();

    // Sets this style and the interface font (the desktop's face or a Latin face, then CJK faces
    // with real weights, then an emoji face, so no interface text falls back to empty boxes).
    static void install(QApplication& app);

    // An action button drawn filled with the accent without being the dialog's default.
    static void setProminent(QAbstractButton* button, bool prominent = true);
    static bool isProminent(const QWidget* widget);

    // A text action that reads as a link: no face, no frame, its text in `colour` (quieter
    // when disabled). For actions inside a sentence-like row, never for a window's main action.
    static void setLink(QAbstractButton* button, const QColor& colour);
    static bool isLink(const QWidget* widget);

    // A choice drawn as a tile: a rounded face of `fill` without an outline, its icon and text
    // at the leading edge (a pick among a few options, a sidebar's rows). A transparent fill
    // shows a faint face only while hovered.
    static void setTile(QAbstractButton* button, const QColor& fill);
    static bool isTile(const QWidget* widget);

    // Gives a label's or a button's text one colour (a secondary caption, a warning, a
    // destructive action) through its palette, keeping the style's drawing; disabled text
    // shows the same colour, quieter.
    static void setTextColour(QWidget* widget, const QColor& colour);

    // A window that keeps one look whatever the desktop's scheme: its whole palette, kept
    // also by the parts of it that a style sheet would otherwise pin to the desktop's colours.
    static void setFixedPalette(QWidget* window, const QPalette& palette);
    // The window (or part) whose fixed look `widget` shares, nullptr where it follows the desktop.
    static const QWidget* fixedLookOwner(const QWidget* widget);
    // How many times a widget's colours have been checked against its window's fixed look so
    // far: what keeping that look costs while windows are built and shown.
    static int fixedLookChecks();

    // The keyboard focus of a control that paints itself, as the style marks it on the rest: a
    // solid ring in the accent, or white inside a control filled with the accent.
    static void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, bool onAccent = false);
    // Whether `widget` shows the keyboard focus now: it has the focus and its window was
    // reached with the keyboard (not the focus a window hands its first control on showing).
    static bool showsKeyboardFocus(const QWidget* widget);

    // A field without a frame sits in what holds it (a search capsule), which then shows the
    // field's focus as a framed field shows its own: an outline in the accent. Whether `holder`
    // holds such a field that has the focus, and the pen of a field's outline.
    static bool holdsFocusedField(const QWidget* holder);
    static QPen fieldOutline(const QPalette& palette, bool focused);

    // The faces tried after the desktop's interface face, in order.
    static QStringList fallbackFamilies();
    // Latin faces with the widths the windows are laid out for, in order of preference.
    static QStringList latinFamilies();
    // The face for interface text: the desktop's own face, or where the desktop names only a
    // generic family ("Sans Serif"), the first installed of latinFamilies().
    static QString interfaceFamily(const QString& desktopFamily);

    // Sizes the style keeps (logical pixels); tests read them as a table.
    static constexpr int scrollBarExtent = 8;
    static constexpr int scrollBarSliderMin = 28;
    static constexpr int indicatorSize = 16;
    static constexpr int comboArrowWidth = 22;
    static constexpr int comboTextInset = 9;
    static constexpr int textEditFrame = 4;
    // Buttons, combos, fields and spin boxes share one height.
    static constexpr int controlHeight = 26;
    // A field's text starts as far inside its frame as a combo's.
    static constexpr int fieldTextInset = comboTextInset;
    static constexpr int spinArrowWidth = 18;
    static constexpr int sliderHandleSize = 16;
    static constexpr int sliderGrooveThickness = 4;
    static constexpr int popUpRadius = 10;
    // Room between a pop-up's edge and its rows, so the rounded corners never cut a row.
    static constexpr int popUpInset = 5;

    // Whether the style draws `widget` as one of the program's pop-ups.
    static bool isPopUp(const QWidget* widget);

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace cw
