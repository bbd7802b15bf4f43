// The Services page: role picker and navigation, the speech role per engine (an engine the
// system cannot run is never swapped for another), the terms editor, the answer style's
// instruction limit, the answer key editor's identity and the knowledge-base role.
#include "settings/FakeServicesHost.h"
#include "support/LocalModelFixtures.h"
#include "support/TempHome.h"

#include "hotkeys/HotkeyStore.h"
#include "settings/AboutPage.h"
#include "settings/AnalysisRole.h"
#include "settings/GeneralPage.h"
#include "settings/KnowledgePage.h"
#include "settings/KibSettingsView.h"
#include "settings/KnowledgeRole.h"
#include "settings/LocalModelCard.h"
#include "settings/ProfessionalTermsSection.h"
#include "settings/ServicesPage.h"
#include "settings/ServicesRules.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsView.h"
#include "settings/SpeechLanguagePicker.h"
#include "ui/SpeechSelectionGuide.h"
#include "settings/SpeechRole.h"
#include "support/DefaultsStore.h"
#include "core/L10n.h"
#include "core/ServiceGuide.h"
#include "ui/CredentialEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <functional>
#include <memory>

using namespace cw;
using cw::testing::FakeServicesHost;

namespace {

class WindowHost final : public SettingsHost {
public:
    // Members are built in declaration order, so defaults exists before store is built from it;
    // swapping the two field declarations would hand store an unconstructed DefaultsStore.
    explicit WindowHost(FakeServicesHost& services) : defaults(QStringLiteral("services-test")), store(defaults), services(services) {}
    AppSettings settings() const override { return services.settings(); }
    void updateSettings(const std::function<void(AppSettings&)>& change) override { services.updateSettings(change); }
    bool isRunning() const override { return false; }
    bool isTransitioning() const override { return false; }
    bool isMock() const override { return false; }
    // The interface returns a mutable store from a const method, so the owned store is cast out of
    // constness here.
    HotkeyStore& hotkeys() const override { return const_cast<HotkeyStore&>(store); }
    void openOnboarding() override {}
    void showOverlayTips() override {}
    void hotkeysChanged() override {}
    void hotkeyRecordingChanged(bool) override {}
    bool resetHotkey(SuggestionMode) override { return false; }

    DefaultsStore defaults;
    HotkeyStore store;
    // Held by reference: the FakeServicesHost must outlive this host, which each test ensures by
    // declaring it first.
    FakeServicesHost& services;
};

// Finds a descendant of any depth with that object name and type T, or null when none matches;
// callers that dereference the result at once rely on the name existing.
template <class T = QWidget>
T* child(QWidget& root, const QString& name)
{
    return root.findChild<T*>(name);
}

// Collects the text of every label that would be visible if root were shown, so labels hidden
// themselves or under a hidden intermediate widget are left out even before root is on screen.
QStringList visibleTexts(QWidget& root)
{
    QStringList texts;
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root))
            texts << label->text();
    return texts;
}

} // namespace

