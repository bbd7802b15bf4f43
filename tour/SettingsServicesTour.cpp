// The settings window's Services roles and Knowledge page, assembled as the program assembles
// them (the answer triggers and the answer-service chooser included), over a stand-in
// application: keys, checks, documents and a batch in progress set by hand.
#include "Tour.h"
#include "TourAnswerHost.h"

#include "../tests/settings/FakeServicesHost.h"

#include "core/KeychainAccessError.h"
#include "core/SetAsideNotice.h"
#include "settings/CoordinatorServicesHost.h"
#include "ui/AppStyle.h"
#include "ui/Theme.h"
#include "history/AnalysisMetrics.h"
#include "hotkeys/HotkeyStore.h"
#include "onboarding/OnboardingAnswerConfiguration.h"
#include "settings/KibSettingsView.h"
#include "settings/ServicesPage.h"
#include "settings/SettingsHost.h"
#include "settings/SettingsView.h"
#include "settings/SpeechLanguagePicker.h"
#include "ui/SpeechSelectionGuide.h"
#include "support/DefaultsStore.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

using cw::SettingsPage;
using cw::testing::FakeServicesHost;

// Settings host that forwards settings and running state to the fake services host, so the
// settings window and the services pages read one shared state.
class WindowHost final : public cw::SettingsHost {
public:
    // The base-class initialisers run in declaration order, not in list order. defaults is
    // declared before store, so store is built over an initialised DefaultsStore; swapping the two
    // field declarations would hand store an unbuilt object.
    explicit WindowHost(FakeServicesHost& services)
        : defaults(QStringLiteral("tour-services")), store(defaults), services(services)
    {
        // Relays the fake's change signal, so anything listening to the settings host refreshes
        // whenever a prepare step or the page alters the fake.
        connect(&services, &cw::ServicesHost::changed, this, &cw::SettingsHost::changed);
    }
    cw::AppSettings settings() const override { return services.settings(); }
    void updateSettings(const std::function<void(cw::AppSettings&)>& change) override { services.updateSettings(change); }
    bool isRunning() const override { return services.isRunning(); }
    bool isTransitioning() const override { return false; }
    bool isMock() const override { return false; }
    // The interface method is const but returns a mutable store, hence the const_cast on the owned
    // member.
    cw::HotkeyStore& hotkeys() const override { return const_cast<cw::HotkeyStore&>(store); }
    void openOnboarding() override {}
    void showOverlayTips() override {}
    void hotkeysChanged() override {}
    void hotkeyRecordingChanged(bool) override {}
    // No shortcut is ever reset here; the call always reports false.
    bool resetHotkey(cw::SuggestionMode) override { return false; }

    cw::DefaultsStore defaults;
    cw::HotkeyStore store;
    // A reference, so the fake must outlive this host. Stage declares services before host, so the
    // host is destroyed first.
    FakeServicesHost& services;
};

// Builds one library entry; the local path is the name under /tmp/, so "Scan.pdf" becomes
// "/tmp/Scan.pdf".
cw::KnowledgeDocument document(const QString& id, const QString& name, const QString& model, const QString& status,
                               qint64 chunks)
{
    cw::KnowledgeDocument value;
    value.id = id;
    value.name = name;
    value.localPath = QStringLiteral("/tmp/") + name;
    value.status = status;
    value.chunkCount = chunks;
    value.embeddingModel = model;
    return value;
}

// Owns the fake services, the answer host and the settings host that the settings view reads, and
// builds the view on the requested page and role.
class Stage : public QWidget {
public:
    Stage(const cw::tour::Context& context, SettingsPage page, int role, const std::function<void(FakeServicesHost&)>& prepare)
    {
        // The tour's language goes in before prepare runs, so a prepare step can still override
        // any setting.
        services.value.language = context.language;
        if (prepare)
            prepare(services);
        // The host is made after prepare, so it wraps the fake in its final prepared state.
        host = std::make_unique<WindowHost>(services);
        // The answer host copies the prepared settings once. A credential counts as present if
        // either key slot is set, while apiKey looks at slot 0 alone.
        answer.current = services.value;
        answer.apiKey = services.keys[0];
        answer.credential = services.keys[0] || services.keys[1];
        answer.verified = services.analysisVerified;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new cw::SettingsView(*host, page, role, this);
        // The same parts the program gives the page.
        cw::ServicesPage::Parts parts;
        // Both factories capture this and dereference host or answer when the page calls them, so
        // they rely on the Stage still being alive.
        parts.answerTriggers = [this](QWidget* parent) { return new cw::KibSettingsView(*host, parent); };
        parts.answerConfiguration = [this](QWidget* parent) {
            return new cw::OnboardingAnswerConfiguration(
                answer,
                {[](const cw::AppSettings& settings, QWidget* p) -> QWidget* { return new cw::AnalysisMetrics(settings, p); },
                 [](QWidget* card, const cw::AppSettings& settings) {
                     // The cast assumes the card passed in is the AnalysisMetrics made by the
                     // factory above.
                     static_cast<cw::AnalysisMetrics*>(card)->setSettings(settings);
                 }},
                cw::Clock::system(), parent);
        };
        cw::installServicesPages(*view, services, std::move(parts));
        layout->addWidget(view);
        resize(860, 680);
    }
    // The view is a child and would otherwise be deleted by the QWidget destructor, which runs
    // after the members are destroyed. The view refers to host and services, so it is deleted
    // first, while both still exist.
    ~Stage() override { delete view; }

