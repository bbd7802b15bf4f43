// Screen readers speak every control of every window the tour opens (the setup guide on each
// step, the overlay idle, listening and answering, the history window, the diagnostics and
// updates sheets, the settings window) by its visible label in the interface language: never
// by the identifier tests use, never as nothing.
#include "Tour.h"

#include "support/AccessibleNames.h"
#include "ui/AppStyle.h"
#include "ui/MotionPreference.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace cw;

Q_DECLARE_METATYPE(const cw::tour::Shot*)

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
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
            QTest::newRow(qPrintable(name + QStringLiteral(", english"))) << &shot << AppLanguage::english;
            QTest::newRow(qPrintable(name + QStringLiteral(", chinese"))) << &shot << AppLanguage::simplifiedChinese;
        }
    }

    void everyWindowReadsByItsLabels()
    {
        QFETCH(const tour::Shot*, shot);
        QFETCH(AppLanguage, language);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        qputenv("XDG_DATA_HOME", QDir(data.path()).filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", QDir(data.path()).filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_STATE_HOME", QDir(data.path()).filePath(QStringLiteral("state")).toUtf8());
        const tour::Context context{language, AppBackground::glass, data.path(), false};
        std::unique_ptr<QWidget> window(shot->make(context));
        QVERIFY(window);
        window->show();
        settle();
        if (shot->settle)
            shot->settle(window.get());
        settle();
        const QStringList faults = test::accessibleNameFaults(window.get(), language);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TourNamesTest)
#include "tst_tournames.moc"
