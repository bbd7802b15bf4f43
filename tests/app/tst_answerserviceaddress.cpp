// A custom answer service made usable in the program as it is assembled: chosen in Settings,
// its address typed into "Connection address" and saved, its model and key entered, then a
// question typed into the panel reaches that address, with that model and that key, over
// loopback HTTPS, and the answer streams back into the panel.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppSettings.h"
#include "core/CredentialVault.h"
#include "overlay/OverlayWindow.h"
#include "settings/SettingsView.h"
#include "stores/OnboardingStore.h"
#include "stores/SuggestionStore.h"
#include "support/DefaultsStore.h"
#include "support/MemoryKeyring.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"
#include "ui/CredentialEditor.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace cw;
using namespace cw::test;

namespace {

const QString key = QStringLiteral("sk-custom-0815");
const QString model = QStringLiteral("lab-model-7");
const QString question = QStringLiteral("What is the first step of a blameless post-mortem?");

QByteArray chatDelta(const QString& text, const QJsonValue& finish = QJsonValue::Null)
{
    const QJsonObject choice{{"index", 0}, {"delta", QJsonObject{{"content", text}}}, {"finish_reason", finish}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

template <typename T = QWidget>
T* child(QWidget* root, const char* name)
{
    T* found = root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        qWarning("no %s", name);
    return found;
}

} // namespace

class AnswerServiceAddressTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    void customServiceAnswersFromItsAddress()
    {
        TempHome home;
        ScopedTestTrust trust; // the program's own connections trust the test authority
        TestHttpServer server(TestHttpServer::Scheme::Https);
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.route("POST", QStringLiteral("/lab/v1/chat/completions"),
                     HttpResponse::eventStream({{chatDelta(QStringLiteral("Start with the timeline ")), {}},
                                                {chatDelta(QStringLiteral("of what happened."), QStringLiteral("stop")), {}},
                                                {"[DONE]", {}}}));
        {
            // An installation that needs no OpenAI key and answers without documents.
            DefaultsStore defaults;
            AppSettings settings = AppSettings::load(defaults);
            settings.language = AppLanguage::english;
            settings.listeningService = ListeningService::zipformer;
            settings.embeddingService = EmbeddingService::local;
            settings.knowledgeMode = KnowledgeMode::general;
            settings.save(defaults);
        }
        auto keyring = std::make_shared<MemoryKeyring>();
        CredentialVault vault(keyring, DefaultsStore::standardSuite, std::nullopt);
        AppShell::Options options;
        options.configureCoordinator = [&vault](AppCoordinator::Options& o) { o.vault = &vault; };
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& c = shell.coordinator();
        if (QWidget* guide = shell.windows().onboardingWindow())
            guide->close();
        QTRY_VERIFY(!shell.windows().onboardingWindow());

        // Settings, answer role: choose the custom service.
        shell.openSettings(SettingsPage::services);
        auto* settings = qobject_cast<SettingsView*>(shell.windows().settingsWindow());
        QVERIFY(settings);
        settings->setServiceRole(3);
        auto* provider = child<QComboBox>(settings, "onboarding-analysis-provider");
        QVERIFY(provider);
        const int custom = provider->findData(int(ReasoningService::compatible));
        provider->setCurrentIndex(custom);
        Q_EMIT provider->activated(custom);
        QCOMPARE(c.settings().reasoningService, ReasoningService::compatible);
        // No address yet: no key to configure, and Settings says what comes first.
        QVERIFY(!settings->findChild<CredentialEditor*>());
        auto* needsAddress = child<QLabel>(settings, "analysis-key-needs-address");
        QVERIFY(needsAddress && needsAddress->isVisibleTo(settings));

        // The address of the test server, saved.
        QUrl base = server.url();
        base.setPath(QStringLiteral("/lab/v1"));
        auto* baseField = child<QLineEdit>(settings, "analysis-base-url");
        QVERIFY(baseField && baseField->isVisibleTo(settings));
        QTest::keyClicks(baseField, base.toString());
        QTest::mouseClick(child<QPushButton>(settings, "analysis-save-connection"), Qt::LeftButton);
        QCOMPARE(c.settings().compatibleBaseURL, base.toString());
        QCOMPARE(c.settings().compatiblePath, QStringLiteral("chat/completions"));
        QVERIFY(!needsAddress->isVisibleTo(settings));

        // Its model, and its key in the editor that has appeared.
        auto* modelField = child<QLineEdit>(settings, "onboarding-analysis-model");
        QVERIFY(modelField);
        QTest::keyClicks(modelField, model);
        QTest::keyClick(modelField, Qt::Key_Return);
        QTRY_COMPARE(c.settings().compatibleModel, model);
        CredentialEditor* editor = nullptr;
        QTRY_VERIFY((editor = settings->findChild<CredentialEditor*>()));
        QTest::keyClicks(child<QLineEdit>(editor, "credential-input"), key);
        auto* saveKey = child<QPushButton>(editor, "credential-save");
        QTRY_VERIFY(saveKey->isEnabled()); // once the new address's key has been looked for
        QTest::mouseClick(saveKey, Qt::LeftButton);
        QTRY_VERIFY(c.hasAnalysisKey());
        QTRY_COMPARE(editor->message(), QStringLiteral("Saved in the system keyring."));
        settings->close();

        // A question typed into the panel.
        shell.showOverlay();
        auto* field = child<QLineEdit>(shell.overlay(), "manual-query");
        QVERIFY(field);
        QTest::keyClicks(field, question);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 1, 10000);
        const HttpRequest request = server.requests().front();
        QCOMPARE(request.path, QStringLiteral("/lab/v1/chat/completions"));
        QCOMPARE(request.header("authorization"), QByteArray("Bearer ") + key.toUtf8());
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body.value(QStringLiteral("model")).toString(), model);
        QVERIFY(request.body.contains(question.toUtf8()));
        QTRY_COMPARE_WITH_TIMEOUT(c.answers().last().store->text(), QStringLiteral("Start with the timeline of what happened."),
                                  10000);
    }
};

QTEST_MAIN(AnswerServiceAddressTest)
#include "tst_answerserviceaddress.moc"