// Each slot builds its own fake host and widgets, so no state carries over between tests.
class ServicesPageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Checks the four role segments in Chinese and that the window and the page keep the chosen
    // role in step across page switches and cross-page links.
    void rolesAndNavigation()
    {
        cw::test::TempHome home;
        FakeServicesHost services;
        // Set before the window exists so every segment is labelled in Chinese from the first
        // build.
        services.value.language = AppLanguage::simplifiedChinese;
        WindowHost host(services);
        // The window opens on About and the Services page is installed afterwards, so reaching it
        // depends on setPage rather than on the opening page.
        SettingsView view(host, SettingsPage::about);
        installServicesPages(view, services);
        view.show();
        view.setPage(SettingsPage::services);
        auto* page = view.findChild<ServicesPage*>();
        QVERIFY(page);
        // A fresh page starts on role 0, the speech role.
        QCOMPARE(page->role(), 0);
        QStringList segments;
        for (int i = 0; i < 4; ++i)
            segments << child<QPushButton>(*page, QStringLiteral("service-role-%1").arg(i))->text();
        QCOMPARE(segments, (QStringList{QStringLiteral("语音识别"), QStringLiteral("实时回答触发"), QStringLiteral("知识库"),
                                        QStringLiteral("分析与回答")}));

        // Clicking a segment updates the window's serviceRole, not only the page's.
        child<QPushButton>(*page, QStringLiteral("service-role-2"))->click();
        QCOMPARE(view.serviceRole(), 2);
        // Leaving for General and coming back must not reset the role to 0.
        view.setPage(SettingsPage::general);
        view.setPage(SettingsPage::services);
        QCOMPARE(page->role(), 2);
        QVERIFY(page->knowledgeRole()->isVisible());

        // "Open knowledge library" leaves the role as it was.
        child<QPushButton>(*page, QStringLiteral("open-knowledge-library"))->click();
        QCOMPARE(view.page(), SettingsPage::knowledge);
        QCOMPARE(view.serviceRole(), 2);

        // The knowledge page's "Configure" opens the knowledge-base role.
        view.setServiceRole(3);
        QCOMPARE(page->role(), 3);
        auto* knowledge = view.findChild<KnowledgePage*>();
        child<QPushButton>(*knowledge, QStringLiteral("knowledge-configure"))->click();
        QCOMPARE(view.page(), SettingsPage::services);
        QCOMPARE(view.serviceRole(), 2);

        // A role outside 0–3 falls back to role 0, so the speech role becomes the visible one.
        page->setRole(7);
        QCOMPARE(page->role(), 0);
        QVERIFY(page->speechRole()->isVisible());
    }

    // Opening the window builds only the page it opens on. Another page is built the first
    // time it is shown, with what the window holds by then (language, service role), and the
    // links made when the window was put together work from it. A page out of sight follows
    // no change until it is shown again, and then shows the current state.
    void pagesAreBuiltWhenFirstShownAndCatchUpWhenShownAgain()
    {
        cw::test::TempHome home;
        FakeServicesHost services;
        services.value.language = AppLanguage::english;
        WindowHost host(services);
        // Relays the fake services host's change signal to the window host, so pages built on the
        // window host hear the language switches made through services.updateSettings below.
        connect(&services, &ServicesHost::changed, &host, &SettingsHost::changed);
        SettingsView view(host, SettingsPage::general);
        installServicesPages(view, services);
        view.show();
        QVERIFY(view.generalPage() && view.generalPage()->isVisible());
        // None of the other pages exists yet, not even as hidden widgets.
        QVERIFY(!view.shortcutsPage());
        QVERIFY(!view.aboutPage());
        QVERIFY(!view.findChild<ServicesPage*>());
        QVERIFY(!view.findChild<KnowledgePage*>());
        for (SettingsPage page : {SettingsPage::services, SettingsPage::knowledge, SettingsPage::shortcuts,
                                  SettingsPage::about})
            QVERIFY(!view.isPageBuilt(page));

        // The General page's link to the answer triggers builds the Services page on that role.
        services.updateSettings([](AppSettings& s) { s.language = AppLanguage::simplifiedChinese; });
        child<QPushButton>(*view.generalPage(), QStringLiteral("view-answer-triggers"))->click();
        QCOMPARE(view.page(), SettingsPage::services);
        auto* page = view.findChild<ServicesPage*>();
        QVERIFY(page && page->isVisible());
        // The triggers link opens role 1, the answer-trigger segment.
        QCOMPARE(page->role(), 1);
        QCOMPARE(child<QPushButton>(*page, QStringLiteral("service-role-2"))->text(), QStringLiteral("知识库"));
        // Building Services does not bring the knowledge page with it.
        QVERIFY(!view.findChild<KnowledgePage*>());

        // Both ways between the page's role picker and the window's service role.
        child<QPushButton>(*page, QStringLiteral("service-role-2"))->click();
        QCOMPARE(view.serviceRole(), 2);
        view.setServiceRole(3);
        QCOMPARE(page->role(), 3);
        view.setServiceRole(2);
        QVERIFY(page->knowledgeRole()->isVisible());

        // "Open knowledge library" builds the knowledge page; its "Configure" comes back.
        child<QPushButton>(*page, QStringLiteral("open-knowledge-library"))->click();
        QCOMPARE(view.page(), SettingsPage::knowledge);
        auto* knowledge = view.findChild<KnowledgePage*>();
        QVERIFY(knowledge && knowledge->isVisible());
        // Moving to role 0 first means Configure has to set role 2 itself.
        view.setServiceRole(0);
        child<QPushButton>(*knowledge, QStringLiteral("knowledge-configure"))->click();
        QCOMPARE(view.page(), SettingsPage::services);
        QCOMPARE(view.serviceRole(), 2);
        QCOMPARE(page->role(), 2);
        // Returning to Services reuses the page built earlier instead of building a second one.
        QCOMPARE(view.findChildren<ServicesPage*>().size(), 1);

        // The General page, out of sight, keeps what it showed until it is shown again.
        auto* language = child<QComboBox>(*view.generalPage(), QStringLiteral("interface-language"));
        const QString chinese = L10n::text(QStringLiteral("Interface language"), AppLanguage::simplifiedChinese);
        QCOMPARE(language->accessibleName(), chinese);
        // The Services page is on screen and relabels at once, while the hidden General page keeps
        // its Chinese accessible name until it is shown.
        services.updateSettings([](AppSettings& s) { s.language = AppLanguage::english; });
        QCOMPARE(child<QPushButton>(*page, QStringLiteral("service-role-2"))->text(), QStringLiteral("Knowledge base"));
        QCOMPARE(language->accessibleName(), chinese);
        view.setPage(SettingsPage::general);
        QVERIFY(view.generalPage()->isVisible());
        QCOMPARE(language->accessibleName(), QStringLiteral("Interface language"));
        QCOMPARE(language->currentIndex(), 1);

        // The window's own pages are built like the others, and the link to the summary sheet with them.
        view.setPage(SettingsPage::about);
        QVERIFY(view.aboutPage() && view.aboutPage()->isVisible());
        child<QPushButton>(*view.aboutPage(), QStringLiteral("diagnostics-open"))->click();
        // The About page's diagnostics link works, although the About page was built long after
        // the window was assembled.
        QVERIFY(view.showDiagnostics());
    }

    // The page scrolls as far as the role shown needs, never as far as a longer hidden role
    // would; a role longer than the window still scrolls to its end.
    void scrollsOnlyAsFarAsTheShownRoleReaches_data()
    {
        // Each row picks a role and the two services that decide what that role shows;
        // fitsTheWindow records whether that content is expected to fit in the 680 px window.
        QTest::addColumn<int>("role");
        QTest::addColumn<ListeningService>("listening");
        QTest::addColumn<EmbeddingService>("embedding");
        QTest::addColumn<bool>("fitsTheWindow");
        QTest::newRow("speech, cloud") << 0 << ListeningService::openAI << EmbeddingService::openAI << true;
        QTest::newRow("speech, on-device") << 0 << ListeningService::apple << EmbeddingService::openAI << true;
        QTest::newRow("knowledge, local") << 2 << ListeningService::openAI << EmbeddingService::local << true;
        QTest::newRow("knowledge, cloud") << 2 << ListeningService::openAI << EmbeddingService::openAI << true;
        // The only row expected to overflow: speech with a downloadable local model.
        QTest::newRow("speech, local model") << 0 << ListeningService::zipformer << EmbeddingService::openAI << false;
    }

    void scrollsOnlyAsFarAsTheShownRoleReaches()
    {
        QFETCH(int, role);
        QFETCH(ListeningService, listening);
        QFETCH(EmbeddingService, embedding);
        QFETCH(bool, fitsTheWindow);
        cw::test::TempHome home;
        FakeServicesHost services;
        services.value.listeningService = listening;
        services.value.embeddingService = embedding;
        services.value.professionalTermsEnabled = true;
        services.keys[0] = true;
        WindowHost host(services);
        // The window opens directly on the Services page at the row's role.
        SettingsView view(host, SettingsPage::services, role);
        // The roles the program gives the page, the answer service's chooser standing in as a
        // column far longer than the window (the real one is long too, and grows with the list
        // of services).
        ServicesPage::Parts parts;
        parts.answerTriggers = [&host](QWidget* parent) { return new KibSettingsView(host, parent); };
        parts.answerConfiguration = [](QWidget* parent) {
            // 120 wrapped lines, far taller than the window, so a layout that sized the page to
            // its tallest role would scroll well past the shown one.
            auto* chooser = new QLabel(QStringLiteral("A recommended configuration.\n").repeated(120), parent);
            chooser->setWordWrap(true);
            return chooser;
        };
        installServicesPages(view, services, std::move(parts));
        // Sized before showing so the first layout already uses the final viewport height.
        view.resize(860, 680);
        view.show();
        auto* page = view.findChild<ServicesPage*>();
        QVERIFY(page);
        page->setRole(role);
        // Role 2 shows the knowledge-base role; every other row here uses role 0, the speech role.
        QWidget* shown = role == 2 ? static_cast<QWidget*>(page->knowledgeRole()) : page->speechRole();
        QScrollArea* area = nullptr;
        // Walks up from the page to the nearest enclosing scroll area, whose scroll bar measures
        // how far the page scrolls.
        for (QWidget* up = page; up && !area; up = up->parentWidget())
            area = qobject_cast<QScrollArea*>(up);
        QVERIFY(area && area->isVisible() && shown->isVisible());

        // What the shown role needs: its own height at its width, below the picker, and the
        // page's bottom inset.
        const auto reach = [&] {
            const int width = shown->width();
            const int height = shown->hasHeightForWidth() ? shown->heightForWidth(width) : shown->sizeHint().height();
            // Example: a role starting at y 60 with height 500 needs 60 + 500 + 4 = 564 px; in a
            // 600 px viewport that gives an overflow of 0 and no scrolling.
            return shown->mapTo(page, QPoint(0, 0)).y() + height + 4;
        };
        // The overflow is never negative: a role shorter than the viewport must give a scroll
        // maximum of 0.
        const auto overflow = [&] { return qMax(0, reach() - area->viewport()->height()); };
        // Retried because layout settles after show, and allowed 2 px either way for rounding
        // between the measured height and the layout's.
        QTRY_VERIFY2(qAbs(area->verticalScrollBar()->maximum() - overflow()) <= 2,
                     qPrintable(QStringLiteral("scrolls %1 px for a role that overflows by %2 px")
                                    .arg(area->verticalScrollBar()->maximum())
                                    .arg(overflow())));
        // Also pins the row's expectation, so a role that grew or shrank past the window edge
        // fails here even when scrolling matches it.
        QCOMPARE(overflow() == 0, fitsTheWindow);
    }

    // The speech role's content must follow the listening engine as the host changes it.
    void speechRolePerEngine()
    {
        FakeServicesHost host;
        SpeechRole role(host);
        role.show();
        auto* terms = role.findChild<ProfessionalTermsSection*>();
        QVERIFY(terms->isVisible());
        QVERIFY(child(role, QStringLiteral("local-model-card-terminologySpeech")));
        // With the default engine, the terms editor, its local-model card and the no-fee note all
        // show.
        QVERIFY(visibleTexts(role).contains(QStringLiteral("No API fees")));

        host.change([](auto& h) { h.value.listeningService = ListeningService::paraformer; });
        QVERIFY(!terms->isVisible());
        QVERIFY(child(role, QStringLiteral("local-model-card-streamingSpeech")));
        // The old engine's card is removed later rather than at once, hence the retry, while the
        // new engine's card is already there.
        QTRY_VERIFY(!child(role, QStringLiteral("local-model-card-terminologySpeech")));

        host.change([](auto& h) { h.value.listeningService = ListeningService::openAI; });
        QVERIFY(role.findChild<CredentialEditor*>());
        // The price line reads from ServiceGuide for that model name in English, so both sides use
        // the same wording.
        QCOMPARE(child<QLabel>(role, QStringLiteral("live-price"))->text(),
                 ServiceGuide::livePrice(QStringLiteral("gpt-live-1"), AppLanguage::english));
        // The model name field stays hidden until the advanced-settings button is pressed.
        QVERIFY(!child(role, QStringLiteral("live-model"))->isVisible());
        // The advanced button's visibility is retried because it appears only after the engine
        // change settles.
        QTRY_VERIFY(child(role, QStringLiteral("advanced-model-settings"))->isVisible());
        child<QAbstractButton>(role, QStringLiteral("advanced-model-settings"))->click();
        QVERIFY(child(role, QStringLiteral("live-model"))->isVisible());

        // Listening locks the engine, the language and the model name.
        host.change([](auto& h) { h.running = true; });
        QVERIFY(!child(role, QStringLiteral("listening-provider"))->isEnabled());
        QVERIFY(!child(role, QStringLiteral("live-speech-language"))->isEnabled());
        // ModelField wraps its editor, so the check is on the inner field, which is the part that
        // gets disabled.
        QVERIFY(!child<ModelField>(role, QStringLiteral("live-model"))->field()->isEnabled());
    }

    // An engine the system cannot run stays selectable as a stored value but is greyed out in the
    // list, and nothing tries to replace it.
    void onDeviceEngineIsOfferedOnlyWhereItRuns()
    {
        FakeServicesHost host;
        // The fake reports that on-device speech cannot run here, while the stored engine is that
        // very engine.
        host.onDevice = false;
        host.value.listeningService = ListeningService::apple;
        SpeechRole role(host);
        role.show();
        auto* engine = child<QComboBox>(role, QStringLiteral("listening-provider"));
        auto* model = qobject_cast<QStandardItemModel*>(engine->model());
        // List item 2 is the on-device engine and is disabled; item 3 stays enabled, so only the
        // unsupported entry is greyed.
        QVERIFY(!model->item(2)->isEnabled());
        QVERIFY(model->item(3)->isEnabled());
        // A stored choice of it stays what it is, with one plain line beside it and none of
        // the language, download or check actions that could never work here.
        QCOMPARE(engine->currentIndex(), 2);
        QCOMPARE(host.settings().listeningService, ListeningService::apple);
        QVERIFY(child(role, QStringLiteral("on-device-requirement"))->isVisible());
        QCOMPARE(child<QLabel>(role, QStringLiteral("on-device-requirement"))->text(),
                 QStringLiteral("Apple speech is not available on this system."));
        // The download and check actions are never created at all, so findChild is used here
        // because child's result would be null.
        QVERIFY(!role.findChild<QWidget*>(QStringLiteral("apple-speech-download")));
        QVERIFY(!role.findChild<QWidget*>(QStringLiteral("apple-speech-check")));
        QVERIFY(!child(role, QStringLiteral("apple-speech-language"))->isVisible());
        QVERIFY(!child(role, QStringLiteral("model-connection"))->isVisible());
        QVERIFY(!child(role, QStringLiteral("live-speech-language"))->isVisible());
        QVERIFY(!role.findChild<CredentialEditor*>());
        // Opening the role with an unsupported stored engine writes no settings at all, so the
        // stored choice is never replaced by another.
        QCOMPARE(host.settingsWrites, 0);
    }

    // The editor keeps the user's raw text while it is shown and saves a cleaned list behind it.
    void termsEditorKeepsTypedLinesAndSavesCleanList()
    {
        FakeServicesHost host;
        host.value.professionalTermsEnabled = true;
        host.value.professionalTerms = {};
        ProfessionalTermsSection section(host);
        section.show();
        QPlainTextEdit* editor = section.editor();
        QCOMPARE(editor->toPlainText(), QString());
        // Two spellings of React differing in case and a trailing space, a blank line, and Café
        // written once with a combining accent and once precomposed.
        const QString typed = QStringLiteral("React\nreact \n\nCafe\u0301\ncaf\u00e9");
        editor->setPlainText(typed);
        // Example: five typed lines save as two terms: the blank is dropped, react folds into
        // React, whose first spelling is kept, and both Cafés become one precomposed Café.
        QCOMPARE(host.settings().professionalTerms, (QStringList{QStringLiteral("React"), QStringLiteral("Caf\u00e9")}));
        // While the editor is shown, cleaning never rewrites what the user typed.
        QCOMPARE(editor->toPlainText(), typed);
        QCOMPARE(child<QLabel>(section, QStringLiteral("professional-terms-saved"))->text(), QStringLiteral("2 saved terms"));

        // Shown again, the editor holds the cleaned list.
        section.hide();
        section.show();
        // Once hidden and shown again, the editor reloads from settings and so shows the cleaned
        // list.
        QCOMPARE(editor->toPlainText(), QStringLiteral("React\nCaf\u00e9"));

        child<QPushButton>(section, QStringLiteral("professional-terms-restore"))->click();
        QCOMPARE(host.settings().professionalTerms, ProfessionalTerms::examples());
        child<QPushButton>(section, QStringLiteral("professional-terms-copy"))->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), ProfessionalTerms::examples().join(QLatin1Char('\n')));
        // The copy action also records that terms were copied, separate from the clipboard
        // content.
        QVERIFY(section.termsCopied());

        // Switching the enhancement off hides the editor and keeps the list.
        child<QWidget>(section, QStringLiteral("professional-terms-enabled"))->setProperty("checked", false);
        QVERIFY(!editor->isVisible());
        QCOMPARE(host.settings().professionalTerms, ProfessionalTerms::examples());
        QVERIFY(!child(section, QStringLiteral("professional-terms-active"))->isVisible());
    }

    // The extra answer instructions are capped at 4000 characters, counted as what a reader sees
    // as one character rather than as UTF-16 units.
    void instructionsStopAtFourThousandCharacters()
    {
        FakeServicesHost host;
        AnalysisRole role(host);
        role.show();
        const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up, medium skin tone
        const QString accented = QStringLiteral("e\u0301\u0323");    // one letter, two combining marks
        // A thumb with a skin-tone modifier and a letter with two combining marks each count as
        // one character, 2 in all, though they span several code units.
        QCOMPARE(servicesrules::characterCount(thumb + accented), 2);
        // 3000 thumbs plus 2000 accented letters make 5000 characters, 1000 over the limit.
        role.instructions()->setPlainText(thumb.repeated(3000) + accented.repeated(2000));
        const QString stored = host.settings().additionalAnswerInstructions;
        QCOMPARE(servicesrules::characterCount(stored), 4000);
        // The cut keeps the first 4000 whole characters: all 3000 thumbs and 1000 accented
        // letters, never splitting a character across the boundary.
        QCOMPARE(stored, thumb.repeated(3000) + accented.repeated(1000));
        // Unlike the terms editor, this editor is rewritten to the stored, shortened text at once.
        QCOMPARE(role.instructions()->toPlainText(), stored);
        QCOMPARE(child<QLabel>(role, QStringLiteral("additional-answer-instructions-count"))->text(),
                 QStringLiteral("4000/4000"));
        role.instructions()->setPlainText(thumb);
        QCOMPARE(host.settings().additionalAnswerInstructions, thumb);
        QCOMPARE(child<QLabel>(role, QStringLiteral("additional-answer-instructions-count"))->text(),
                 QStringLiteral("1/4000"));
        // Truncating an empty string to any limit gives an empty string.
        QCOMPARE(servicesrules::firstCharacters(QString(), 4000), QString());
    }

    // The key editor is tied to an account identity: a change of service or base URL replaces it,
    // while a model name change does not.
    void answerKeyEditorFollowsTheService()
    {
        FakeServicesHost host;
        AnalysisRole role(host);
        role.show();
        // Held as a QPointer so the test can see when the old editor is deleted.
        QPointer<CredentialEditor> shared = role.credentialEditor();
        QVERIFY(shared);
        // Typed text marks this editor, so a fresh one can be recognised by its empty field.
        QTest::keyClicks(shared->findChild<QLineEdit*>(QStringLiteral("credential-input")), QStringLiteral("sk-x"));

        // The separate OpenAI key has the same account but is another key: a fresh editor.
        host.change([](auto& h) { h.value.reasoningService = ReasoningService::separateOpenAI; });
        QVERIFY(!shared || !role.isAncestorOf(shared)); // off the page at once, deleted later
        // Deletion is deferred, so the test waits until the pointer clears.
        QTRY_VERIFY(!shared);
        QVERIFY(role.credentialEditor());
        // The new editor starts empty: the text typed into the shared key is not carried over.
        QVERIFY(role.credentialEditor()->findChild<QLineEdit*>(QStringLiteral("credential-input"))->text().isEmpty());

        // A compatible service with no base URL has no identity to key, so no editor is shown.
        host.change([](auto& h) {
            h.value.reasoningService = ReasoningService::compatible;
            h.value.compatibleBaseURL = QString();
        });
        QVERIFY(!role.credentialEditor());
        host.change([](auto& h) { h.value.compatibleBaseURL = QStringLiteral("https://llm.example.com/v1"); });
        QPointer<CredentialEditor> first = role.credentialEditor();
        QVERIFY(first);
        // A different base URL is a different account, so the first editor leaves the page and is
        // deleted later.
        host.change([](auto& h) { h.value.compatibleBaseURL = QStringLiteral("https://other.example.com/v1"); });
        QVERIFY(!first || !role.isAncestorOf(first));
        QTRY_VERIFY(!first);
        QVERIFY(role.credentialEditor());
        // The model name alone keeps the editor.
        CredentialEditor* kept = role.credentialEditor();
        host.change([](auto& h) { h.value.compatibleModel = QStringLiteral("m2"); });
        QCOMPARE(role.credentialEditor(), kept);
    }

    // A hidden role does nothing for any change it follows (the host's, the on-device speech
    // manager's, the embedding check's) and catches up when it is shown. The language changes
    // unannounced, so only a refresh shows it.
    void hiddenRolesWaitUntilShown()
    {
        // Each case names itself for failure messages, says which role to build, and says which
        // notice to send.
        struct Case {
            const char* what;
            bool speech;
            std::function<void(FakeServicesHost&)> change;
        };
        const Case cases[] = {
            {"speech: host", true, [](FakeServicesHost& h) { Q_EMIT h.changed(); }},
            {"speech: busy", true, [](FakeServicesHost& h) { Q_EMIT h.apple->busyChanged(true); }},
            {"speech: installed", true, [](FakeServicesHost& h) { Q_EMIT h.apple->installedChanged(true); }},
            {"speech: message", true, [](FakeServicesHost& h) { Q_EMIT h.apple->messageChanged(QStringLiteral("m")); }},
            {"knowledge: host", false, [](FakeServicesHost& h) { Q_EMIT h.changed(); }},
            {"knowledge: embedding check", false,
             [](FakeServicesHost& h) { Q_EMIT h.models->embeddingVerificationChanged(); }},
        };
        for (const Case& c : cases) {
            FakeServicesHost host;
            // Declared after host, so each role is destroyed before the fake host it listens to at
            // the end of every pass.
            std::unique_ptr<QWidget> role;
            if (c.speech)
                role = std::make_unique<SpeechRole>(host);
            else
                role = std::make_unique<KnowledgeRole>(host);
            // Speech checks a fixed Chinese label, knowledge checks the L10n translation of its
            // provider label.
            const QString english = c.speech ? QStringLiteral("Engine") : QStringLiteral("Embedding provider");
            const QString chinese = c.speech ? QStringLiteral("当前引擎")
                                             : L10n::text(english, AppLanguage::simplifiedChinese);
            const auto texts = [&role] {
                QStringList all;
                for (QLabel* label : role->findChildren<QLabel*>())
                    all << label->text();
                return all;
            };
            // Shown once so the role is built and connected, then hidden before any change
            // arrives.
            role->show();
            role->hide();
            // Written directly into the value, with no change signal, so only a refresh can reveal
            // the new language.
            host.value.language = AppLanguage::simplifiedChinese;
            // Sent twice, so a repeated notice while hidden still must not refresh the role.
            c.change(host);
            c.change(host);
            // After both notices the hidden role still shows English and no Chinese.
            QVERIFY2(texts().contains(english) && !texts().contains(chinese), c.what);
            role->show();
            // Showing the role refreshes it with the current language, even though nothing was
            // announced after it was hidden.
            QVERIFY2(texts().contains(chinese), c.what);
        }
    }

    // Counts embedding checks as the model name, key, indexing and service change, and follows
    // when the rebuild button is visible and enabled.
    void knowledgeRoleChecksAndRebuilds()
    {
        FakeServicesHost host;
        // A pending reindex is what makes the rebuild button appear at all.
        host.needsReindex = true;
        KnowledgeRole role(host);
        role.show();
        // Showing the role starts the first check.
        QCOMPARE(host.verifications, 1);
        // Every edit of the cloud model is another identity to check.
        auto* model = child<ModelField>(role, QStringLiteral("embedding-model"));
        // Typing appends to the stored default model name, so this one keystroke is one new
        // identity and one more check.
        QTest::keyClicks(model->field(), QStringLiteral("x"));
        QCOMPARE(host.settings().embeddingModel, QStringLiteral("text-embedding-3-smallx"));
        QCOMPARE(host.verifications, 2);
        // A key that arrives starts another check.
        host.change([](auto& h) { h.keys[0] = true; });
        QCOMPARE(host.verifications, 3);

        auto* rebuild = child<QPushButton>(role, QStringLiteral("knowledge-rebuild-indexes"));
        QVERIFY(rebuild->isVisible());
        QVERIFY(!rebuild->isEnabled()); // the cloud embedding has not passed its check
        host.change([](auto& h) { h.embedding = ServiceVerification::ready(); });
        QVERIFY(rebuild->isEnabled());
        // A key that disappears disables the rebuild again even though the last check passed.
        host.change([](auto& h) { h.keys[0] = false; });
        QVERIFY(!rebuild->isEnabled());

        host.change([](auto& h) {
            h.indexing = true;
            h.keys[0] = true;
        });
        // The key returning counts as one more check, while indexing disables both the provider
        // choice and the model field.
        QCOMPARE(host.verifications, 4);
        QVERIFY(!child(role, QStringLiteral("embedding-provider"))->isEnabled());
        QVERIFY(!model->field()->isEnabled());
        // While answering, only the provider stays locked; the model name can be edited again.
        host.change([](auto& h) {
            h.indexing = false;
            h.answering = true;
        });
        QVERIFY(!child(role, QStringLiteral("embedding-provider"))->isEnabled());
        QVERIFY(model->field()->isEnabled());

        host.change([](auto& h) {
            h.answering = false;
            h.value.embeddingService = EmbeddingService::local;
        });
        // Moving to the local embedding starts a fifth check, shows the local model card and hides
        // the cloud model field.
        QCOMPARE(host.verifications, 5);
        QVERIFY(child(role, QStringLiteral("local-model-card-embedding")));
        QVERIFY(!model->isVisible());
        // Without a pending reindex the rebuild button is hidden again.
        host.change([](auto& h) { h.needsReindex = false; });
        QVERIFY(!rebuild->isVisible());
    }

    void knowledgeConfiguredRule_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<int>("cloud");
        QTest::addColumn<int>("localState");
        QTest::addColumn<bool>("configured");
        // States: 0 idle, 1 checking, 2 ready, 3 failed.
        QTest::newRow("cloud ready") << false << true << 2 << 0 << true;
        // The cloud needs its key: a passed check no longer counts once the key is gone.
        QTest::newRow("cloud ready, key gone") << false << false << 2 << 2 << false;
        // A check still running does not count as configured.
        QTest::newRow("cloud checking") << false << true << 1 << 2 << false;
        // Local needs no key, and the cloud state, left idle, plays no part.
        QTest::newRow("local ready") << true << false << 0 << 2 << true;
        // A failed local check is not configured, even with a key and a ready cloud check.
        QTest::newRow("local failed") << true << true << 2 << 3 << false;
    }

    void knowledgeConfiguredRule()
    {
        QFETCH(bool, local);
        QFETCH(bool, hasKey);
        QFETCH(int, cloud);
        QFETCH(int, localState);
        QFETCH(bool, configured);
        // Turns a row's number into a ServiceVerification; any value outside 1–3 becomes idle.
        const auto state = [](int value) {
            switch (value) {
            case 1: return ServiceVerification::checking();
            case 2: return ServiceVerification::ready();
            case 3: return ServiceVerification::failed(QStringLiteral("no"));
            default: return ServiceVerification::idle();
            }
        };
        QCOMPARE(servicesrules::knowledgeConfigured(local ? EmbeddingService::local : EmbeddingService::openAI, hasKey,
                                                    state(cloud), state(localState)),
                 configured);
    }

    void speechLanguagePickerAndGuide()
    {
        // The picker opens on unrestricted with a Chinese interface, which should put the last
        // entry in the list.
        LiveSpeechLanguagePicker picker(LiveSpeechLanguage::unrestricted, AppLanguage::simplifiedChinese, true);
        QStringList options;
        for (int i = 0; i < picker.comboBox()->count(); ++i)
            options << picker.comboBox()->itemText(i);
        QCOMPARE(options, (QStringList{QStringLiteral("中英混合"), QStringLiteral("普通话"), QStringLiteral("英语"),
                                       QStringLiteral("不限语言")}));
        QCOMPARE(picker.comboBox()->currentIndex(), 3);
        QSignalSpy chosen(&picker, &LiveSpeechLanguagePicker::chosen);
        // Emitting activated directly stands in for a user choice, and it must emit chosen once.
        picker.comboBox()->activated(1);
        QCOMPARE(chosen.count(), 1);
        // Index 1, Mandarin, maps to the chinese language value.
        QCOMPARE(chosen[0][0].value<LiveSpeechLanguage>(), LiveSpeechLanguage::chinese);

        SpeechSelectionGuide guide(AppLanguage::traditionalChinese);
        // A 160 px width forces the guide's lines to wrap, which the wordWrap check depends on.
        guide.resize(160, 400);
        guide.show();
        const QList<QLabel*> lines = guide.findChildren<QLabel*>();
        // The guide has exactly five labels, the first its traditional Chinese heading.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0]->text(), QStringLiteral("按對話語言選擇"));
        for (QLabel* line : lines)
            QVERIFY(line->wordWrap());

        // The advice names Apple only where the system has it.
        for (const bool apple : {false, true}) {
            for (AppLanguage language : {AppLanguage::english, AppLanguage::simplifiedChinese}) {
                // The third argument says whether Apple speech is available on the system.
                SpeechSelectionGuide advice(language, nullptr, apple);
                bool namesApple = false;
                for (QLabel* line : advice.findChildren<QLabel*>())
                    namesApple = namesApple || line->text().contains(QStringLiteral("Apple"));
                QCOMPARE(namesApple, apple);
            }
        }
    }

    void localModelCardTexts()
    {
        FakeServicesHost host;
        // Percent is rounded down, so 0.999 gives 99% and 100% appears only for a value of 1.
        QCOMPARE(LocalModelCard::progressText(0.999, QStringLiteral("12 MB of 200 MB")), QStringLiteral("99% · 12 MB of 200 MB"));
        QCOMPARE(LocalModelCard::progressText(1, QStringLiteral("done")), QStringLiteral("100% · done"));
        // A NaN progress value shows 0% instead of an invalid number.
        QCOMPARE(LocalModelCard::progressText(std::nan(""), QStringLiteral("x")), QStringLiteral("0% · x"));
        // A host with nothing installed reports the embedding model as not downloaded.
        QCOMPARE(LocalModelCard::statusTitle(*host.models, LocalModelKind::embedding, AppLanguage::english),
                 QStringLiteral("Not downloaded"));
        bool removed = false;
        // Built locked, as the disabled download button shows until setLocked(false).
        LocalModelCard card(*host.models, LocalModelKind::embedding, AppLanguage::simplifiedChinese, true,
                            [&removed] { removed = true; });
        card.show();
        QVERIFY(!child(card, QStringLiteral("download-embedding"))->isEnabled());
        // The self-check action stays hidden while the model is not installed.
        QVERIFY(!child(card, QStringLiteral("selfcheck-embedding"))->isVisible());
        QVERIFY(visibleTexts(card).contains(QStringLiteral("知识库本地索引模型")));
        card.setLocked(false);
        QVERIFY(child(card, QStringLiteral("download-embedding"))->isEnabled());
        // Unlocking and showing the card never calls the remove callback.
        QVERIFY(!removed);
    }

    // Return in the delete confirmation, pressed out of habit, keeps the model: Cancel is the
    // default button, wherever the focus starts. Only the Delete button deletes.
    void returnInTheDeleteConfirmationKeepsTheModel()
    {
        FakeServicesHost host;
        // Installs a small embedding model straight into the host's folder, and refresh makes the
        // manager see it as installed.
        cw::test::SmallModels::make(QUrl()).installDirectly(LocalModelKind::embedding, host.folder.path());
        host.models->refresh();
        QVERIFY(host.models->installed().contains(LocalModelKind::embedding));
        int removals = 0;
        // Built unlocked, so the delete button is enabled from the start.
        LocalModelCard card(*host.models, LocalModelKind::embedding, AppLanguage::english, false,
                            [&removals] { ++removals; });
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        auto* remove = qobject_cast<QPushButton*>(child(card, QStringLiteral("delete-model-embedding")));
        QVERIFY(remove && remove->isVisible() && remove->isEnabled());

        // Clicks Delete and returns the confirmation only once it is on screen, or null if it
        // never shows up.
        const auto ask = [&]() -> QMessageBox* {
            remove->click();
            QMessageBox* box = card.findChild<QMessageBox*>(QStringLiteral("delete-model-confirmation"));
            return box && QTest::qWaitForWindowExposed(box) ? box : nullptr;
        };
        QPointer<QMessageBox> box = ask();
        QVERIFY(box);
        QWidget* focused = QApplication::focusWidget();
        // Return goes to the focused widget when focus sits inside the box, and to the box
        // otherwise, so the test holds wherever focus starts.
        QTest::keyClick(focused && focused->window() == box ? focused : box.data(), Qt::Key_Return);
        // The box is deleted once closed, so the guarded pointer clears.
        QTRY_VERIFY(!box); // closed, and gone with it
        QCOMPARE(removals, 0);

        box = ask();
        QVERIFY(box);
        // Only pressing the confirm button calls the remove callback, and only once.
        box->findChild<QPushButton*>(QStringLiteral("delete-model-confirm"))->click();
        QCOMPARE(removals, 1);
    }
};

// QTEST_MAIN creates the QApplication that these widget tests need.
QTEST_MAIN(ServicesPageTest)
#include "tst_servicespage.moc"
