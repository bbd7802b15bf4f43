// The window a launch that cannot run shows: its sentence in the interface language, with the
// data folder and the system's reason as they are (never read as markup or as a placeholder).

#include "app/LaunchRefusal.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include <memory>

using namespace cw;

class LaunchRefusalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saysWhyInTheInterfaceLanguage_data()
    {
        QTest::addColumn<LaunchRefusal::Reason>("reason");
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<QString>("says"); // a part of the sentence
        QTest::addColumn<QString>("button");
        QTest::newRow("unanswered, English") << LaunchRefusal::Reason::unanswered << AppLanguage::english
                                             << "Cuewright is already running on " << "OK";
        QTest::newRow("unanswered, Simplified") << LaunchRefusal::Reason::unanswered << AppLanguage::simplifiedChinese
                                                << "没有响应" << "好";
        QTest::newRow("unanswered, Traditional") << LaunchRefusal::Reason::unanswered
                                                 << AppLanguage::traditionalChinese << "沒有響應" << "好";
        QTest::newRow("unlockable, English") << LaunchRefusal::Reason::unlockable << AppLanguage::english
                                             << "Cuewright cannot lock its data folder " << "OK";
        QTest::newRow("unlockable, Simplified") << LaunchRefusal::Reason::unlockable << AppLanguage::simplifiedChinese
                                                << "无法锁定其数据文件夹" << "好";
        QTest::newRow("unlockable, Traditional") << LaunchRefusal::Reason::unlockable
                                                 << AppLanguage::traditionalChinese << "無法鎖定其數據文件夾" << "好";
    }

    void saysWhyInTheInterfaceLanguage()
    {
        QFETCH(LaunchRefusal::Reason, reason);
        QFETCH(AppLanguage, language);
        QFETCH(QString, says);
        QFETCH(QString, button);
        const QString folder = QStringLiteral("/home/<b>{reason}</b>/Cuewright");
        const QString problem = QStringLiteral("No locks available");
        const LaunchRefusal refusal(reason, folder, problem);
        const std::unique_ptr<QMessageBox> window(refusal.window(language));
        QCOMPARE(window->objectName(), QStringLiteral("launch-refused"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Cuewright"));
        QCOMPARE(window->textFormat(), Qt::PlainText);
        QCOMPARE(window->text(), refusal.text(language));
        QVERIFY2(window->text().contains(says), qPrintable(window->text()));
        QVERIFY2(window->text().contains(folder), qPrintable(window->text()));
        QVERIFY(!window->text().contains(QLatin1String("{folder}")));
        QCOMPARE(window->text().contains(problem), reason == LaunchRefusal::Reason::unlockable);
        QCOMPARE(window->buttons().size(), 1);
        QCOMPARE(window->buttons().first()->text(), button);
    }
};

QTEST_MAIN(LaunchRefusalTest)
#include "tst_launchrefusal.moc"
