/*
 * Checks that CapturePermissionRules' texts follow the language given: the English note names no
 * path and no other platform, its status says Linux needs no permission, and the Traditional
 * Chinese title and note start as expected.
 */
#include "ui/CapturePermissionRules.h"

#include <QTest>

using namespace cw;

class CapturePermissionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void textsFollowLanguage()
    {
        const CapturePermissionRules english(AppLanguage::english);
        QVERIFY(english.note().startsWith(QStringLiteral("If the other side stays silent")));
        // The card names no path: nothing on Linux asks the user to find the program.
        QVERIFY(!english.note().contains(QLatin1Char('/')));
        QVERIFY(!english.note().contains(QStringLiteral("macOS")));
        QVERIFY(english.status().contains(QStringLiteral("No permission is needed on Linux")));
        const CapturePermissionRules traditional(AppLanguage::traditionalChinese);
        QCOMPARE(traditional.title(), QStringLiteral("系統音頻權限"));
        QVERIFY(traditional.note().startsWith(QStringLiteral("若聽不到對方聲音")));
    }
};

QTEST_GUILESS_MAIN(CapturePermissionTest)
#include "tst_capturepermission.moc"
