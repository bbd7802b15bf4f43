// Screen readers speak each control of the settings window by its visible label, in the
// interface language: never by the identifier tests use, never as nothing.
#include "FakeServicesHost.h"
#include "SettingsFixtures.h"
#include "settings/KibSettingsView.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsView.h"
#include "support/AccessibleNames.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

using namespace cw;
using namespace cw::test;
using cw::testing::FakeServicesHost;

class AccessibleNamesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each page gets two rows, English and Simplified Chinese, named by the page's id so a failure
    // names the page.
    void everyPageReadsByItsLabels_data()
    {
        QTest::addColumn<SettingsPage>("page");
        QTest::addColumn<AppLanguage>("language");
        for (SettingsPage page : settingspage::all()) {
            QTest::newRow(qPrintable(settingspage::id(page) + QStringLiteral(", english"))) << page << AppLanguage::english;
            QTest::newRow(qPrintable(settingspage::id(page) + QStringLiteral(", chinese")))
                << page << AppLanguage::simplifiedChinese;
        }
    }
    void everyPageReadsByItsLabels()
    {
        QFETCH(SettingsPage, page);
        QFETCH(AppLanguage, language);
        FakeSettingsHost host;
        host.value.language = language;
        SettingsView view(host, page);
        // The view is given a size and shown before the check, so it inspects the controls as they
        // are laid out on screen.
        view.resize(900, 700);
        view.show();
        const QStringList faults = accessibleNameFaults(&view, language);
        // Every fault found is joined one per line into the failure message, so one run reports
        // them all.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void servicesRolesReadByTheirLabels()
    {
        // Roles 0 to 3, each with a fresh host and page so no state carries from one role to the
        // next.
        for (int role = 0; role < 4; ++role) {
            FakeServicesHost host;
            ServicesPage page(host, {}, role);
            page.resize(760, 900);
            page.show();
            const QStringList faults = accessibleNameFaults(&page);
            QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("role %1:\n").arg(role) + faults.join(QLatin1Char('\n'))));
        }
        FakeSettingsHost settings;
        // The trigger view is checked on its own, with the language left at the host's default
        // settings.
        KibSettingsView triggers(settings);
        triggers.show();
        const QStringList faults = accessibleNameFaults(&triggers);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    void languagePickerHasItsLabel()
    {
        FakeSettingsHost host;
        host.value.language = AppLanguage::simplifiedChinese;
        SettingsView view(host, SettingsPage::general);
        view.show();
        auto* picker = view.findChild<QComboBox*>(QStringLiteral("interface-language"));
        QVERIFY(picker);
        QCOMPARE(picker->accessibleName(), QStringLiteral("界面语言"));
        bool labelled = false;
        // Passes only if some label visible in the view has the picker as its buddy and reads
        // exactly the picker's accessible name.
        for (QLabel* label : view.findChildren<QLabel*>())
            labelled = labelled || (label->buddy() == picker && label->isVisibleTo(&view) && label->text() == QStringLiteral("界面语言"));
        QVERIFY(labelled);
    }
};

QTEST_MAIN(AccessibleNamesTest)
#include "tst_accessiblenames.moc"
