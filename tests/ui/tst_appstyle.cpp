// The one look: the application style's geometry rules, the segmented picker, wrapped labels
// keeping their height, tinted icons keeping their inner mark, fixed-look palettes readable
// under any desktop palette, interface texts that always find a glyph, and English text in a Latin face.
#include "core/L10n.h"
#include "ui/AppBrandTitle.h"
#include "ui/AppStyle.h"
#include "ui/CardFrame.h"
#include "ui/CredentialEditor.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/SegmentedPicker.h"
#include "ui/Theme.h"
#include "ui/WrappedLabel.h"

#include "FakeCredentialHost.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <functional>
#include <vector>

using namespace cw;

namespace {

qreal luminance(const QColor& color)
{
    auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

qreal contrast(const QColor& a, const QColor& b)
{
    const qreal x = luminance(a) + 0.05;
    const qreal y = luminance(b) + 0.05;
    return x > y ? x / y : y / x;
}

} // namespace

class AppStyleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppStyle::install(*qApp); }

    void comboChevronIsCentredBesideTheText_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("compact") << QSize(160, 22) << false;
        QTest::newRow("regular") << QSize(220, 28) << false;
        QTest::newRow("tall") << QSize(120, 40) << false;
        QTest::newRow("right to left") << QSize(220, 28) << true;
    }

    void comboChevronIsCentredBesideTheText()
    {
        QFETCH(QSize, size);
        QFETCH(bool, rightToLeft);
        QStyleOptionComboBox option;
        option.rect = QRect(QPoint(0, 0), size);
        option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        option.frame = true;
        QStyle* style = QApplication::style();
        const QRect arrow = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow);
        const QRect field = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField);
        // The chevron sits on the middle of the box, not on the text's baseline.
        QCOMPARE(arrow.center().y(), option.rect.center().y());
        QCOMPARE(arrow.height(), size.height());
        QVERIFY(!arrow.intersects(field));
        QVERIFY(option.rect.contains(arrow) && option.rect.contains(field));
        if (rightToLeft)
            QVERIFY(arrow.left() == 0 && field.left() > arrow.right());
        else
            QVERIFY(arrow.right() == size.width() - 1 && field.right() < arrow.left());
    }

    void scrollBarsAreThinWithoutStepButtons_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("value");
        QTest::newRow("top") << 400 << 100 << 0;
        QTest::newRow("middle") << 400 << 100 << 200;
        QTest::newRow("bottom") << 400 << 100 << 400;
        QTest::newRow("very long") << 1000000 << 100 << 500000;
        QTest::newRow("nothing to scroll") << 0 << 100 << 0;
    }

    void scrollBarsAreThinWithoutStepButtons()
    {
        QFETCH(int, maximum);
        QFETCH(int, page);
        QFETCH(int, value);
        QStyle* style = QApplication::style();
        QCOMPARE(style->pixelMetric(QStyle::PM_ScrollBarExtent), AppStyle::scrollBarExtent);
        QVERIFY(AppStyle::scrollBarExtent <= 10);
        QStyleOptionSlider option;
        option.rect = QRect(0, 0, AppStyle::scrollBarExtent, 300);
        option.orientation = Qt::Vertical;
        option.minimum = 0;
        option.maximum = maximum;
        option.pageStep = page;
        option.sliderPosition = option.sliderValue = value;
        const QRect slider = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider);
        QVERIFY(option.rect.contains(slider));
        QVERIFY(slider.height() >= qMin(AppStyle::scrollBarSliderMin, option.rect.height()));
        if (maximum == 0)
            QCOMPARE(slider.height(), option.rect.height());
        if (value == 0)
            QCOMPARE(slider.top(), 0);
        if (value == maximum)
            QCOMPARE(slider.bottom(), option.rect.bottom());
        for (QStyle::SubControl step : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
            QVERIFY(style->subControlRect(QStyle::CC_ScrollBar, &option, step).isEmpty());
        const QRect before = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubPage);
        const QRect after = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage);
        QCOMPARE(before.height() + slider.height() + after.height(), option.rect.height());
    }

    void scrollBarsShowOnlyWhenThereIsSomethingToScroll()
    {
        QScrollArea area;
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area.setWidgetResizable(true);
        auto* content = new QWidget;
        content->setMinimumHeight(50);
        area.setWidget(content);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QCOMPARE(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QVERIFY(!area.verticalScrollBar()->isVisible());
        content->setMinimumHeight(800);
        QTRY_VERIFY(area.verticalScrollBar()->isVisible());
        QCOMPARE(area.verticalScrollBar()->width(), AppStyle::scrollBarExtent);
    }

    void prominentButtonsAreMarked()
    {
        QPushButton plain(QStringLiteral("Later"));
        QPushButton install(QStringLiteral("Install"));
        QVERIFY(!AppStyle::isProminent(&plain));
        AppStyle::setProminent(&install);
        QVERIFY(AppStyle::isProminent(&install));
        AppStyle::setProminent(&install, false);
        QVERIFY(!AppStyle::isProminent(&install));
    }

    void segmentedPickerIsExclusiveAndNamed()
    {
        SegmentedPicker picker;
        picker.setObjectName(QStringLiteral("role"));
        for (const char* name : {"role-0", "role-1", "role-2"})
            picker.addSegment(QString::fromLatin1(name));
        picker.setTitles({QStringLiteral("Speech"), QStringLiteral("Answers"), QStringLiteral("Knowledge")});
        picker.setCurrentIndex(0);
        QSignalSpy chosen(&picker, &SegmentedPicker::chosen);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        auto* second = picker.findChild<QPushButton*>(QStringLiteral("role-1"));
        QVERIFY(second);
        QCOMPARE(second->accessibleName(), QStringLiteral("Answers"));
        QTest::mouseClick(second, Qt::LeftButton);
        QCOMPARE(picker.currentIndex(), 1);
        QVERIFY(!picker.segment(0)->isChecked());
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().toInt(), 1);
        // Setting the choice from the program is not a user's pick.
        picker.setCurrentIndex(2);
        QCOMPARE(chosen.size(), 1);
        // Every segment shows its whole title.
        for (int i = 0; i < picker.count(); ++i)
            QVERIFY(picker.segment(i)->width() >= picker.segment(i)->fontMetrics().horizontalAdvance(picker.segment(i)->text()));
    }

    void segmentedPickerIsOneTabStopAtItsChoice()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        auto* picker = new SegmentedPicker(&window);
        for (const char* name : {"role-0", "role-1", "role-2"})
            picker->addSegment(QString::fromLatin1(name));
        picker->setTitles({QStringLiteral("Speech"), QStringLiteral("Answers"), QStringLiteral("Knowledge")});
        auto* after = new QPushButton(QStringLiteral("After"), &window);
        row->addWidget(before);
        row->addWidget(picker);
        row->addWidget(after);
        picker->setCurrentIndex(2);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy chosen(picker, &SegmentedPicker::chosen);
        const auto focused = [] { return QApplication::focusWidget(); };
        const auto press = [&](Qt::Key key) { QTest::keyClick(focused(), key); };

        // Tab lands on the chosen segment, and the picker is one stop each way.
        before->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(focused(), picker->segment(2));
        press(Qt::Key_Tab);
        QCOMPARE(focused(), after);
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), picker->segment(2));
        // The arrow keys move along the segments and choose, as in a group of radio buttons.
        press(Qt::Key_Left);
        QCOMPARE(focused(), picker->segment(1));
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.last().first().toInt(), 1);
        // A click on another segment chooses it, and the keyboard goes along.
        QTest::mouseClick(picker->segment(0), Qt::LeftButton);
        QCOMPARE(picker->currentIndex(), 0);
        QCOMPARE(focused(), picker->segment(0));
        // A choice the program makes while the keyboard is elsewhere is where Tab comes back.
        after->setFocus(Qt::TabFocusReason);
        picker->setCurrentIndex(2);
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), picker->segment(2));
        press(Qt::Key_Backtab);
        QCOMPARE(focused(), before);
    }

    void framelessFieldShowsItsFocusOnWhatHoldsIt()
    {
        // History's search: a field without a frame in a capsule. With the focus, the capsule
        // is outlined in the accent as a framed field is.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        QColor fill = Theme::textPrimary(false);
        fill.setAlphaF(0.045);
        auto* capsule = new CardFrame(fill, 7, &window);
        auto* inside = new QHBoxLayout(capsule);
        inside->setContentsMargins(8, 8, 4, 8);
        auto* field = new QLineEdit(capsule);
        field->setFrame(false);
        inside->addWidget(field);
        auto* other = new QPushButton(QStringLiteral("Other"), &window);
        column->addWidget(capsule);
        column->addWidget(other);
        window.resize(240, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto topEdge = [capsule] {
            const QImage image = capsule->grab().toImage();
            return image.pixelColor(image.width() / 2, 0);
        };
        const auto nearAccent = [](const QColor& c) {
            const QColor a = Theme::accent();
            return std::abs(c.red() - a.red()) + std::abs(c.green() - a.green()) + std::abs(c.blue() - a.blue()) < 60;
        };
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(other->hasFocus());
        QVERIFY2(!nearAccent(topEdge()), qPrintable(topEdge().name()));
        field->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(field->hasFocus());
        QVERIFY2(nearAccent(topEdge()), qPrintable(topEdge().name()));
        other->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!nearAccent(topEdge()));
    }

    void aClickOnBlankAreaReleasesAValueControl_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("released");
        QTest::newRow("combo box") << QStringLiteral("combo") << true;
        QTest::newRow("spin box") << QStringLiteral("spin") << true;
        QTest::newRow("slider") << QStringLiteral("slider") << true;
        QTest::newRow("text field keeps it") << QStringLiteral("field") << false;
    }

    void aClickOnBlankAreaReleasesAValueControl()
    {
        // The wheel goes to a combo, spin box or slider only while it has the focus: a click on
        // blank page area ends that, so the next turn of the wheel scrolls the page.
        QFETCH(QString, kind);
        QFETCH(bool, released);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* blank = new QLabel(QStringLiteral("Interface language"), &window);
        QWidget* control = nullptr;
        if (kind == QLatin1String("combo")) {
            auto* combo = new QComboBox(&window);
            combo->addItems({QStringLiteral("Follow system"), QStringLiteral("English"), QStringLiteral("简体中文")});
            control = combo;
        } else if (kind == QLatin1String("spin")) {
            control = new QSpinBox(&window);
        } else if (kind == QLatin1String("slider")) {
            control = new QSlider(Qt::Horizontal, &window);
        } else {
            control = new QLineEdit(&window);
        }
        auto* button = new QPushButton(QStringLiteral("Other"), &window);
        column->addWidget(blank);
        column->addWidget(control);
        column->addWidget(button);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        control->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(control->hasFocus());
        QTest::mouseClick(blank, Qt::LeftButton);
        QCOMPARE(!control->hasFocus(), released);
        // A click on what takes the focus moves it there, as ever.
        control->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->hasFocus());
    }

    void wrappedLabelsGetTheHeightTheirWidthNeeds_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 120;
        QTest::newRow("medium") << 220;
        QTest::newRow("wide") << 400;
    }

    void wrappedLabelsGetTheHeightTheirWidthNeeds()
    {
        QFETCH(int, width);
        // A stack asks its pages for no height-for-width: a plain wrapped label there gets one line.
        QWidget window;
        auto* stack = new QStackedLayout(&window);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* label = new QLabel(QStringLiteral("Conversations appear here after you listen or type a question. "
                                                "Nothing matches the search; try fewer or other words."));
        label->setWordWrap(true);
        label->setFixedWidth(width);
        WrappedLabel::fit(label);
        column->addWidget(label);
        column->addStretch();
        stack->addWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(label->height() >= label->heightForWidth(width));
        QVERIFY(label->heightForWidth(width) > label->fontMetrics().height());
        // A new, longer text grows the label too.
        label->setText(label->text() + QLatin1Char(' ') + label->text());
        QTRY_VERIFY(label->height() >= label->heightForWidth(width));
    }

    // A measured label answers as Qt's own label does after every change its height depends on,
    // whichever widths it was asked for before.
    void aMeasuredLabelIsMeasuredAgainAfterEachChange()
    {
        const QString text = QStringLiteral("Conversations appear here after you listen or type a question.");
        const std::vector<std::pair<const char*, std::function<void(QLabel*)>>> changes = {
            {"longer text", [&](QLabel* l) { l->setText(text + QLatin1Char(' ') + text + QLatin1Char(' ') + text); }},
            {"shorter text", [](QLabel* l) { l->setText(QStringLiteral("Nothing matches.")); }},
            {"bigger font", [](QLabel* l) { QFont f = l->font(); f.setPixelSize(26); l->setFont(f); }},
            {"margin", [](QLabel* l) { l->setMargin(9); }},
            {"indent", [](QLabel* l) { l->setIndent(40); }},
            {"contents margins", [](QLabel* l) { l->setContentsMargins(30, 12, 30, 12); }},
            {"rich text", [&](QLabel* l) { l->setTextFormat(Qt::RichText); l->setText(QStringLiteral("<h1>Big</h1>") + text); }},
            {"frame", [](QLabel* l) { l->setFrameStyle(QFrame::Box | QFrame::Plain); l->setLineWidth(6); }},
            {"no wrap", [](QLabel* l) { l->setWordWrap(false); }},
            {"wrap again", [](QLabel* l) { l->setWordWrap(true); }},
        };
        MeasuredLabel measured(text);
        QLabel plain(text);
        measured.setWordWrap(true);
        plain.setWordWrap(true);
        for (const auto& [name, change] : changes) {
            for (int width : {90, 160, 300})
                QCOMPARE(measured.heightForWidth(width), plain.heightForWidth(width));
            change(&measured);
            change(&plain);
            for (int width : {300, 160, 90, 500, 160})
                QVERIFY2(measured.heightForWidth(width) == plain.heightForWidth(width),
                         qPrintable(QStringLiteral("%1 at %2").arg(QLatin1String(name)).arg(width)));
        }
    }

    void tintedIconsKeepTheirInnerMark_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QPointF>("mark");  // a point on the mark, in the 16-unit drawing
        QTest::addColumn<QPointF>("shape"); // a point of the filled shape away from the mark
        QTest::newRow("check circle") << "checkmark.circle.fill" << QPointF(6.9, 10.1) << QPointF(8, 2.5);
        QTest::newRow("check square") << "checkmark.square.fill" << QPointF(7.0, 10.1) << QPointF(8, 2.8);
        QTest::newRow("check shield") << "checkmark.shield.fill" << QPointF(7.2, 9.8) << QPointF(8, 3.0);
    }

    void tintedIconsKeepTheirInnerMark()
    {
        QFETCH(QString, symbol);
        QFETCH(QPointF, mark);
        QFETCH(QPointF, shape);
        const int size = 64;
        const QImage image = Icons::tinted(symbol, size, QColor(0x2e, 0x9e, 0x4f)).toImage();
        auto alphaAt = [&](QPointF at) { return image.pixelColor((at * size / 16).toPoint()).alpha(); };
        // The mark is cut out of the shape, so any tint leaves it showing what lies behind.
        QVERIFY2(alphaAt(mark) < 40, qPrintable(symbol));
        QVERIFY2(alphaAt(shape) > 220, qPrintable(symbol));
    }

    void fixedLookWindowsReadUnderAnyDesktopPalette_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light window") << Theme::lightPalette(Qt::white);
        QTest::newRow("guide background") << Theme::lightPalette(QColor(0xf6, 0xf6, 0xf8));
        QTest::newRow("dark desktop") << Theme::darkDesktopPalette();
        QTest::newRow("light desktop") << Theme::lightDesktopPalette();
    }

    void fixedLookWindowsReadUnderAnyDesktopPalette()
    {
        QFETCH(QPalette, palette);
        struct Pair {
            QPalette::ColorRole text;
            QPalette::ColorRole background;
            qreal minimum;
        };
        const Pair pairs[] = {{QPalette::WindowText, QPalette::Window, 7},   {QPalette::Text, QPalette::Base, 7},
                              {QPalette::ButtonText, QPalette::Button, 7},   {QPalette::PlaceholderText, QPalette::Base, 3},
                              {QPalette::HighlightedText, QPalette::Highlight, 3}, {QPalette::ToolTipText, QPalette::ToolTipBase, 7}};
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const Pair& pair : pairs)
                QVERIFY2(contrast(palette.color(group, pair.text), palette.color(group, pair.background)) >= pair.minimum,
                         qPrintable(QStringLiteral("group %1 role %2").arg(int(group)).arg(int(pair.text))));
        // Disabled text stays visible, only quieter.
        const qreal disabled = contrast(palette.color(QPalette::Disabled, QPalette::WindowText),
                                        palette.color(QPalette::Disabled, QPalette::Window));
        QVERIFY(disabled >= 1.8);
        QVERIFY(disabled < contrast(palette.color(QPalette::Active, QPalette::WindowText), palette.color(QPalette::Active, QPalette::Window)));
        // A light window's palette does not depend on the desktop's: it is complete.
        if (palette.color(QPalette::Window).lightness() > 200) {
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                QVERIFY(palette.color(role).lightness() < 80);
            QVERIFY(palette.color(QPalette::Base).lightness() > 200);
            QVERIFY(palette.color(QPalette::Button).lightness() > 200);
        }
    }

    // A window with a look of its own keeps it under a desktop palette of other colours in
    // every part, however the part got there: built inside it, built and measured elsewhere
    // and moved in (before the window shows, or into the shown window as a page is taken when
    // first shown), or styled by a style sheet, which gives a widget the desktop's colours; a
    // colour a part chose on purpose stays.
    void fixedLookReachesEveryPart_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("styled");
        QTest::newRow("built inside") << "inside" << false;
        QTest::newRow("measured elsewhere, moved in") << "moved" << false;
        QTest::newRow("under a style sheet") << "inside" << true;
        QTest::newRow("measured elsewhere under a style sheet, moved into the shown window") << "moved late" << true;
        QTest::newRow("a colour of its own") << "own" << false;
    }

    void fixedLookReachesEveryPart()
    {
        QFETCH(QString, part);
        QFETCH(bool, styled);
        const QPalette desktop = QApplication::palette();
        QApplication::setPalette(Theme::darkDesktopPalette());
        const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
        const QColor chosen(0x88, 0x22, 0x22);
        const bool moved = part.startsWith(QLatin1String("moved"));
        const bool late = part == QLatin1String("moved late");
        QWidget window;
        AppStyle::setFixedPalette(&window, Theme::lightPalette(Qt::white));
        auto* column = new QVBoxLayout(&window);
        auto* holder = new QWidget(moved ? nullptr : &window);
        auto* inner = new QWidget(holder);
        auto* label = new QLabel(QStringLiteral("Text"), inner);
        auto* field = new QLineEdit(inner);
        new QVBoxLayout(holder);
        holder->layout()->addWidget(inner);
        auto* rows = new QVBoxLayout(inner);
        rows->addWidget(label);
        rows->addWidget(field);
        if (styled)
            holder->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
        if (moved)
            (void)holder->sizeHint(); // polished under the desktop's colours
        if (part == QLatin1String("own"))
            AppStyle::setTextColour(label, chosen);
        if (late) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        column->addWidget(holder);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(holder->isVisible());
        const QPalette fixed = window.palette();
        const bool own = part == QLatin1String("own");
        for (const QWidget* widget : {holder, inner, static_cast<QWidget*>(label), static_cast<QWidget*>(field)}) {
            const QString where = QString::fromLatin1(widget->metaObject()->className());
            for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::WindowText, QPalette::Text}) {
                const bool chosenRole = own && widget == label && (role == QPalette::WindowText || role == QPalette::Text);
                QVERIFY2(widget->palette().color(role) == (chosenRole ? chosen : fixed.color(role)),
                         qPrintable(QStringLiteral("%1 role %2").arg(where).arg(int(role))));
            }
        }
    }

    // Keeping that look costs a few checks of each widget as a window is built and shown,
    // however deep its parts nest: not a check of every widget below each one on each event.
    void fixedLookCostsAFewChecksPerWidget()
    {
        const QPalette desktop = QApplication::palette();
        QApplication::setPalette(Theme::darkDesktopPalette());
        const auto restore = qScopeGuard([&] { QApplication::setPalette(desktop); });
        QWidget window;
        AppStyle::setFixedPalette(&window, Theme::lightPalette(Qt::white));
        QWidget* parent = &window;
        for (int depth = 0; depth < 60; ++depth) {
            auto* column = new QVBoxLayout(parent);
            column->addWidget(new QLabel(QStringLiteral("Level %1").arg(depth)));
            auto* next = new QWidget;
            column->addWidget(next);
            parent = next;
        }
        const int widgets = int(window.findChildren<QWidget*>().size()) + 1;
        const int before = AppStyle::fixedLookChecks();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int checks = AppStyle::fixedLookChecks() - before;
        QVERIFY2(checks <= 4 * widgets, qPrintable(QStringLiteral("%1 checks for %2 widgets").arg(checks).arg(widgets)));
    }

    void framelessFieldsSitOnWhatHoldsThem_data()
    {
        QTest::addColumn<bool>("framed");
        QTest::newRow("framed field") << true;
        QTest::newRow("field without a frame") << false;
    }

    void framelessFieldsSitOnWhatHoldsThem()
    {
        // A field inside a search capsule has no frame: it shows the capsule's fill, not a
        // box of its own; a framed field shows its base.
        QFETCH(bool, framed);
        QLineEdit field;
        field.setFrame(framed);
        QPalette palette = field.palette();
        palette.setColor(QPalette::Base, QColor(0xff, 0x00, 0x00));
        field.setPalette(palette);
        field.resize(160, 28);
        QImage image(field.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        field.render(&image, {}, {}, QWidget::DrawChildren);
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
        QCOMPARE(middle.alpha() > 200 && middle.red() > 200 && middle.green() < 60, framed);
    }

    void interfaceTextsAlwaysFindAGlyph()
    {
        // The interface font names the CJK faces with real weights, then an emoji face.
        const QStringList families = QApplication::font().families();
        for (const QString& family : {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Color Emoji")}) {
            QVERIFY2(families.contains(family), qPrintable(family));
            QVERIFY2(QFontDatabase::hasFamily(family), qPrintable(family + QStringLiteral(" is not installed (scripts/setup)")));
        }
        // Chinese headings keep their bold: the CJK face has a real heavy weight.
        QVERIFY(QFontDatabase::styles(QStringLiteral("Noto Sans CJK SC")).contains(QStringLiteral("Bold")));

        QList<QRawFont> faces;
        for (const QString& family : families) {
            QFont font(family);
            font.setPixelSize(13);
            const QRawFont raw = QRawFont::fromFont(font);
            if (raw.isValid())
                faces.append(raw);
        }
        QVERIFY(!faces.isEmpty());
        QHash<char32_t, bool> known;
        auto covered = [&](char32_t c) {
            const auto found = known.constFind(c);
            if (found != known.cend())
                return *found;
            bool any = false;
            for (const QRawFont& face : faces)
                if (face.supportsCharacter(c)) {
                    any = true;
                    break;
                }
            known.insert(c, any);
            return any;
        };
        QStringList missing;
        for (const L10n::Entry& entry : L10n::entries()) {
            const QString traditional = L10n::text(entry.english, AppLanguage::traditionalChinese);
            for (const QString& text : {entry.english, entry.simplifiedChinese, traditional}) {
                for (char32_t c : text.toUcs4()) {
                    // Layout and joining characters draw nothing themselves.
                    if (c < 0x20 || c == 0x200d || (c >= 0xfe00 && c <= 0xfe0f) || c == 0x2028 || c == 0x2029)
                        continue;
                    if (!covered(c))
                        missing.append(QStringLiteral("U+%1 in \"%2\"").arg(quint32(c), 4, 16, QLatin1Char('0')).arg(text));
                }
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.mid(0, 20).join(QLatin1Char('\n'))));
    }

    void aDesktopFaceStaysAndAGenericOneBecomesALatinFace_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("kept");
        QTest::newRow("generic") << QStringLiteral("Sans Serif") << false;
        QTest::newRow("generic, fontconfig spelling") << QStringLiteral("sans-serif") << false;
        QTest::newRow("a desktop's own face") << QStringLiteral("DejaVu Sans") << true;
    }

    void aDesktopFaceStaysAndAGenericOneBecomesALatinFace()
    {
        QFETCH(QString, desktop);
        QFETCH(bool, kept);
        const QString family = AppStyle::interfaceFamily(desktop);
        if (kept)
            QCOMPARE(family, desktop);
        else
            QVERIFY2(AppStyle::latinFamilies().contains(family), qPrintable(family + QStringLiteral(" (scripts/setup)")));
    }

    // In a Chinese interface the punctuation Chinese shares with Latin text is drawn in the
    // CJK face (the Traditional one in Traditional Chinese), also by a control made before the
    // language changed; in English the Latin face draws it again.
    void chinesePunctuationIsDrawnInTheCjkFace_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("face"); // empty: a Latin face
        QTest::newRow("simplified") << AppLanguage::simplifiedChinese << QStringLiteral("Noto Sans CJK SC");
        QTest::newRow("traditional") << AppLanguage::traditionalChinese << QStringLiteral("Noto Sans CJK TC");
        QTest::newRow("english") << AppLanguage::english << QString();
    }

    void chinesePunctuationIsDrawnInTheCjkFace()
    {
        QFETCH(AppLanguage, language);
        QFETCH(QString, face);
        QLabel label;
        label.setFont(Fonts::ui(13, QFont::Medium));
        Fonts::setInterfaceLanguage(language);
        // Windows take the new faces from the event loop.
        QTRY_COMPARE(label.font().families(), QApplication::font().families());
        const auto drawnBy = [&](const QString& text, const QString& character) {
            QTextLayout layout(text, label.font());
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns(int(text.indexOf(character)), int(character.size()));
            return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
        };
        const QString sentence = QString::fromUtf8("可在“设置 → 通用”中调整。‘引’…");
        for (const char* mark : {"“", "”", "‘", "’", "…"}) {
            const QString drawn = drawnBy(sentence, QString::fromUtf8(mark));
            if (face.isEmpty())
                QVERIFY2(AppStyle::latinFamilies().contains(drawn), qPrintable(drawn));
            else
                QCOMPARE(drawn, face);
        }
        if (face.isEmpty())
            QVERIFY(AppStyle::latinFamilies().contains(drawnBy(QStringLiteral("Settings"), QStringLiteral("S"))));
        Fonts::setInterfaceLanguage(AppLanguage::english);
    }

    // What is not Chinese text keeps its English look in a Chinese interface: the dots of a
    // typed key (a CJK face would draw them full-width, filling the field) and the brand
    // name's face. The field's placeholder, Chinese text, goes on with the interface's faces.
    void sameLookInEveryLanguage_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a typed key's dots") << QStringLiteral("key");
        QTest::newRow("the brand name") << QStringLiteral("brand");
    }

    void sameLookInEveryLanguage()
    {
        QFETCH(QString, what);
        testing::FakeCredentialHost host;
        CredentialEditor editor(host, false, false, true, false, false);
        AppBrandTitle brand(24, 22);
        auto* field = editor.findChild<QLineEdit*>(QStringLiteral("credential-input"));
        QLabel* title = nullptr;
        for (QLabel* label : brand.findChildren<QLabel*>())
            if (label->text() == QStringLiteral("Cuewright"))
                title = label;
        QVERIFY(field && title);
        QTest::keyClicks(field, QStringLiteral("sk-typed"));
        const auto drawn = [&] {
            const QFont font = what == QLatin1String("key") ? field->font() : title->font();
            const QString text = what == QLatin1String("key")
                ? QString(QChar(char16_t(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field)))).repeated(8)
                : title->text();
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            return runs.isEmpty() ? QString()
                                  : QStringLiteral("%1 %2 px, %3 px wide")
                                        .arg(runs.first().rawFont().familyName())
                                        .arg(runs.first().rawFont().pixelSize())
                                        .arg(layout.maximumWidth());
        };
        Fonts::setInterfaceLanguage(AppLanguage::english);
        const QString english = drawn();
        QVERIFY(!english.isEmpty());
        for (AppLanguage chinese : {AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese}) {
            Fonts::setInterfaceLanguage(chinese);
            QTRY_COMPARE(editor.font().families(), QApplication::font().families());
            QCOMPARE(drawn(), english);
        }
        // An emptied field shows its placeholder in the interface's faces again.
        field->clear();
        QCOMPARE(field->font().families(), QApplication::font().families());
        Fonts::setInterfaceLanguage(AppLanguage::english);
    }

    void englishTextIsDrawnWithALatinFaceThatFitsTheLayouts()
    {
        // The offscreen platform names the generic family, as a desktop without a theme does.
        const QString text = QStringLiteral("Local Chinese/English streaming with native terminology enhancement, no API fees.");
        for (QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
            QFont font = QApplication::font();
            font.setPixelSize(13);
            font.setWeight(weight);
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY(!runs.isEmpty());
            // Not one glyph from a CJK face: that would keep its large files and tables in memory.
            for (const QGlyphRun& run : runs)
                QVERIFY2(AppStyle::latinFamilies().contains(run.rawFont().familyName()),
                         qPrintable(run.rawFont().familyName()));
            // The windows were laid out with the CJK face's Latin glyphs: no text grows wider.
            QFont cjk(QStringLiteral("Noto Sans CJK SC"));
            cjk.setPixelSize(13);
            cjk.setWeight(weight);
            QVERIFY(QFontMetricsF(font).horizontalAdvance(text) <= QFontMetricsF(cjk).horizontalAdvance(text));
        }
    }
};

QTEST_MAIN(AppStyleTest)
#include "tst_appstyle.moc"
