#include "ui/CapturePermissionRules.h"

#include <QTest>

using namespace cw;

class CapturePermissionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void homeIsShortened_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside home") << "/home/ada/Apps/cuewright" << "/home/ada" << "~/Apps/cuewright";
        QTest::newRow("home with slash") << "/home/ada/bin/cuewright" << "/home/ada/" << "~/bin/cuewright";
        QTest::newRow("sibling prefix") << "/home/adam/cuewright" << "/home/ada" << "/home/adam/cuewright";
        QTest::newRow("system install") << "/usr/bin/cuewright" << "/home/ada" << "/usr/bin/cuewright";
        QTest::newRow("root home") << "/opt/cuewright" << "/" << "/opt/cuewright";
    }
    void homeIsShortened()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, shown);
        QCOMPARE(CapturePermissionRules::abbreviated(path, home), shown);
    }

    void textsFollowLanguage()
    {
        const CapturePermissionRules english(AppLanguage::english, QString(), "/home/ada/bin/cuewright", "/home/ada");
        QVERIFY(english.note().startsWith(QStringLiteral("Cuewright runs from ~/bin/cuewright.")));
        QVERIFY(!english.note().contains(QStringLiteral("macOS")));
        QVERIFY(english.status().contains(QStringLiteral("No permission is needed on Linux")));
        const CapturePermissionRules traditional(AppLanguage::traditionalChinese, QStringLiteral("Cue"),
                                                 "/home/ada/bin/cuewright", "/home/ada");
        QCOMPARE(traditional.title(), QStringLiteral("系統音頻權限"));
        QVERIFY(traditional.note().startsWith(QStringLiteral("Cue 的運行位置為 ~/bin/cuewright。")));
    }
};

QTEST_GUILESS_MAIN(CapturePermissionTest)
#include "tst_capturepermission.moc"
