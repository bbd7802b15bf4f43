// The API-key editor against a stand-in whose saves and connection tests are finished by
// hand: stale results are dropped, a typed key leaves the editor at once and never shows up
// anywhere, and the texts speak of the system keyring.
#include "FakeCredentialHost.h"

#include "core/L10n.h"
#include "ui/CredentialEditor.h"
#include "ui/CredentialStatus.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace cw;
using cw::testing::FakeCredentialHost;

namespace {

// Finds a descendant of root by object name, cast to T, which is QWidget unless given. findChild
// searches recursively, so widgets nested in layouts or group boxes are found too. It returns null
// when nothing of that name and type exists.
template <class T = QWidget>
T* child(QWidget& root, const char* name)
{
    return root.findChild<T*>(QString::fromLatin1(name));
}

// Every text a widget shows or hands to assistive technology, except the field's own buffer.
QStringList exposedTexts(QWidget& root)
{
    QStringList texts;
    // findChildren walks every descendant but not root itself, so root's own tooltip and
    // accessible texts are left out. Hidden widgets are included as well, which lets
    // keyringWordingInEveryLanguage scan an editor that was never shown.
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        texts << widget->toolTip() << widget->accessibleName() << widget->accessibleDescription()
              << widget->statusTip() << widget->whatsThis();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        // QAbstractButton covers push buttons and any check or radio buttons the editor holds.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        // Only the placeholder is taken, never text(), because the field's buffer is where the
        // typed key lives. Every search for "SECRET" below would otherwise match the key the test
        // itself typed.
        if (auto* field = qobject_cast<QLineEdit*>(widget))
            texts << field->placeholderText();
    }
    return texts;
}

} // namespace