    // The declaration order matters: services is built first and destroyed last, after host, which
    // holds a reference to it.
    FakeServicesHost services;
    cw::tour::TourAnswerHost answer;
    std::unique_ptr<WindowHost> host;
    cw::SettingsView* view = nullptr;
};

// Every shot from this helper is filed under "services". page, role and prepare are copied into
// the factory lambda, so each shot rebuilds a fresh Stage from the same recipe.
cw::tour::Shot shot(const QString& state, SettingsPage page, int role, std::function<void(FakeServicesHost&)> prepare,
                    std::function<void(QWidget*)> settle = {})
{
    return {QStringLiteral("services"), state, false,
            [page, role, prepare](const cw::tour::Context& context) -> QWidget* {
                return new Stage(context, page, role, prepare);
            },
            settle};
}

// Moves every visible scroll area to a share of its range, truncated to an int. With a maximum of
// 900, a share of 1.0 gives 900 (the bottom) and 0.5 gives 450. Hidden areas are left alone.
void scrollBy(QWidget* root, double share)
{
    for (QScrollArea* area : root->findChildren<QScrollArea*>())
        if (area->isVisible())
            area->verticalScrollBar()->setValue(int(area->verticalScrollBar()->maximum() * share));
}

// Role indices are passed straight to SettingsView. Each prepare lambda edits the fake before the
// host and view exist.
const cw::tour::Registrar registrar{
    shot(QStringLiteral("speech-zipformer"), SettingsPage::services, 0,
         [](FakeServicesHost& h) {
             // Terms are switched on with two active entries, so the list has content.
             h.value.professionalTermsEnabled = true;
             h.activeTerms = {QStringLiteral("VUE"), QStringLiteral("REACT")};
         }),
    shot(
        QStringLiteral("speech-zipformer-terms"), SettingsPage::services, 0,
        [](FakeServicesHost& h) { h.value.professionalTermsEnabled = true; },
        [](QWidget* root) { scrollBy(root, 1.0); }),
    shot(QStringLiteral("speech-paraformer"), SettingsPage::services, 0,
         [](FakeServicesHost& h) { h.value.listeningService = cw::ListeningService::paraformer; }),
    shot(QStringLiteral("speech-on-device"), SettingsPage::services, 0,
         [](FakeServicesHost& h) { h.value.listeningService = cw::ListeningService::apple; }),
    shot(
        QStringLiteral("speech-cloud"), SettingsPage::services, 0,
        [](FakeServicesHost& h) {
            // Only key slot 0 and its status line are set; with the cloud listening service
            // chosen, this shot scrolls to the bottom like the no-key variant that follows.
            h.value.listeningService = cw::ListeningService::openAI;
            h.keys[0] = true;
            h.status[0] = QStringLiteral("Credential ready. Its contents are never displayed here.");
        },
        [](QWidget* root) { scrollBy(root, 1.0); }),
    shot(QStringLiteral("speech-cloud-no-key"), SettingsPage::services, 0,
         [](FakeServicesHost& h) { h.value.listeningService = cw::ListeningService::openAI; },
         [](QWidget* root) { scrollBy(root, 1.0); }),
    shot(QStringLiteral("speech-cloud-save-failed"), SettingsPage::services, 0,
         [](FakeServicesHost& h) { h.value.listeningService = cw::ListeningService::openAI; },
         [](QWidget* root) {
             // The keyring did not take the key: it says why, and the key typed stays to try again.
             auto* stage = static_cast<Stage*>(root);
             // The shown role's editor (the other roles keep theirs hidden).
             QLineEdit* field = nullptr;
             // Several roles each own an input with this name. The loop keeps the last visible
             // one, so the field belongs to the role on screen.
             for (QLineEdit* candidate : root->findChildren<QLineEdit*>(QStringLiteral("credential-input")))
                 if (candidate->isVisible())
                     field = candidate;
             // The save button is looked up among the field's siblings under the same parent, so
             // the button of the role on screen is the one clicked.
             auto* save = field ? field->parentWidget()->findChild<QPushButton*>(QStringLiteral("credential-save")) : nullptr;
             // If either widget is missing, nothing is typed or clicked, and the shot only
             // scrolls.
             if (field && save) {
                 field->setText(QStringLiteral("sk-tour-example-key"));
                 save->click();
                 // The save is completed only if the click queued one on the fake. It is finished
                 // with a failed keychain error's description, so the page shows the failure while
                 // the typed text stays in the field.
                 if (!stage->services.saves.isEmpty())
                     FakeServicesHost::finish(stage->services.saves,
                                              cw::KeychainAccessError(cw::KeychainAccessError::Status::failed, {},
                                                                      QStringLiteral("timed out"))
                                                  .errorDescription());
             }
             scrollBy(root, 1.0);
         }),
    shot(QStringLiteral("knowledge-cloud"), SettingsPage::services, 2,
         [](FakeServicesHost& h) {
             h.keys[0] = true;
             // With verified embeddings and needsReindex set, the page is shown needing a reindex.
             h.embedding = cw::ServiceVerification::ready();
             h.needsReindex = true;
         }),
    shot(QStringLiteral("knowledge-cloud-failed"), SettingsPage::services, 2,
         [](FakeServicesHost& h) {
             h.keys[0] = true;
             // Embedding verification fails with an explicit message, so the page has an error
             // text to show.
             h.embedding = cw::ServiceVerification::failed(QStringLiteral("Incorrect API key provided."));
         }),
    shot(QStringLiteral("knowledge-local"), SettingsPage::services, 2,
         [](FakeServicesHost& h) { h.value.embeddingService = cw::EmbeddingService::local; }),
    shot(QStringLiteral("analysis"), SettingsPage::services, 3,
         [](FakeServicesHost& h) {
             h.keys[0] = true;
             h.analysisVerified = true;
             h.value.bilingualAnswers = true;
             h.value.additionalAnswerInstructions = QStringLiteral("Use short sentences and explain technical terms.");
         }),
    shot(
        QStringLiteral("analysis-style"), SettingsPage::services, 3,
        [](FakeServicesHost& h) {
            // The reasoning service is switched and the free-form instructions hold non-Latin text
            // plus an emoji with a skin-tone modifier.
            h.value.reasoningService = cw::ReasoningService::deepSeek;
            h.value.additionalAnswerInstructions = QStringLiteral("用短句回答 👍🏽");
        },
        [](QWidget* root) { scrollBy(root, 1.0); }),
    shot(QStringLiteral("library-unverified"), SettingsPage::knowledge, 0, {}),
    shot(QStringLiteral("library"), SettingsPage::knowledge, 0,
         [](FakeServicesHost& h) {
             h.keys[0] = true;
             h.embedding = cw::ServiceVerification::ready();
             // Documents A and B use the current embedding model, while C names a different one;
             // that mismatch is what makes needsReindex true.
             const QString model = h.value.embeddingModel;
             h.documents = {document(QStringLiteral("A"), QStringLiteral("Product brief.pdf"), model,
                                     cw::KnowledgeDocument::indexing, 0),
                            document(QStringLiteral("B"), QStringLiteral("Interview notes.md"), model,
                                     cw::KnowledgeDocument::ready, 18),
                            document(QStringLiteral("C"), QStringLiteral("Scan.pdf"), QStringLiteral("local:bge-m3:q8_0:950f4a8e5e19:cls:l2:v1"),
                                     cw::KnowledgeDocument::failed, 0)};
             // The error text is attached after construction because the helper has no error
             // parameter; index 2 is document C.
             h.documents[2].error = QStringLiteral("No extractable text. Scanned PDFs need OCR before import.");
             h.needsReindex = true; // "C" was embedded by another model
             h.indexing = true;
             // Batch progress: one of three documents done, 42 % through the current one, which is
             // A.
             h.batch = 3;
             h.completed = 1;
             h.progress = 0.42;
             h.currentDocument = QStringLiteral("A");
         }),
    shot(
        QStringLiteral("library-done"), SettingsPage::knowledge, 0,
        [](FakeServicesHost& h) {
            h.value.embeddingService = cw::EmbeddingService::openAI;
            h.keys[0] = true;
            h.embedding = cw::ServiceVerification::ready();
            h.documents = {document(QStringLiteral("B"), QStringLiteral("Interview notes.md"), h.value.embeddingModel,
                                    cw::KnowledgeDocument::ready, 18)};
            // A finished batch: two of two completed, progress 1 and the success flag set.
            h.batch = 2;
            h.completed = 2;
            h.progress = 1;
            h.succeeded = true;
            h.knowledge = QStringLiteral("Choose local PDF, Markdown, TXT or DOCX files. Folders and web links are not supported.");
        },
        [](QWidget* root) { scrollBy(root, 1.0); }),
    shot(QStringLiteral("library-copy-not-shown"), SettingsPage::knowledge, 0,
         [](FakeServicesHost& h) {
             h.keys[0] = true;
             h.embedding = cw::ServiceVerification::ready();
             h.documents = {document(QStringLiteral("B"), QStringLiteral("Interview notes.md"), h.value.embeddingModel,
                                     cw::KnowledgeDocument::ready, 18)};
             // The message shown is the coordinator's own notShownMessage constant, not a string
             // of the tour's.
             h.knowledge = cw::CoordinatorServicesHost::notShownMessage;
         }),
    // Two starts set aside stored copies that the database no longer listed, before the page
    // was opened: both folders are named, as they are.
    shot(QStringLiteral("library-set-aside"), SettingsPage::knowledge, 0,
         [](FakeServicesHost& h) {
             h.keys[0] = true;
             h.embedding = cw::ServiceVerification::ready();
             h.documents = {document(QStringLiteral("B"), QStringLiteral("Interview notes.md"), h.value.embeddingModel,
                                     cw::KnowledgeDocument::ready, 18)};
             const QString originals = QStringLiteral("/home/alex/.local/share/Cuewright/knowledge/originals/");
             // Each notice text is built by SetAsideNotice from one set-aside folder path, two
             // folders in all.
             h.notices = {cw::SetAsideNotice::text(originals + QStringLiteral("Set aside 2026-01-02 09.14.05")),
                          cw::SetAsideNotice::text(originals + QStringLiteral("Set aside 2026-01-05 18.40.22"))};
         }),
    // Stored copies the database no longer lists that could not be set aside (the disk is
    // full): they stay among the originals, and every start says why.
    shot(QStringLiteral("library-kept-in-place"), SettingsPage::knowledge, 0,
         [](FakeServicesHost& h) {
             h.keys[0] = true;
             h.embedding = cw::ServiceVerification::ready();
             h.documents = {document(QStringLiteral("B"), QStringLiteral("Interview notes.md"), h.value.embeddingModel,
                                     cw::KnowledgeDocument::ready, 18)};
             const QString originals = QStringLiteral("/home/alex/.local/share/Cuewright/knowledge/originals");
             // A single notice built from the originals folder and a full-disk reason.
             h.notices = {cw::SetAsideNotice::keptInPlaceText(originals, cw::FileReason::diskFull)};
         }),
};

// The cloud language picker and the speech selection guide as the setup guide shows them.
class GuideStage : public QWidget {
public:
    // Stacks the live-speech language picker over the speech selection guide, both in the tour's
    // language, with the stretch keeping them at the top.
    explicit GuideStage(const cw::tour::Context& context)
    {
        // Auto fill is needed for the fixed palette's white background to be painted behind the
        // children.
        setAutoFillBackground(true);
        // As inside the settings window, which keeps its light look on any desktop.
        cw::AppStyle::setFixedPalette(this, cw::Theme::lightPalette(Qt::white));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(16);
        layout->addWidget(new cw::LiveSpeechLanguagePicker(cw::LiveSpeechLanguage::mixed, context.language, true, this));
        layout->addWidget(new cw::SpeechSelectionGuide(context.language, this));
        layout->addStretch();
        resize(460, 300);
    }
};

// A separate registrar, so the guide shot is filed under "services" beside the page shots.
const cw::tour::Registrar guideRegistrar{
    {QStringLiteral("services"), QStringLiteral("speech-guide"), false,
     [](const cw::tour::Context& context) -> QWidget* { return new GuideStage(context); }, {}},
};

} // namespace
