// The setup guide's OpenAI key panel in the program as it is assembled: saving a key there
// redraws the models page (the speech card no longer waits for a key), and the panel's editor
// still says "Saved in the system keyring." and tests the live service with the new key, the
// result whole under the buttons of a panel as wide as the guide's others; removing the key
// redraws it again and the editor says so.

#include "app/AppShell.h"
#include "app/AppWindows.h"
#include "coordinator/AppCoordinator.h"
#include "core/AppSettings.h"
#include "core/CredentialVault.h"
#include "onboarding/OnboardingView.h"
#include "stores/OnboardingStore.h"
#include "support/DefaultsStore.h"
#include "support/MemoryKeyring.h"
#include "support/FakeLiveService.h"
#include "support/TempHome.h"
#include "support/TestCertificates.h"
#include "ui/CredentialEditor.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

using namespace cw;
using namespace cw::test;

namespace {

const QString key = QStringLiteral("sk-guide-0815");

// Where a widget is on its window when it first shows: what the first paint draws.
class PlaceAtShow : public QObject {
public:
    PlaceAtShow(QWidget* watched, QWidget* window) : m_window(window) { watched->installEventFilter(this); }
    std::optional<QRect> place;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !place) {
            auto* widget = static_cast<QWidget*>(watched);
            place = QRect(widget->mapTo(m_window, QPoint(0, 0)), widget->size());
        }
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

class GuideKeyPanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(TestCertificates::shared().isValid(), qPrintable(TestCertificates::shared().errorString()));
    }

    void savingAndRemovingAKeyInTheGuide()
    {
        TempHome home;
        {
            DefaultsStore defaults;
            AppSettings settings = AppSettings::load(defaults);
            settings.language = AppLanguage::english;
            settings.listeningService = ListeningService::openAI;
            settings.save(defaults);
        }
        FakeLiveService service(key);
        auto keyring = std::make_shared<MemoryKeyring>();
        CredentialVault vault(keyring, DefaultsStore::standardSuite, std::nullopt);
        AppShell::Options options;
        options.configureCoordinator = [&](AppCoordinator::Options& o) {
            o.vault = &vault;
            o.liveEndpoint = OpenAILiveProvider::Endpoint{service.url(), TestCertificates::shared().clientConfiguration()};
        };
        AppShell shell(options);
        shell.launch(nullptr);
        AppCoordinator& c = shell.coordinator();
        QTRY_VERIFY(!c.isCheckingKey());
        QVERIFY(!c.hasAPIKey());
        shell.openOnboarding();
        QWidget* guide = shell.windows().onboardingWindow();
        QVERIFY(guide);
        OnboardingState state = c.onboarding().state();
        state.step = OnboardingStep::models;
        state.localSetupReviewed = true; // the cloud service stays chosen
        c.onboarding().setState(state);

        QTRY_VERIFY(!static_cast<OnboardingView*>(guide)->isChangingPage()); // the step has slid in
        QPushButton* open = nullptr;
        QTRY_VERIFY((open = guide->findChild<QPushButton*>(QStringLiteral("onboarding-cloud-key"))));
        QTest::mouseClick(open, Qt::LeftButton);
        QPointer<CredentialEditor> editor;
        QTRY_VERIFY((editor = guide->findChild<CredentialEditor*>(QStringLiteral("onboarding-cloud-key-editor"))));
        auto* result = editor->findChild<QLabel*>(QStringLiteral("credential-connection-result"));
        QVERIFY(!result->isVisibleTo(guide));
        PlaceAtShow resultAtShow(result, guide);
        QTest::keyClicks(editor->findChild<QLineEdit*>(QStringLiteral("credential-input")), key);
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("credential-save")), Qt::LeftButton);

        // "Save and verify": saved, said, and the live service tested with the new key.
        QTRY_VERIFY(c.hasAPIKey());
        QTRY_COMPARE_WITH_TIMEOUT(editor ? editor->message() : QString(), QStringLiteral("Saved in the system keyring."),
                                  10000);
        QVERIFY(editor->findChild<QLabel*>(QStringLiteral("credential-message"))->isVisibleTo(guide));
        QTRY_VERIFY_WITH_TIMEOUT(editor->connectionTestSucceeded(), 30000);
        QCOMPARE(service.connectionCount(), 1);
        // The panel keeps the width of the guide's other panels: the result has the line
        // under the buttons, whole.
        QWidget* panel = guide->findChild<QWidget*>(QStringLiteral("onboarding-advanced-panel"));
        QVERIFY(panel);
        QCOMPARE(panel->width(), 480);
        const auto onGuide = [&](const QWidget* widget) { return QRect(widget->mapTo(guide, QPoint(0, 0)), widget->size()); };
        QTRY_VERIFY(result->isVisibleTo(guide));
        // Laid out before it shows: no paint has it past the panel's edge.
        QVERIFY(resultAtShow.place);
        QVERIFY2(onGuide(panel).contains(*resultAtShow.place),
                 qPrintable(QStringLiteral("%1 px wide when shown").arg(resultAtShow.place->width())));
        QTRY_VERIFY(onGuide(panel).contains(onGuide(result))
                    && result->height() >= (result->wordWrap() ? result->heightForWidth(result->width()) : result->sizeHint().height()));
        QVERIFY(result->wordWrap() || result->width() >= result->sizeHint().width());
        for (const char* name : {"credential-replace", "credential-test-connection", "credential-remove"}) {
            auto* button = editor->findChild<QPushButton*>(QString::fromLatin1(name));
            QVERIFY2(button->isVisibleTo(guide) && onGuide(result).top() >= onGuide(button).bottom(), name);
        }

        // Removing it: confirmed, gone from the keyring, and said in the same panel.
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("credential-remove")), Qt::LeftButton);
        QPushButton* confirm = nullptr;
        QTRY_VERIFY((confirm = editor->findChild<QPushButton*>(QStringLiteral("credential-remove-confirm"))));
        confirm->click();
        QTRY_VERIFY(!c.hasAPIKey());
        QTRY_COMPARE(editor ? editor->message() : QString(), QStringLiteral("Saved key removed."));
        QVERIFY(editor->findChild<QLabel*>(QStringLiteral("credential-message"))->isVisibleTo(guide));
        QVERIFY(keyring->items.empty());
        guide->close();
    }
};

QTEST_MAIN(GuideKeyPanelTest)
#include "tst_guidekeypanel.moc"
