// The interface kit: icon table and fallbacks, backgrounds, the motion preference, the brand
// title, the trailing switch, provider logos and the brand badge, and refreshing when shown.
#include "core/L10n.h"
#include "ui/AnalysisProviderBrand.h"
#include "ui/AnalysisProviderLogo.h"
#include "ui/AppBrandTitle.h"
#include "ui/ColumnSizeHint.h"
#include "ui/Icons.h"
#include "ui/MeasuredLabel.h"
#include "ui/MotionPreference.h"
#include "ui/RefreshWhenShown.h"
#include "ui/Switch.h"
#include "ui/SymbolText.h"
#include "ui/Theme.h"
#include "ui/TrailingSwitch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace cw;

namespace {

// Paints one background style into a 40×40 image that starts fully transparent, so any alpha left
// below 255 comes from the style itself. The premultiplied ARGB format keeps that alpha, which
// lets the glass check read alpha at the centre pixel (20, 20). The painter is ended before the
// image is returned, so no painter is still active on it when it is copied out.
QImage paintedBackground(AppBackground style, bool overlay, bool translucent, const QPalette& palette)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Theme::paintBackground(painter, QRectF(0, 0, 40, 40), style, overlay, translucent, palette);
    painter.end();
    return image;
}

// Lists every reasoning service. The logo table and the logo loader are both checked against it,
// and the compatible service is the one entry expected to have no logo.
const QList<ReasoningService> allServices = {ReasoningService::sharedOpenAI, ReasoningService::separateOpenAI,
                                             ReasoningService::deepSeek,     ReasoningService::qwen,
                                             ReasoningService::glm,          ReasoningService::kimi,
                                             ReasoningService::compatible};

} // namespace

class UiKitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Walks the whole icon table. For each symbol, the bundled SVG must parse and the name must
    // resolve to an icon. A 16-pixel tint in red must then recolour every mostly opaque pixel.
    void everySymbolHasADrawingOfOurOwn()
    {
        for (const Icons::Row& row : Icons::table()) {
            const QString symbol = QString::fromLatin1(row.symbol);
            // The renderer opens the bundled fallback file directly. This checks the drawing
            // itself, not whatever the desktop's icon theme supplies for the symbol.
            QSvgRenderer renderer(Icons::fallbackPath(symbol));
            QVERIFY2(renderer.isValid(), qPrintable(symbol));
            QVERIFY2(!Icons::icon(symbol).isNull(), qPrintable(symbol));
            const QPixmap tinted = Icons::tinted(symbol, 16, QColor(Qt::red));
            QVERIFY(!tinted.isNull());
            // Every visible pixel takes the requested colour.
            const QImage image = tinted.toImage();
            // Guards against a tint that comes out empty or fully transparent. Such a tint would
            // pass the colour check below without testing anything.
            bool anyVisible = false;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Pixels at 128 alpha or below are skipped. These are antialiased edges, whose
                    // colour values can drift after blending; the 200 and 40 thresholds leave room
                    // for rounding on the pixels that remain.
                    if (pixel.alpha() > 128) {
                        anyVisible = true;
                        QVERIFY(pixel.red() > 200 && pixel.green() < 40 && pixel.blue() < 40);
                    }
                }
            QVERIFY2(anyVisible, qPrintable(symbol));
        }
        // An unknown name gives a null icon and a null pixmap rather than some default drawing.
        QVERIFY(Icons::icon(QStringLiteral("no.such.symbol")).isNull());
        QVERIFY(Icons::tinted(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
    }

    // A symbol is looked up in the desktop's icon theme once, and again after the theme
    // changed: the new theme's icon shows, or our drawing where the theme has none.
    void aSymbolFollowsTheDesktopsIconTheme()
    {
        // The themes live in a temporary directory, which is removed when the test function
        // returns.
        QTemporaryDir themes;
        // Writes a minimal icon theme: an index.theme listing one fixed 16-pixel directory and,
        // when withIcon is set, a solid red edit-find.png in it. Because the icon is solid red, a
        // single centre pixel tells whether the theme's icon or the bundled drawing was used.
        const auto theme = [&](const QString& name, bool withIcon) {
            QDir(themes.path()).mkpath(name + QStringLiteral("/16x16/actions"));
            QFile index(themes.path() + QLatin1Char('/') + name + QStringLiteral("/index.theme"));
            QVERIFY(index.open(QIODevice::WriteOnly));
            index.write("[Icon Theme]\nName=" + name.toLatin1()
                        + "\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
            if (withIcon) {
                QPixmap drawn(16, 16);
                drawn.fill(Qt::red);
                QVERIFY(drawn.save(themes.path() + QLatin1Char('/') + name + QStringLiteral("/16x16/actions/edit-find.png")));
            }
        };
        theme(QStringLiteral("cw-with"), true);
        theme(QStringLiteral("cw-without"), false);
        // Icon theme paths and the theme name are process-wide. They are saved here, and the scope
        // guard puts them back on every exit from the function, including failed checks. Without
        // this they would leak into the test functions that run later.
        const QStringList paths = QIcon::themeSearchPaths();
        const QString name = QIcon::themeName();
        QIcon::setThemeSearchPaths({themes.path()});
        const auto restore = qScopeGuard([&] {
            QIcon::setThemeSearchPaths(paths);
            QIcon::setThemeName(name);
        });
        // The checks below treat the theme's edit-find icon as this symbol's desktop counterpart.
        const QString symbol = QStringLiteral("magnifyingglass");
        const QRgb red = QColor(Qt::red).rgb();
        QIcon::setThemeName(QStringLiteral("cw-without"));
        // The theme has no edit-find icon here, so the bundled drawing shows and the centre pixel
        // is not red.
        QVERIFY(Icons::icon(symbol).pixmap(16, 16).toImage().pixel(8, 8) != red);
        QIcon::setThemeName(QStringLiteral("cw-with"));
        // The same lookup is made twice. A second lookup under an unchanged theme must still give
        // the theme's icon.
        QCOMPARE(Icons::icon(symbol).pixmap(16, 16).toImage().pixel(8, 8), red);
        QCOMPARE(Icons::icon(symbol).pixmap(16, 16).toImage().pixel(8, 8), red);
        // Switching back to the theme without the icon shows that the lookup is made again after a
        // theme change. The first answer is not simply kept.
        QIcon::setThemeName(QStringLiteral("cw-without"));
        QVERIFY(Icons::icon(symbol).pixmap(16, 16).toImage().pixel(8, 8) != red);
        // Where the desktop names no theme, Qt looks in hicolor, which holds applications' own
        // icons and not the desktop's symbols: our drawing shows, whatever an application put there.
        theme(QStringLiteral("hicolor"), true);
        // hicolor now holds a red edit-find icon, yet the bundled drawing must still be the one
        // that shows.
        QIcon::setThemeName(QStringLiteral("hicolor"));
        QVERIFY(Icons::icon(symbol).pixmap(16, 16).toImage().pixel(8, 8) != red);
    }

    // A status label draws its symbol in the colour asked for, at the size asked for, before
    // the text; the same symbol in two colours is two drawings.
    void statusLabelsDrawTheirSymbol()
    {
        // Green comes back after red. The third pass shows that drawing the same symbol in red did
        // not replace the green drawing.
        const QColor green(0x1f, 0xa0, 0x50);
        const QColor red(0xd0, 0x20, 0x20);
        for (const QColor& color : {green, red, green}) {
            QLabel label;
            label.setTextFormat(Qt::RichText);
            // symbolText puts the symbol, at 16 pixels, before the text. The check below requires
            // the angle brackets to come back as entities, so that "<now>" is shown as text rather
            // than read as a tag.
            label.setText(symbolText(QStringLiteral("checkmark.circle.fill"), color, QStringLiteral("Ready <now>"), 16));
            QVERIFY(label.text().contains(QStringLiteral("Ready &lt;now&gt;")));
            // A white background keeps the symbol's fully covered pixels apart from the blended
            // edge pixels around them.
            label.setStyleSheet(QStringLiteral("background: white"));
            label.resize(label.sizeHint());
            const QImage shot = label.grab().toImage();
            int tinted = 0;
            int other = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < qMin(shot.width(), 20); ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    // Only exact matches with the tint are counted. Edge pixels blended with white
                    // match neither count unless they are strongly saturated.
                    if (pixel == color)
                        ++tinted;
                    else if (pixel.saturation() > 100)
                        ++other; // a colour that is neither the tint nor grey: a stand-in picture
                }
            // Requiring more than 20 exact pixels rules out a symbol that drew nothing, or only a
            // few pixels, in the requested colour.
            QVERIFY2(tinted > 20, qPrintable(QStringLiteral("%1 pixels of the symbol").arg(tinted)));
            // Fails when more pixels are saturated in some other colour than in the tint, which
            // means another picture was drawn in place of the symbol.
            QCOMPARE(other > tinted, false);
        }
    }

    void backgroundsKeepTheirDistinctions()
    {
        // The window colour, 240 grey, is the exact colour non-overlay glass must paint.
        QPalette light;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        // Glass: a translucent material behind the overlay, the opaque window colour elsewhere.
        QVERIFY(paintedBackground(AppBackground::glass, true, true, light).pixelColor(20, 20).alpha() < 255);
        // Without the overlay, glass paints exactly the palette's window colour and keeps none of
        // the translucency.
        QCOMPARE(paintedBackground(AppBackground::glass, false, true, light).pixelColor(20, 20), QColor(240, 240, 240));
        // Frosted and white look the same in both variants.
        QCOMPARE(paintedBackground(AppBackground::frosted, true, true, light),
                 paintedBackground(AppBackground::frosted, false, true, light));
        // At pixel (5, 5), white paints pure white even with the overlay and translucency both on.
        QCOMPARE(paintedBackground(AppBackground::white, true, true, light).pixelColor(5, 5), QColor(Qt::white));
        // The frosted veil runs from the top-left to the bottom-right.
        const QImage frosted = paintedBackground(AppBackground::frosted, true, true, light);
        // Opposite corners differ, so the veil is a gradient and not a flat fill.
        QVERIFY(frosted.pixelColor(1, 1) != frosted.pixelColor(38, 38));
        // Without a compositor every style is opaque and light: never a black box.
        for (AppBackground style : {AppBackground::glass, AppBackground::frosted, AppBackground::white}) {
            // Passing false for translucent stands for a desktop without compositing. Every style
            // must then give alpha 255 and a lightness above 180 at the centre.
            const QColor pixel = paintedBackground(style, true, false, light).pixelColor(20, 20);
            QCOMPARE(pixel.alpha(), 255);
            QVERIFY(pixel.lightness() > 180);
        }
        // Glass follows a dark palette; frosted and white stay light.
        QPalette dark;
        // A window colour of 30 grey makes the palette dark. Only glass reports dark; frosted and
        // white report light whatever the palette.
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        QVERIFY(Theme::isDark(AppBackground::glass, dark));
        QVERIFY(!Theme::isDark(AppBackground::frosted, dark));
        QVERIFY(!Theme::isDark(AppBackground::white, dark));
    }

    void motionPreferenceFollowsTheDesktopSafelyWithAnOverride()
    {
        // A folder without the desktop schema: no abort, no answer.
        QTemporaryDir empty;
        // readDesktopSetting takes a directory of schemas. An empty directory gives std::nullopt
        // rather than a guessed answer.
        QCOMPARE(MotionPreference::readDesktopSetting(empty.path()), std::optional<bool>());

        // A desktop whose animations are off asks for reduced motion.
        QTemporaryDir schemas;
        // Writes a desktop interface schema whose enable-animations key defaults to false.
        QFile xml(schemas.filePath(QStringLiteral("org.gnome.desktop.interface.gschema.xml")));
        QVERIFY(xml.open(QIODevice::WriteOnly));
        xml.write(R"(<schemalist><schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
            <key name="enable-animations" type="b"><default>false</default></key></schema></schemalist>)");
        xml.close();
        // The schema has to be compiled before it can be read. Without the compiler the test is
        // skipped from here on, which also skips the override checks at the end.
        if (QProcess::execute(QStringLiteral("glib-compile-schemas"), {schemas.path()}) != 0)
            QSKIP("glib-compile-schemas is not available");
        // The answer is the negation of the key: enable-animations false gives reduced motion
        // true.
        QCOMPARE(MotionPreference::readDesktopSetting(schemas.path()), std::optional<bool>(true));

        // A schema without the key: no answer either.
        QTemporaryDir other;
        QFile keyless(other.filePath(QStringLiteral("org.gnome.desktop.interface.gschema.xml")));
        QVERIFY(keyless.open(QIODevice::WriteOnly));
        keyless.write(R"(<schemalist><schema id="org.gnome.desktop.interface" path="/org/gnome/desktop/interface/">
            <key name="font-name" type="s"><default>'Sans 10'</default></key></schema></schemalist>)");
        keyless.close();
        // The compiler is required here, because the earlier step already ran it successfully.
        QCOMPARE(QProcess::execute(QStringLiteral("glib-compile-schemas"), {other.path()}), 0);
        // A schema that exists but lacks the key still gives no answer.
        QCOMPARE(MotionPreference::readDesktopSetting(other.path()), std::optional<bool>());

        // The preference is shared by the whole process. The override is cleared again at the end
        // so later test functions see the desktop's answer.
        auto& motion = MotionPreference::shared();
        QSignalSpy changed(&motion, &MotionPreference::reduceMotionChanged);
        // The desktop's current answer, whatever it is, is the baseline, so overriding to its
        // opposite always causes a change. For example, desktop false: the override makes
        // reduceMotion true and emits one signal.
        const bool desktop = motion.reduceMotion();
        motion.setOverride(!desktop);
        QCOMPARE(motion.reduceMotion(), !desktop);
        QCOMPARE(changed.size(), 1);
        // Setting the same override again must not emit the signal, so the count stays at 1.
        motion.setOverride(!desktop); // unchanged: no signal
        QCOMPARE(changed.size(), 1);
        // Clearing the override goes back to the desktop's value. That value differs from the
        // override, so a second signal is emitted and the count becomes 2.
        motion.setOverride(std::nullopt);
        QCOMPARE(motion.reduceMotion(), desktop);
        QCOMPARE(changed.size(), 2);
    }

    void brandTitleKeepsItsNaturalWidth()
    {
        // Default construction gives a 24-pixel icon and a 15-pixel italic title of at least Black
        // weight.
        AppBrandTitle standard;
        QCOMPARE(standard.iconLabel()->size(), QSize(24, 24));
        QCOMPARE(standard.titleLabel()->font().pixelSize(), 15);
        QVERIFY(standard.titleLabel()->font().italic());
        QVERIFY(standard.titleLabel()->font().weight() >= QFont::Black);
        QCOMPARE(standard.titleLabel()->text(), QStringLiteral("Cuewright"));
        // With 22 as the first argument the icon becomes 22×22, and a pixmap must still be loaded
        // for it.
        AppBrandTitle overlay(22, 15);
        QCOMPARE(overlay.iconLabel()->size(), QSize(22, 22));
        QVERIFY(!overlay.iconLabel()->pixmap().isNull());

        // In a narrow container the row is not squeezed and the name does not wrap.
        QWidget narrow;
        auto* layout = new QVBoxLayout(&narrow);
        auto* title = new AppBrandTitle;
        layout->addWidget(title);
        // The window is 40 pixels wide, narrower than the title's size hint, so any layout willing
        // to shrink the title would do so here.
        narrow.resize(40, 60);
        narrow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&narrow));
        // The title keeps its size-hint width and spills past the 40-pixel window rather than
        // being squeezed.
        QCOMPARE(title->width(), title->sizeHint().width());
        QVERIFY(!title->titleLabel()->wordWrap());
        // The name label is at least as wide as its own hint, so the name is neither cut nor
        // wrapped.
        QVERIFY(title->titleLabel()->width() >= title->titleLabel()->sizeHint().width());
    }

    // Out of sight a view owes its refresh however many changes come, whether the whole view
    // or a part of it changed, and pays it once when shown (also as a page of a window shown
    // later); on screen a change refreshes at once.
    void refreshWaitsUntilTheViewIsShown()
    {
        QWidget window;
        auto* page = new QWidget(&window);
        int refreshes = 0;
        // The callback only counts calls, so the checks below see how many refreshes ran. The page
        // starts inside a window that has never been shown.
        auto* whenShown = new RefreshWhenShown(page, [&refreshes] { ++refreshes; });
        // The window is not shown yet, so this change is owed rather than refreshed.
        whenShown->changed();
        // Reports that the refresh was put off because the page is out of sight.
        QVERIFY(whenShown->putOffWhileHidden());
        whenShown->changed();
        // Two changes while hidden still give zero refreshes; both are owed together.
        QCOMPARE(refreshes, 0);
        QVERIFY(whenShown->isBehind());
        // Showing the window also shows the page and pays the owed refresh once. The count becomes
        // 1, not 2.
        window.show();
        QCOMPARE(refreshes, 1);
        QVERIFY(!whenShown->isBehind());
        // Hiding and showing the page with nothing owed does not refresh again.
        page->hide();
        page->show();
        QCOMPARE(refreshes, 1);
        // The page is on screen now, so the next change refreshes at once and the count becomes 2.
        QVERIFY(!whenShown->putOffWhileHidden());
        whenShown->changed();
        QCOMPARE(refreshes, 2);
        // Hiding the window hides the page as well. The change is owed, and showing the window
        // pays it, bringing the count to 3.
        window.hide();
        whenShown->changed();
        window.show();
        QCOMPARE(refreshes, 3);
    }

    void brandIconFallsBackToTheApplicationIcon()
    {
        // A solid red window icon is easy to recognise if loadIcon falls back to the application
        // icon.
        QPixmap red(16, 16);
        red.fill(Qt::red);
        QApplication::setWindowIcon(QIcon(red));
        // The resource path does not exist, so loadIcon returns the application's window icon,
        // which is red at its centre.
        const QIcon fallback = AppBrandTitle::loadIcon(QStringLiteral(":/no/AppIcon.svg"));
        QCOMPARE(fallback.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
        // The bundled icon resource itself loads to a non-empty pixmap.
        QVERIFY(!AppBrandTitle::loadIcon(QStringLiteral(":/AppIcon.svg")).pixmap(16, 16).isNull());
    }

    void trailingSwitchPutsTheSwitchAtTheTrailingEdge()
    {
        QWidget row;
        auto* layout = new QVBoxLayout(&row);
        // The switch has no parent until the layout adopts it.
        auto* toggle = new TrailingSwitch(QStringLiteral("Show captions"));
        layout->addWidget(toggle);
        // At 420 pixels there is room between the caption and the switch, so the edges checked
        // below are not set by a squeeze.
        row.resize(420, 60);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        const QRect label = toggle->label()->geometry();
        const QRect control = toggle->control()->geometry();
        // Geometries are relative to the TrailingSwitch. The caption starts at its column 0 and
        // the control ends at its last column, width − 1.
        QCOMPARE(label.left(), 0);
        QCOMPARE(control.right(), toggle->width() - 1);
        QVERIFY(control.width() <= 36); // the mini switch and the room of its focus ring
        QVERIFY(label.right() < control.left());

        // A click on the control flips it on and emits toggled once.
        QSignalSpy toggled(toggle, &TrailingSwitch::toggled);
        QTest::mouseClick(toggle->control(), Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggled.size(), 1);
        // Space on the focused control flips it back. Its accessible name repeats the caption, so
        // the switch is announced with its text.
        toggle->control()->setFocus();
        QTest::keyClick(toggle->control(), Qt::Key_Space);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->control()->accessibleName(), QStringLiteral("Show captions"));
    }

    // A label, a row and a card that fill their column are not measured for sizes of their own,
    // yet land where Qt's would: in cards of a scrolling page, beside a switch, with margins,
    // rich text and Chinese, at a narrow and a wide window, with and without the page scrolling.
    void aLabelThatFillsItsColumnLandsWhereQtsOwnWould()
    {
        using ColumnCard = ColumnFilling<QFrame>;
        // The texts cover a short line, a long wrapping sentence, Chinese without spaces to break
        // at, and markdown with bold and a link.
        const QStringList texts{
            QStringLiteral("Short."),
            QStringLiteral("Changes apply immediately. Set the answer language separately in the floating panel, "
                           "where it applies to the next answer."),
            QStringLiteral("文字大小彼此独立，立即生效。窗口会重新排版，较长的内容可以滚动。"),
            QStringLiteral("Follow-ups use **what was said** and the [documents](https://example.com) you added."),
        };
        // Each page owns its scroll area by value, and the content widget is handed to the area.
        // The lists keep pointers in build order, so index i names matching widgets on both pages.
        struct Page {
            QScrollArea area;
            QList<QLabel*> labels;
            QList<TrailingSwitch*> switches;
            QList<QFrame*> cards;
        };
        // Builds the same cards either with Qt's own sizing (fills false) or with the
        // column-filling classes (fills true). The two pages differ only in that choice.
        const auto build = [&](Page& page, bool fills, int copies) {
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            for (int copy = 0; copy < copies; ++copy) {
                // With fills set, the card is a ColumnFilling<QFrame>; the width checks below
                // compare its size hint with QFrame's own.
                auto* card = fills ? new ColumnCard(content) : new QFrame(content);
                card->setFrameShape(QFrame::Box);
                page.cards.append(card);
                auto* inside = new QVBoxLayout(card);
                inside->setContentsMargins(10, 10, 10, 10);
                for (int i = 0; i < texts.size(); ++i) {
                    auto* label = new MeasuredLabel(texts[i], card);
                    label->setWordWrap(true);
                    label->setFillsColumn(fills);
                    // Label 1 gets uneven margins and label 3 is read as markdown, so both spacing
                    // and rich-text measurement are compared.
                    if (i == 1)
                        label->setContentsMargins(4, 2, 6, 3);
                    if (i == 3)
                        label->setTextFormat(Qt::MarkdownText);
                    inside->addWidget(label);
                    page.labels.append(label);
                }
                auto* toggle = new TrailingSwitch(texts[1], card);
                toggle->setFillsColumn(fills);
                inside->addWidget(toggle);
                page.switches.append(toggle);
                column->addWidget(card);
            }
            // The trailing stretch keeps the cards at the top when the content is shorter than the
            // view.
            column->addStretch();
            // A resizable widget tracks the viewport width, and with no horizontal scroll bar the
            // text has to wrap to that width.
            page.area.setWidgetResizable(true);
            page.area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            page.area.setWidget(content);
        };
        // One card and six cards give a page without and a page with scrolling. The 300 and 640
        // widths make the texts wrap differently.
        for (const int copies : {1, 6}) {
            for (const QSize size : {QSize(300, 500), QSize(640, 500)}) {
                Page qts;
                Page filling;
                build(qts, false, copies);
                build(filling, true, copies);
                // Both areas are shown and exposed before any comparison, so their layouts have
                // run.
                for (Page* page : {&qts, &filling}) {
                    page->area.resize(size);
                    page->area.show();
                    QVERIFY(QTest::qWaitForWindowExposed(&page->area));
                }
                const QString where = QStringLiteral("%1 cards at %2 wide").arg(copies).arg(size.width());
                // Equal content geometry means an equal total height, and so the same scroll range
                // on both pages.
                QCOMPARE(filling.area.widget()->geometry(), qts.area.widget()->geometry());
                // Each label must match both its own geometry and its position within the content,
                // so the cards holding it must line up as well.
                for (qsizetype i = 0; i < qts.labels.size(); ++i)
                    QVERIFY2(filling.labels[i]->geometry() == qts.labels[i]->geometry()
                                 && filling.labels[i]->mapTo(filling.area.widget(), QPoint())
                                     == qts.labels[i]->mapTo(qts.area.widget(), QPoint()),
                             qPrintable(where + QStringLiteral(", label %1").arg(i)));
                // Only the height Qt would measure at the preferred width is left out.
                for (QFrame* card : filling.cards)
                    QCOMPARE(card->sizeHint().width(), card->QFrame::sizeHint().width());
                // The caption and the control of each switch must land where Qt's own sizing puts
                // them.
                for (qsizetype i = 0; i < qts.switches.size(); ++i) {
                    QCOMPARE(filling.switches[i]->label()->geometry(), qts.switches[i]->label()->geometry());
                    QCOMPARE(filling.switches[i]->control()->geometry(), qts.switches[i]->control()->geometry());
                }
            }
        }
        // Text on one line, or a picture, has one size: Qt's label gives it.
        MeasuredLabel line(texts[1]);
        // This label is not set to wrap, so its hint and minimum hint must equal a plain QLabel's.
        line.setFillsColumn(true);
        QLabel plain(texts[1]);
        QCOMPARE(line.sizeHint(), plain.sizeHint());
        QCOMPARE(line.minimumSizeHint(), plain.minimumSizeHint());
    }

    void providerNamesAndLogos()
    {
        // Both variants of the shared service show one brand name, and the compatible service
        // shows a name of its own.
        QCOMPARE(brandName(ReasoningService::sharedOpenAI), QStringLiteral("OpenAI"));
        QCOMPARE(brandName(ReasoningService::separateOpenAI), QStringLiteral("OpenAI"));
        QCOMPARE(brandName(ReasoningService::compatible), QStringLiteral("OpenAI-compatible"));
        // A logo path is relative. The bundled copy is found under ":/", and loadImages looks for
        // it under a given root directory. The compatible service has no path at all.
        QCOMPARE(logoResource(ReasoningService::kimi), std::optional<QString>(QStringLiteral("ProviderLogos/Kimi.ico")));
        QCOMPARE(logoResource(ReasoningService::compatible), std::optional<QString>());

        // Every bundled logo reads; the compatible service never has one.
        const auto& images = AnalysisProviderLogo::images();
        // The table holds an entry for every service except the compatible one.
        for (ReasoningService service : allServices)
            QCOMPARE(images.contains(service), service != ReasoningService::compatible);
        // The two variants of the shared service draw identical 24-pixel logos.
        QCOMPARE(images.value(ReasoningService::sharedOpenAI).pixmap(24, 24).toImage(),
                 images.value(ReasoningService::separateOpenAI).pixmap(24, 24).toImage());
    }

    void aMissingLogoFileShowsTheNetworkSymbolForThatServiceOnly()
    {
        QTemporaryDir root;
        // Fills a logo directory with the bundled file of every service that has one, except qwen,
        // whose file is left missing.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("ProviderLogos")));
        for (ReasoningService service : allServices) {
            const auto resource = logoResource(service);
            if (!resource || service == ReasoningService::qwen)
                continue;
            const QString target = root.filePath(*resource);
            // If two services name the same file, the second copy is skipped; QFile::copy does not
            // overwrite an existing file.
            if (!QFile::exists(target))
                QVERIFY(QFile::copy(QStringLiteral(":/") + *resource, target));
        }
        // An unreadable file counts as missing too.
        QFile broken(root.filePath(QStringLiteral("ProviderLogos/GLM.png")));
        // Truncate replaces the copied GLM image with text, so the file exists but cannot be read
        // as an image.
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not an image");
        broken.close();

        // Only the files under the given root are read. Qwen's file is missing, GLM's is
        // unreadable and compatible has no path, so those three are absent; the other four are
        // present.
        const auto table = AnalysisProviderLogo::loadImages(root.path());
        QVERIFY(!table.contains(ReasoningService::qwen));
        QVERIFY(!table.contains(ReasoningService::glm));
        QVERIFY(!table.contains(ReasoningService::compatible));
        for (ReasoningService service : {ReasoningService::sharedOpenAI, ReasoningService::separateOpenAI,
                                         ReasoningService::deepSeek, ReasoningService::kimi})
            QVERIFY(table.contains(service));
        // A root that does not exist gives an empty table.
        QVERIFY(AnalysisProviderLogo::loadImages(root.filePath(QStringLiteral("absent"))).isEmpty());
    }

    void logoTileAndBadges()
    {
        AnalysisProviderLogo standard(ReasoningService::deepSeek);
        QCOMPARE(standard.sizeHint(), QSize(34, 34)); // 1.4 × 24 = 33.6
        AnalysisProviderLogo compatible(ReasoningService::compatible);
        // With no logo, the tile draws a symbol instead.
        QVERIFY(!compatible.hasLogo());
        // The tile is white in every scheme, with the symbol drawn in the secondary colour.
        compatible.resize(compatible.sizeHint());
        const QImage tile = compatible.grab().toImage();
        // Pixel (16, 3) lies inside the 34-pixel tile, above the symbol, where only the white tile
        // shows.
        QCOMPARE(tile.pixelColor(16, 3), QColor(Qt::white));
        bool secondary = false;
        // The scan stops at the first pixel in the light scheme's secondary text colour.
        for (int y = 0; y < tile.height() && !secondary; ++y)
            for (int x = 0; x < tile.width() && !secondary; ++x)
                secondary = tile.pixelColor(x, y) == Theme::textSecondary(false);
        QVERIFY(secondary);

        // The compact brand uses an 18-pixel logo and has no model label; the model name moves
        // into the name label's tooltip.
        AnalysisProviderBrand compact(ReasoningService::qwen, QStringLiteral("qwen-plus-latest"), true);
        QCOMPARE(compact.objectName(), QStringLiteral("onboarding-practice-provider"));
        QCOMPARE(compact.logo()->sizeHint(), QSize(25, 25)); // 1.4 × 18 = 25.2
        QCOMPARE(compact.modelLabel(), nullptr);
        QCOMPARE(compact.nameLabel()->text(), QStringLiteral("Qwen"));
        QCOMPARE(compact.nameLabel()->toolTip(), QStringLiteral("qwen-plus-latest"));

        const QString longModel = QStringLiteral("a-very-long-model-identifier-that-cannot-fit-in-a-narrow-badge-2026");
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* full = new AnalysisProviderBrand(ReasoningService::compatible, longModel);
        layout->addWidget(full);
        // At 200 pixels the long model name cannot fit, so it ends in an ellipsis without wrapping
        // and keeps the full name in its tooltip.
        host.resize(200, 80);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(full->nameLabel()->text(), QStringLiteral("OpenAI-compatible"));
        QCOMPARE(full->modelLabel()->toolTip(), longModel);
        QVERIFY(full->modelLabel()->text().endsWith(QChar(0x2026)));
        QVERIFY(!full->modelLabel()->wordWrap());
        // setLanguage translates the name label at once; the translated name must differ from the
        // original one.
        full->setLanguage(AppLanguage::simplifiedChinese);
        QCOMPARE(full->nameLabel()->text(), L10n::text(QStringLiteral("OpenAI-compatible"), AppLanguage::simplifiedChinese));
        QVERIFY(full->nameLabel()->text() != QStringLiteral("OpenAI-compatible"));
    }
};

QTEST_MAIN(UiKitTest)
#include "tst_uikit.moc"
