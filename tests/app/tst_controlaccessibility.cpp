// What a screen reader gets from the program's shared controls, read through QAccessible as the
// accessibility bridge reads it, in the windows as the program builds them: combo boxes named
// by their label with the current text as value, the answer service's Model / Reasoning /
// Speed pickers, combo boxes too, carrying their choice as value, segmented pickers as radio buttons
// checked while chosen, the Settings sidebar as page tabs with the shown page selected,
// History's rename field named, and each answer card in the panel named by its own question.
#include "core/L10n.h"
#include "history/HistoryBrowser.h"
#include "history/HistoryFixtures.h"
#include "onboarding/AnalysisModelFields.h"
#include "onboarding/AnalysisModelFieldsRules.h"
#include "overlay/AnswerMessageView.h"
#include "settings/FakeServicesHost.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsFixtures.h"
#include "settings/SettingsView.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "support/StoredSessions.h"
#include "support/TempHome.h"
#include "ui/AppStyle.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

using namespace cw;
using namespace cw::test;
using cw::testing::FakeServicesHost;

namespace {

struct Expected {
    const char* what;
    QWidget* control;
    std::optional<QAccessible::Role> role; // none: any
    QString name;
    QString value; // null: no value is checked
    std::optional<bool> checked = std::nullopt;
    std::optional<bool> selected = std::nullopt;
};

QString faults(const Expected& e)
{
    if (!e.control)
        return QStringLiteral("not found");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(e.control);
    if (!a)
        return QStringLiteral("no accessible interface");
    QStringList out;
    if (e.role && a->role() != *e.role)
        out << QStringLiteral("role %1, not %2").arg(int(a->role())).arg(int(*e.role));
    if (a->text(QAccessible::Name) != e.name)
        out << QStringLiteral("name \"%1\", not \"%2\"").arg(a->text(QAccessible::Name), e.name);
    if (!e.value.isNull() && a->text(QAccessible::Value) != e.value)
        out << QStringLiteral("value \"%1\", not \"%2\"").arg(a->text(QAccessible::Value), e.value);
    if (e.checked && bool(a->state().checked) != *e.checked)
        out << QStringLiteral("checked %1").arg(bool(a->state().checked));
    if (e.selected && (!a->state().selectable || bool(a->state().selected) != *e.selected))
        out << QStringLiteral("selectable %1, selected %2").arg(bool(a->state().selectable)).arg(bool(a->state().selected));
    return out.join(QStringLiteral("; "));
}

template <typename T> T* find(QWidget* root, const char* name) { return root->findChild<T*>(QString::fromLatin1(name)); }

} // namespace

class ControlAccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> m_home;