// Each slot builds its own FakeCredentialHost and editor, so no state carries over between slots.
// Each _data slot supplies the rows that QTest runs through the slot of the same name without the
// suffix.
class CredentialEditorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With keys[0] set, a stored key exists, so the Test button is enabled in the speech layout;
    // the third constructor flag selects that layout here.
    void cancelledTestIgnoresLateReply()
    {
        FakeCredentialHost host;
        host.keys[0] = true;
        CredentialEditor editor(host, false, false, true, false, false);
        editor.show();
        auto* test = child<QPushButton>(editor, "credential-test-connection");
        QVERIFY(test->isEnabled());
        test->click();
        QVERIFY(editor.isTestingConnection());
        QCOMPARE(host.tests.size(), 1);
        // Each click appends one entry to host.tests; finishTest(i, ...) later answers entry i,
        // and a failure text makes it a failed answer.
        QCOMPARE(host.tests[0]->test, CredentialHost::ConnectionTest::live);
        QVERIFY(child(editor, "credential-cancel-test")->isVisible());

        child<QPushButton>(editor, "credential-cancel-test")->click();
        // Cancelling marks the host's test as cancelled and leaves the testing state at once,
        // without waiting for any reply.
        QVERIFY(host.tests[0]->cancelled);
        QVERIFY(!editor.isTestingConnection());

        // The service answers anyway, first with success, then (a retry) with a failure.
        host.finishTest(0);
        // Both late answers for entry 0 must be dropped. If either one got through, a success
        // flag, a failure or a visible result label would show.
        host.finishTest(0, QStringLiteral("Incorrect API key provided."));
        QVERIFY(!editor.isTestingConnection());
        QVERIFY(!editor.connectionTestSucceeded());
        QVERIFY(!editor.connectionFailure());
        QVERIFY(editor.connectionTestMessage().isEmpty());
        QVERIFY(!child(editor, "credential-connection-result")->isVisible());
        QVERIFY(!child(editor, "credential-connection-failure-detail")->isVisible());
        // After the cancel the button is usable again, so the next click can start a fresh test.
        QVERIFY(test->isEnabled());

        // A newer test wins over the reply of an older one.
        test->click();
        QVERIFY(editor.isTestingConnection());
        QCOMPARE(host.tests.size(), 2);
        host.finishTest(1, QStringLiteral("Incorrect API key provided."));
        QVERIFY(editor.connectionFailure().has_value());
        QVERIFY(child(editor, "credential-connection-failure-detail")->isVisible());
        QVERIFY(child(editor, "credential-connection-result")->isVisible());
    }

    // The first flag is the analysis flag, and these tests use key slot 1 whenever it is set. The
    // last flag picks the answers layout.
    void changingIdentityClearsTypedKeyAndTest()
    {
        FakeCredentialHost host;
        host.value.reasoningService = ReasoningService::deepSeek;
        host.keys[1] = true;
        CredentialEditor editor(host, true, false, false, false, true);
        editor.show();
        // With a key already stored, the input field appears only after Replace is pressed.
        child<QPushButton>(editor, "credential-replace")->click();
        QVERIFY(editor.isEditing());
        auto* field = child<QLineEdit>(editor, "credential-input");
        QVERIFY(field->isVisible());
        QTest::keyClicks(field, QStringLiteral("sk-typed"));
        // Check-saved shows the key check and sets the host's feedback for slot 1 to checking.
        child<QPushButton>(editor, "credential-check-saved")->click();
        QVERIFY(editor.isKeyCheckShown());
        QCOMPARE(host.feedback[1], CredentialCheckFeedback::checking);
        child<QPushButton>(editor, "credential-test-connection")->click();
        QVERIFY(editor.isTestingConnection());

        // Another model of the same service: the test goes, the typed key stays.
        host.change([](auto& h) { h.value.deepSeekModel = QStringLiteral("deepseek-reasoner"); });
        QVERIFY(!editor.isTestingConnection());
        QVERIFY(host.tests[0]->cancelled);
        QCOMPARE(field->text(), QStringLiteral("sk-typed"));
        QVERIFY(editor.isEditing());

        child<QPushButton>(editor, "credential-test-connection")->click();
        QVERIFY(editor.isTestingConnection());
        // Another answer service: everything typed, tested and shown for the old one goes.
        host.change([](auto& h) { h.value.reasoningService = ReasoningService::kimi; });
        QVERIFY(host.tests[1]->cancelled);
        QVERIFY(!editor.isTestingConnection());
        QVERIFY(field->text().isEmpty());
        QVERIFY(!field->isUndoAvailable());
        QVERIFY(!editor.isEditing());
        QVERIFY(!editor.isKeyCheckShown());
        QVERIFY(!host.feedback[1]);
        // The answer for the cancelled test 1 arrives after the switch and is ignored.
        host.finishTest(1);
        QVERIFY(!editor.connectionTestSucceeded());
    }

    void savingWipesTheFieldAndNeverShowsTheKey()
    {
        const QString key = QStringLiteral("sk-proj-SECRET-4242");
        FakeCredentialHost host;
        CredentialEditor editor(host, false, false, true, false, false);
        editor.show();
        auto* field = child<QLineEdit>(editor, "credential-input");
        auto* save = child<QPushButton>(editor, "credential-save");
        // The field masks input from the start, before anything is typed.
        QCOMPARE(field->echoMode(), QLineEdit::Password);

        // Spaces and a tab alone leave Save disabled. The field is then emptied so the real key is
        // typed into a clean buffer.
        field->insert(QStringLiteral("  \t "));
        QVERIFY(!save->isEnabled());
        field->setText({});
        QTest::keyClicks(field, key);
        QVERIFY(save->isEnabled());
        // Before saving, no label, tooltip, accessible text or placeholder echoes the typed key.
        QVERIFY(!exposedTexts(editor).join(QLatin1Char('\n')).contains(QStringLiteral("SECRET")));
        save->click();

        // Gone from the field and from its undo history before the keyring has answered.
        QVERIFY(field->text().isEmpty());
        QVERIFY(!field->isUndoAvailable());
        QCOMPARE(host.savedKeys, QStringList{key});
        QVERIFY(editor.isSaving());
        QVERIFY(!save->isEnabled());

        // The key is marked stored before the save is answered, so whatever the editor reads after
        // success already sees a key.
        host.change([](auto& h) { h.keys[0] = true; });
        FakeCredentialHost::finish(host.saves);
        QVERIFY(!editor.isSaving());
        QCOMPARE(editor.message(), QStringLiteral("Saved in the system keyring."));
        // The speech layout tests the new key at once.
        QCOMPARE(host.tests.size(), 1);
        QVERIFY(editor.isTestingConnection());
        host.finishTest(0);
        QVERIFY(editor.connectionTestSucceeded());
        QVERIFY(child(editor, "credential-connection-result")->isVisible());
        const QString everything = exposedTexts(editor).join(QLatin1Char('\n'));
        QVERIFY(!everything.contains(QStringLiteral("SECRET")));
        // With a stored key the status row shows its mask label; the key itself never appears.
        QVERIFY(child<QLabel>(editor, "credential-status-mask")->isVisible());

        // A failed save reports the keyring's sentence and gives the typed key back, still
        // masked, to try again; the field stays empty while the keyring is asked.
        child<QPushButton>(editor, "credential-replace")->click();
        QTest::keyClicks(field, key);
        save->click();
        QVERIFY(field->text().isEmpty());
        FakeCredentialHost::finish(host.saves, QStringLiteral("The keyring is locked."));
        QCOMPARE(editor.message(), QStringLiteral("The keyring is locked."));
        QCOMPARE(field->text(), key);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        QVERIFY(save->isEnabled());
        QVERIFY(!exposedTexts(editor).join(QLatin1Char('\n')).contains(QStringLiteral("SECRET")));

        // Not when something else was typed meanwhile, nor after the editor closed.
        save->click();
        QTest::keyClicks(field, QStringLiteral("sk-other"));
        FakeCredentialHost::finish(host.saves, QStringLiteral("The keyring is locked."));
        QCOMPARE(field->text(), QStringLiteral("sk-other"));
        // This failure arrives while the editor is hidden, so nothing is restored. The field is
        // still empty after the editor is shown again.
        save->click();
        editor.hide();
        FakeCredentialHost::finish(host.saves, QStringLiteral("The keyring is locked."));
        editor.show();
        QVERIFY(field->text().isEmpty());
    }

    // Once saved, the editor says so once: the note on where keys are kept, which would say it
    // again right under the confirmation, steps aside until the confirmation goes.
    void theSavedKeyIsSaidOnce_data()
    {
        // Each row sets the editor's analysis and onboarding flags and which of the three layouts
        // is used.
        QTest::addColumn<bool>("analysis");
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<int>("layout"); // 0 speech, 1 embedding, 2 answers
        QTest::newRow("speech") << false << false << 0;
        QTest::newRow("setup guide") << false << true << 0;
        QTest::newRow("knowledge") << false << false << 1;
        QTest::newRow("answers") << true << false << 2;
    }

    void theSavedKeyIsSaidOnce()
    {
        QFETCH(bool, analysis);
        QFETCH(bool, onboarding);
        QFETCH(int, layout);
        FakeCredentialHost host;
        // The constructor flags are passed in this order: analysis, onboarding, speech, embedding,
        // answers.
        CredentialEditor editor(host, analysis, onboarding, layout == 0, layout == 1, layout == 2);
        editor.show();
        auto* note = child<QLabel>(editor, "credential-keyring-note");
        auto* message = child<QLabel>(editor, "credential-message");
        QVERIFY(note->isVisible());
        QTest::keyClicks(child<QLineEdit>(editor, "credential-input"), QStringLiteral("sk-new"));
        child<QPushButton>(editor, "credential-save")->click();
        // The key slot follows the analysis flag, as in the other tests: slot 1 with it, slot 0
        // without.
        host.change([analysis](auto& h) { h.keys[analysis ? 1 : 0] = true; });
        FakeCredentialHost::finish(host.saves);
        QVERIFY(message->isVisible());
        QCOMPARE(message->text(), QStringLiteral("Saved in the system keyring."));
        // Every visible label starting with "Saved " is collected. Exactly one must be left, the
        // message itself; the keyring note must not repeat it.
        QStringList said;
        for (QLabel* label : editor.findChildren<QLabel*>())
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Saved ")))
                said << label->text();
        QCOMPARE(said, QStringList{message->text()});

        // Another action ends the confirmation and the note is back (the speech layouts test
        // the new key first).
        if (!host.tests.isEmpty())
            host.finishTest(0);
        child<QPushButton>(editor, "credential-replace")->click();
        // Replace ends the confirmation: the message hides and the keyring note shows again.
        QVERIFY(!message->isVisible());
        QVERIFY(note->isVisible());
    }

    void saveWithoutTestOutsideTheSpeechLayoutAndAfterClosing()
    {
        FakeCredentialHost host;
        {
            // This editor lives in a scope and is destroyed at the closing brace. With only the
            // embedding layout selected, a successful save starts no test.
            CredentialEditor editor(host, false, false, false, true, false);
            editor.show();
            QTest::keyClicks(child<QLineEdit>(editor, "credential-input"), QStringLiteral("sk-a"));
            child<QPushButton>(editor, "credential-save")->click();
            FakeCredentialHost::finish(host.saves);
            QVERIFY(host.tests.isEmpty());
        }
        // This editor is created with new so it can be deleted while a save is still pending.
        auto* editor = new CredentialEditor(host, false, false, true, false, false);
        editor->show();
        QTest::keyClicks(child<QLineEdit>(*editor, "credential-input"), QStringLiteral("sk-b"));
        child<QPushButton>(*editor, "credential-save")->click();
        // Closing the editor before the save's answer also stops the automatic test in the speech
        // layout.
        editor->hide();
        FakeCredentialHost::finish(host.saves);
        QVERIFY(host.tests.isEmpty());
        // Save is switched on by hand so a third key can be saved no matter what state the answer
        // to the closed editor left.
        child<QPushButton>(*editor, "credential-save")->setEnabled(true);
        editor->show();
        QTest::keyClicks(child<QLineEdit>(*editor, "credential-input"), QStringLiteral("sk-c"));
        child<QPushButton>(*editor, "credential-save")->click();
        // Deleting the editor while its save is pending must leave the later answer with nothing
        // to act on. No test starts from it.
        delete editor;
        // The keyring answers after the editor is gone.
        FakeCredentialHost::finish(host.saves);
        QVERIFY(host.tests.isEmpty());
    }

    void lockedStates_data()
    {
        // For each row, the expected enabled state of Test depends on the layout, mock mode,
        // whether something is running and the answers model.
        QTest::addColumn<int>("layout"); // 0 speech, 1 embedding, 2 answers
        QTest::addColumn<bool>("mock");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("testable");
        QTest::newRow("speech") << 0 << false << false << QString() << true;
        QTest::newRow("speech mock") << 0 << true << false << QString() << false;
        QTest::newRow("embedding mock") << 1 << true << false << QString() << false;
        // In the answers layout, mock mode still allows a test as long as a model is set.
        QTest::newRow("answers mock") << 2 << true << false << QStringLiteral("gpt-6-sol") << true;
        QTest::newRow("answers listening") << 2 << false << true << QStringLiteral("gpt-6-sol") << false;
        // A model of only whitespace counts as blank and disables the test.
        QTest::newRow("answers blank model") << 2 << false << false << QStringLiteral(" \n") << false;
    }

    void lockedStates()
    {
        QFETCH(int, layout);
        QFETCH(bool, mock);
        QFETCH(bool, running);
        QFETCH(QString, model);
        QFETCH(bool, testable);
        FakeCredentialHost host;
        host.keys[0] = true;
        host.mock = mock;
        host.running = running;
        // A null model means the row keeps the host's default; only rows with a model string
        // override it.
        if (!model.isNull())
            host.value.reasoningModel = model;
        CredentialEditor editor(host, false, false, layout == 0, layout == 1, layout == 2);
        editor.show();
        QCOMPARE(child(editor, "credential-test-connection")->isEnabled(), testable);
        // Replace and Remove depend on mock mode alone; running and the model have no effect on
        // them.
        QCOMPARE(child(editor, "credential-replace")->isEnabled(), !mock);
        QCOMPARE(child(editor, "credential-remove")->isEnabled(), !mock);
    }

    void removalAsksFirstAndClearsAPassedTest()
    {
        FakeCredentialHost host;
        host.keys[0] = true;
        CredentialEditor editor(host, false, false, true, false, false);
        editor.show();
        child<QPushButton>(editor, "credential-test-connection")->click();
        host.finishTest(0);
        QVERIFY(editor.connectionTestSucceeded());
        child<QPushButton>(editor, "credential-remove")->click();
        // Remove opens a named confirmation box as a child of the editor. Nothing reaches
        // host.removals until the confirm button is pressed.
        auto* box = editor.findChild<QMessageBox*>(QStringLiteral("credential-remove-confirmation"));
        QVERIFY(box);
        QVERIFY(host.removals.isEmpty());
        child<QPushButton>(*box, "credential-remove-confirm")->click();
        QCOMPARE(host.removals.size(), 1);
        // A passed test is cleared as soon as the removal is confirmed, before the host answers
        // it.
        QVERIFY(!editor.connectionTestSucceeded());
        host.change([](auto& h) { h.keys[0] = false; });
        FakeCredentialHost::finish(host.removals);
        // Once the removal is answered with no key left, the message reports it and the input
        // field is offered again.
        QCOMPARE(editor.message(), QStringLiteral("Saved key removed."));
        QVERIFY(child(editor, "credential-input")->isVisible());
    }

    // Return in the removal confirmation, pressed out of habit, keeps the key: Cancel is the
    // default button, wherever the focus starts.
    void returnInTheRemovalConfirmationKeepsTheKey()
    {
        FakeCredentialHost host;
        host.keys[0] = true;
        CredentialEditor editor(host, false, false, true, false, false);
        editor.show();
        // The window must be exposed before key events and focus behave as they would for a user.
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        child<QPushButton>(editor, "credential-remove")->click();
        QPointer<QMessageBox> box = editor.findChild<QMessageBox*>(QStringLiteral("credential-remove-confirmation"));
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QWidget* focused = QApplication::focusWidget();
        // Return goes to the focused widget if it sits inside the box, and to the box itself
        // otherwise. The result then does not depend on where focus landed.
        QTest::keyClick(focused && focused->window() == box ? focused : box.data(), Qt::Key_Return);
        // The box may be deleted once it closes; QPointer then turns null, which also counts as
        // closed.
        QTRY_VERIFY(!box || !box->isVisible());
        QVERIFY(host.removals.isEmpty());
        QVERIFY(host.keys[0]);
    }

    void keyringWordingInEveryLanguage()
    {
        // Every language is combined with each of the three layouts.
        for (AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese, AppLanguage::traditionalChinese}) {
            for (int layout = 0; layout < 3; ++layout) {
                FakeCredentialHost host;
                host.value.language = language;
                // Here the second flag, onboarding, is set for layout 2, and the answers flag
                // stays off.
                CredentialEditor editor(host, false, layout == 2, layout == 0, layout == 1, false);
                const QString texts = exposedTexts(editor).join(QLatin1Char('\n'));
                // None of these words may appear in any exposed text, in any language or layout.
                for (const char* word : {"macOS", "Keychain", "Mac", "钥匙串", "鑰匙串"})
                    QVERIFY2(!texts.contains(QString::fromUtf8(word)), qPrintable(texts));
                // The note must mention the keyring or safe storage, in English or with one of the
                // listed words for the Chinese languages.
                const QString note = child<QLabel>(editor, "credential-keyring-note")->text();
                if (language == AppLanguage::english)
                    QVERIFY2(note.contains(QStringLiteral("keyring")) || note.contains(QStringLiteral("securely")), qPrintable(note));
                else
                    QVERIFY2(note.contains(QStringLiteral("密钥")) || note.contains(QStringLiteral("密鑰")) ||
                                 note.contains(QStringLiteral("安全")),
                             qPrintable(note));
            }
        }
    }

    void statusBadge_data()
    {
        QTest::addColumn<bool>("embedding");
        QTest::addColumn<bool>("mock");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("authorization");
        // Verification is encoded as 0 idle, 2 ready and 3 failed.
        QTest::addColumn<int>("verification"); // 0 idle, 2 ready, 3 failed
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("mask");
        QTest::addColumn<bool>("green");
        QTest::newRow("mock key") << false << true << true << false << false << 0 << "Mock credential" << false << true;
        QTest::newRow("checking") << false << false << false << true << false << 0 << "Checking keyring…" << false << false;
        QTest::newRow("stored") << false << false << true << false << false << 0 << "API key configured" << true << true;
        QTest::newRow("locked") << false << false << false << false << true << 0 << "API key saved · authorization needed"
                                << false << false;
        QTest::newRow("none") << false << false << false << false << false << 0 << "API key not configured" << false << false;
        QTest::newRow("embedding failed") << true << false << true << false << false << 3
                                          << "API key saved · verification required" << true << false;
        // A ready embedding still shows the busy indicator while a check runs; the title and green
        // icon stay.
        QTest::newRow("embedding ready") << true << false << true << true << false << 2 << "Verified · ready" << true << true;
    }

    void statusBadge()
    {
        QFETCH(bool, embedding);
        QFETCH(bool, mock);
        QFETCH(bool, hasKey);
        QFETCH(bool, checking);
        QFETCH(bool, authorization);
        QFETCH(int, verification);
        QFETCH(QString, title);
        QFETCH(bool, mask);
        QFETCH(bool, green);
        FakeCredentialHost host;
        host.mock = mock;
        host.keys[0] = hasKey;
        host.checking[0] = checking;
        host.authorization[0] = authorization;
        // The verification code picks one of three ServiceVerification values. A failed value
        // carries an HTTP reason.
        host.embedding = verification == 2   ? ServiceVerification::ready()
                         : verification == 3 ? ServiceVerification::failed(QStringLiteral("HTTP 401"))
                                             : ServiceVerification::idle();
        // The status widget is built on its own, with the analysis flag off and the embedding flag
        // from the row.
        CredentialStatus status(host, false, embedding);
        status.show();
        QCOMPARE(status.title(), title);
        QCOMPARE(status.findChild<QLabel*>(QStringLiteral("credential-status-mask"))->isVisible(), mask);
        QCOMPARE(status.iconGreen(), green);
        // In every row the busy indicator follows the checking flag.
        QCOMPARE(status.findChild<QWidget*>(QStringLiteral("busy-indicator"))->isVisible(), checking);
        // A failed embedding verification adds a detail line below the title.
        if (embedding && verification == 3)
            QCOMPARE(status.findChild<QLabel*>(QStringLiteral("credential-status-detail"))->text(),
                     QStringLiteral("Key saved. Service verification is still required."));
    }

    // The verdict beside the test button: short, coloured, in the interface language, with the
    // failure's advice as its tooltip; nothing while a test runs.
    void resultBadge_data()
    {
        QTest::addColumn<bool>("mock");
        QTest::addColumn<AppLanguage>("language");
        // A null failure means the test passes; any text makes finishTest fail with it.
        QTest::addColumn<QString>("failure"); // null: the test passes
        QTest::addColumn<QString>("title");
        QTest::newRow("connected") << false << AppLanguage::english << QString() << QStringLiteral("Connected");
        QTest::newRow("preview") << true << AppLanguage::english << QString() << QStringLiteral("Preview passed");
        QTest::newRow("traditional") << false << AppLanguage::traditionalChinese << QString()
                                     << QString::fromUtf8("連接成功");
        // The expected title for a refused key comes from OnboardingConnectionFailures, which
        // classifies the same error text. The row therefore follows whatever title that
        // classification gives.
        QTest::newRow("refused key") << false << AppLanguage::english << QStringLiteral("HTTP 401 Unauthorized")
                                     << OnboardingConnectionFailures::title(
                                            OnboardingConnectionFailures::classify(std::make_exception_ptr(
                                                SidekinError(QStringLiteral("HTTP 401 Unauthorized")))),
                                            AppLanguage::english);
    }

    void resultBadge()
    {
        QFETCH(bool, mock);
        QFETCH(AppLanguage, language);
        QFETCH(QString, failure);
        QFETCH(QString, title);
        FakeCredentialHost host;
        host.mock = mock;
        host.keys[1] = true;
        host.value.language = language;
        host.value.reasoningModel = QStringLiteral("gpt-6-sol");
        // The analysis flag and answers layout use key slot 1, and the model set above makes Test
        // usable.
        CredentialEditor editor(host, true, false, false, false, true);
        editor.show();
        auto* result = child<QLabel>(editor, "credential-connection-result");
        child<QPushButton>(editor, "credential-test-connection")->click();
        // While the test runs, the verdict label stays hidden.
        QVERIFY(!result->isVisible());
        if (failure.isNull())
            host.change([](auto& h) { h.analysisVerified = true; });
        host.finishTest(0, failure);
        QVERIFY(result->isVisible());
        // The label holds the title in HTML-escaped form, so the expected title is escaped before
        // comparing.
        QVERIFY2(result->text().contains(title.toHtmlEscaped()), qPrintable(result->text()));
        const auto failed = editor.connectionFailure();
        QCOMPARE(failed.has_value(), !failure.isNull());
        // Every verdict has a tooltip. For a failure it must equal the classified failure's advice
        // in the same language.
        QCOMPARE(result->toolTip().isEmpty(), false);
        if (failed)
            QCOMPARE(result->toolTip(), OnboardingConnectionFailures::detail(*failed, language));
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(CredentialEditorTest)
#include "tst_credentialeditor.moc"
