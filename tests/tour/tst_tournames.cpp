// Every window the tour opens (the setup guide on each step, the overlay idle, listening and
// answering, the history window, the diagnostics and updates sheets, the settings window):
// screen readers speak each control by its visible label in the interface language, never by
// the identifier tests use, never as nothing; and a window that keeps a light look keeps it in
// every control under a dark desktop palette.
#include "Tour.h"

#include "support/AccessibleNames.h"
#include "ui/AppStyle.h"
#include "ui/MotionPreference.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace cw;

// Lets a pointer to a tour shot be a test data column.
Q_DECLARE_METATYPE(const cw::tour::Shot*)

namespace {

// Five passes let show, layout and repaint events, including those posted during earlier passes,
// run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

qreal luminance(const QColor& color)
{
    // Relative luminance as WCAG defines it: each sRGB channel is linearised (at or below 0.03928
    // by dividing by 12.92, above by the 2.4 power curve) and weighted 0.2126, 0.7152 and 0.0722.
    auto channel = [](qreal c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

qreal contrast(const QColor& a, const QColor& b)
{
    // The lighter luminance over the darker, each plus 0.05, so the ratio runs from 1 for one
    // colour to 21 for white on black (1.05 / 0.05).
    const qreal x = luminance(a) + 0.05;
    const qreal y = luminance(b) + 0.05;
    return x > y ? x / y : y / x;
}

// Keeps the temporary folder alive as long as the window; window is declared after data, so it is
// destroyed first.
struct Opened {
    QTemporaryDir data;
    std::unique_ptr<QWidget> window;
};

// The shot's window, shown and settled as the tour takes it.
std::unique_ptr<Opened> open(const tour::Shot& shot, AppLanguage language, bool darkDesktop)
{
    auto opened = std::make_unique<Opened>();
    // The XDG variables point into the fresh folder so the window starts from empty data, config
    // and state.
    qputenv("XDG_DATA_HOME", QDir(opened->data.path()).filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", QDir(opened->data.path()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_STATE_HOME", QDir(opened->data.path()).filePath(QStringLiteral("state")).toUtf8());
    // Always the glass background; only language and desktop darkness vary.
    const tour::Context context{language, AppBackground::glass, opened->data.path(), darkDesktop};
    opened->window.reset(shot.make(context));
    // A null window is returned as it is, for the caller's QVERIFY to report.
    if (!opened->window)
        return opened;
    opened->window->show();
    settle();
    if (shot.settle)
        shot.settle(opened->window.get());
    settle();
    return opened;
}

bool operated(const QWidget* widget)
{
    // Widgets a person operates: buttons, combo boxes, line fields, sliders, spin boxes and text
    // editors; labels and containers are left out.
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget)
           || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget)
           || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
           || qobject_cast<const QTextEdit*>(widget);
}

} // namespace

class TourNamesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        AppStyle::install(*qApp);
        MotionPreference::shared().setOverride(true);
        QVERIFY(!tour::shots().empty());
    }

    void everyWindowReadsByItsLabels_data()
    {
        QTest::addColumn<const tour::Shot*>("shot");
        QTest::addColumn<AppLanguage>("language");
        for (const tour::Shot& shot : tour::shots()) {
            const QString name = shot.window + QLatin1Char('-') + shot.state;
            // Each shot is checked in English and in simplified Chinese.
            QTest::newRow(qPrintable(name + QStringLiteral(", english"))) << &shot << AppLanguage::english;
            QTest::newRow(qPrintable(name + QStringLiteral(", chinese"))) << &shot << AppLanguage::simplifiedChinese;
        }
    }

    void everyWindowReadsByItsLabels()
    {
        QFETCH(const tour::Shot*, shot);
        QFETCH(AppLanguage, language);
        // The light desktop is set before opening, so each row starts from the same palette
        // whatever ran before.
        QApplication::setPalette(Theme::lightDesktopPalette());
        const auto opened = open(*shot, language, false);
        QVERIFY(opened->window);
        const QStringList faults = test::accessibleNameFaults(opened->window.get(), language);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void lightWindowsStayLightUnderADarkDesktop_data()
    {
        QTest::addColumn<const tour::Shot*>("shot");
        for (const tour::Shot& shot : tour::shots())
            QTest::newRow(qPrintable(shot.window + QLatin1Char('-') + shot.state)) << &shot;
    }

    void lightWindowsStayLightUnderADarkDesktop()
    {
        QFETCH(const tour::Shot*, shot);
        // The window is built under the dark desktop palette, and the light one is restored before
        // any QVERIFY can return, so the tests after start light.
        QApplication::setPalette(Theme::darkDesktopPalette());
        const auto opened = open(*shot, AppLanguage::english, true);
        QApplication::setPalette(Theme::lightDesktopPalette());
        QVERIFY(opened->window);
        QStringList faults;
        for (QWidget* widget : opened->window->findChildren<QWidget*>()) {
            const QWidget* owner = AppStyle::fixedLookOwner(widget);
            // Only visible, operated controls under an owner that keeps a fixed look are checked,
            // and only where that owner's Window colour is light, lightness 200 or more.
            if (!owner || !widget->isVisibleTo(opened->window.get()) || !operated(widget)
                || owner->palette().color(QPalette::Window).lightness() < 200)
                continue;
            const QPalette palette = widget->palette();
            const QString where = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                                  : widget->objectName();
            // Fields and faces are drawn from these roles: solid and light, as the window.
            for (QPalette::ColorRole role : {QPalette::Base, QPalette::Button}) {
                const QColor color = palette.color(QPalette::Active, role);
                // Base and Button, the roles fields and faces are drawn from, must be opaque and
                // at least as light as that threshold.
                if (color.alpha() < 255 || color.lightness() < 200)
                    faults << QStringLiteral("%1: role %2 is %3").arg(where).arg(int(role)).arg(color.name(QColor::HexArgb));
            }
            // Its text reads on them.
            const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
                {QPalette::Text, QPalette::Base}, {QPalette::ButtonText, QPalette::Button}};
            for (const auto& [text, background] : pairs) {
                const qreal ratio = contrast(palette.color(QPalette::Active, text), palette.color(QPalette::Active, background));
                // Each text role must reach 3:1 on its own background; the message gives the role
                // numbers and the ratio to one decimal.
                if (ratio < 3)
                    faults << QStringLiteral("%1: text role %2 unreadable (%3:1)").arg(where).arg(int(text)).arg(ratio, 0, 'f', 1);
            }
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TourNamesTest)
#include "tst_tournames.moc"