private Q_SLOTS:
    void initTestCase()
    {
        m_home = std::make_unique<TempHome>();
        AppStyle::install(*qApp);
    }

    void controlsReadAsAScreenReaderGetsThem()
    {
        // Settings on its General page, in English and in Chinese.
        FakeSettingsHost englishHost;
        englishHost.value.language = AppLanguage::english;
        SettingsView english(englishHost, SettingsPage::general);
        FakeSettingsHost chineseHost;
        chineseHost.value.language = AppLanguage::simplifiedChinese;
        SettingsView chinese(chineseHost, SettingsPage::general);

        // The Services page on its third role, chosen from the start.
        FakeServicesHost servicesHost;
        ServicesPage services(servicesHost, {}, 2);

        // The answer service's model fields, as the guide and the Services page show them.
        AppSettings settings;
        AnalysisModelFields fields([&settings] { return settings; }, [&settings](const AppSettings& s) { settings = s; });

        // History's rename dialog.
        const QString folder = m_home->dataHome() + QStringLiteral("/sessions");
        writeSessions(folder, fixtureSessions());
        SessionStore store(folder);
        loaded(store);
        HistoryBrowser history(&store, AppLanguage::english, nullptr, nullptr, QStringList{});
        history.requestRename(store.sessions().first());
        auto* rename = history.findChild<QDialog*>(QStringLiteral("history-rename-dialog"));
        QVERIFY(rename);

        // Two answer cards of the panel, both asked by hand.
        SuggestionStore first, second;
        first.begin(SuggestionMode::reply, QStringLiteral("What is your notice period?"));
        second.begin(SuggestionMode::reply, QStringLiteral("Why this team?"));
        AnswerMessageView firstCard(QUuid::createUuid(), false, QDateTime::currentDateTime(), &first, AppLanguage::english, 14);
        AnswerMessageView secondCard(QUuid::createUuid(), false, QDateTime::currentDateTime(), &second, AppLanguage::english, 14);

        auto* language = find<QComboBox>(&english, "interface-language");
        auto* chineseLanguage = find<QComboBox>(&chinese, "interface-language");
        QVERIFY(language && chineseLanguage);
        const QList<Expected> cases{
            {"combo box, English", language, QAccessible::ComboBox, QStringLiteral("Interface language"),
             QStringLiteral("English")},
            {"combo box, Chinese", chineseLanguage, QAccessible::ComboBox, QStringLiteral("界面语言"), QStringLiteral("简体中文")},
            {"sidebar row of the page shown", find<QWidget>(&english, "settings-general"), QAccessible::PageTab,
             QStringLiteral("General"), {}, std::nullopt, true},
            {"sidebar row of another page", find<QWidget>(&english, "settings-services"), QAccessible::PageTab,
             settingspage::rawValue(SettingsPage::services), {}, std::nullopt, false},
            {"segment chosen", find<QWidget>(&services, "service-role-2"), QAccessible::RadioButton,
             find<QAbstractButton>(&services, "service-role-2")->text(), {}, true},
            {"segment not chosen", find<QWidget>(&services, "service-role-0"), QAccessible::RadioButton,
             find<QAbstractButton>(&services, "service-role-0")->text(), {}, false},
            {"model picker", find<QWidget>(&fields, "analysis-model-picker"), QAccessible::ComboBox,
             QStringLiteral("Model"), AnalysisModelFieldsRules::modelTitle(settings)},
            {"reasoning picker", find<QWidget>(&fields, "onboarding-analysis-effort"), QAccessible::ComboBox,
             QStringLiteral("Reasoning"), AnalysisModelFieldsRules::depthTitle(settings)},
            {"speed picker", find<QWidget>(&fields, "onboarding-openai-processing"), QAccessible::ComboBox,
             QStringLiteral("Speed"), AnalysisModelFieldsRules::speedTitle(settings.analysisProcessing())},
            {"rename field", find<QWidget>(rename, "history-rename-field"), QAccessible::EditableText,
             QStringLiteral("Session title"), store.sessions().first().title()},
            {"first answer card", &firstCard, std::nullopt, QStringLiteral("What is your notice period?"), {}},
            {"second answer card", &secondCard, std::nullopt, QStringLiteral("Why this team?"), {}},
        };
        QStringList wrong;
        for (const Expected& e : cases)
            if (const QString fault = faults(e); !fault.isEmpty())
                wrong << QString::fromLatin1(e.what) + QStringLiteral(": ") + fault;
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));

        // What changes is told: the value follows the combo's choice and the picker's, the
        // selection follows the page.
        language->setCurrentIndex(0);
        QCOMPARE(QAccessible::queryAccessibleInterface(language)->text(QAccessible::Value), QStringLiteral("Follow system"));
        QCOMPARE(QAccessible::queryAccessibleInterface(language)->text(QAccessible::Name), QStringLiteral("Interface language"));
        english.setPage(SettingsPage::services);
        QVERIFY(!QAccessible::queryAccessibleInterface(find<QWidget>(&english, "settings-general"))->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(find<QWidget>(&english, "settings-services"))->state().selected);
        find<QAbstractButton>(&services, "service-role-0")->click();
        QVERIFY(QAccessible::queryAccessibleInterface(find<QWidget>(&services, "service-role-0"))->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(find<QWidget>(&services, "service-role-2"))->state().checked);
        settings.setAnalysisProcessing(settings.analysisProcessing() == AnalysisProcessing::standard ? AnalysisProcessing::fast
                                                                                                      : AnalysisProcessing::standard);
        fields.refresh();
        QCOMPARE(QAccessible::queryAccessibleInterface(find<QWidget>(&fields, "onboarding-openai-processing"))->text(QAccessible::Value),
                 AnalysisModelFieldsRules::speedTitle(settings.analysisProcessing()));
        rename->close();
    }
};

QTEST_MAIN(ControlAccessibilityTest)
#include "tst_controlaccessibility.moc"
