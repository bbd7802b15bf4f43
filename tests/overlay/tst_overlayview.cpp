// The overlay content bound to a real coordinator in mock mode: controls found by their
// names, the calls and settings writes they make, the transcript rows, the answer list's
// cards and follow state, the first-use tips, and the heights reported to the panel.
#include "coordinator/AppCoordinator.h"
#include "core/Config.h"
#include "core/DesktopSession.h"
#include "core/L10n.h"
#include "core/TranscriptFragment.h"
#include "hotkeys/HotkeyStore.h"
#include "overlay/AnswerMessageRules.h"
#include "overlay/AnswerMessageView.h"
#include "overlay/ConversationFlowView.h"
#include "overlay/OverlayControls.h"
#include "overlay/OverlayFirstUseTip.h"
#include "overlay/OverlayLinks.h"
#include "overlay/OverlayTranscriptPane.h"
#include "overlay/OverlayView.h"
#include "overlay/OverlayViewRules.h"
#include "overlay/OverlayWindow.h"
#include "overlay/TranscriptPaneRules.h"
#include "stores/OnboardingStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "ui/Theme.h"
#include "support/DefaultsStore.h"
#include "support/FakeReasoningProvider.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

using namespace cw;
using namespace cw::test;

namespace {

struct Fixture {
    TempHome home;
    std::shared_ptr<FakeReasoningProvider> reasoning = std::make_shared<FakeReasoningProvider>();
    std::unique_ptr<AppCoordinator> coordinator;
    OverlayLinks links;
    QList<std::pair<char, qreal>> heights;
    std::unique_ptr<OverlayView> view;

    // `ruviSupported`: a computer that can run the local question model (Linux cannot).
    explicit Fixture(const std::function<void(AppSettings&)>& settings = {}, bool ruviSupported = false)
    {
        AppCoordinator::Options options;
        options.mock = true;
        options.mockReasoning = reasoning;
        if (ruviSupported)
            options.ruviEnvironment.platformSupported = [] { return true; };
        coordinator = std::make_unique<AppCoordinator>(options);
        cw::test::waitFor(coordinator->startupFinished());
        coordinator->updateSettings([&](AppSettings& s) {
            s.language = AppLanguage::english;
            if (settings)
                settings(s);
        });
        view = std::make_unique<OverlayView>(
            *coordinator, coordinator->settingsDefaults(), &links, [this](qreal h) { heights.append({'c', h}); },
            [this](qreal h) { heights.append({'m', h}); });
        view->resize(480, 760);
        view->show();
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        return view->findChild<T*>(name);
    }
    QToolButton* button(const QString& name) const { return find<QToolButton>(name); }

    // Types a question and asks it; returns when the answer has finished.
    void ask(const QString& question)
    {
        auto* field = find<QLineEdit>(QStringLiteral("manual-query"));
        field->setText(question);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!coordinator->answers().isEmpty() && !coordinator->answerIsRunning());
    }
};

TranscriptFragment fragment(const QString& id, Speaker speaker, const QString& text, qint64 startMS)
{
    return TranscriptFragment{id, speaker, text, startMS, startMS + 1000, QDateTime::currentDateTimeUtc()};
}

// Counts the style and font changes reaching the watched widgets and everything in them.
struct StyleEvents : QObject {
    int count = 0;
    void watch(QWidget* widget)
    {
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            ++count;
        return false;
    }
};

} // namespace

class OverlayViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlsCarryTheirNames()
    {
        Fixture f;
        for (const char* name : {"overlay-toggle-listening", "reset-conversation", "overlay-pin", "transcript-collapse",
                                 "transcript-translation", "action-reply", "action-recap", "action-followUp",
                                 "answer-language", "knowledge-mode"})
            QVERIFY2(f.button(QString::fromLatin1(name)), name);
        for (const char* name : {"manual-query", "conversation-flow", "ruvi-gate-status", "automatic-suggestions",
                                 "resizeHandle"})
            QVERIFY2(f.find(QString::fromLatin1(name)), name);
        QVERIFY(f.find(QStringLiteral("overlay-mock-badge"))->isVisible());
        QVERIFY(!f.find(QStringLiteral("overlay-first-use-tip")));
    }

    void headerRowsFollowListening()
    {
        Fixture f([](AppSettings& s) { s.listeningService = ListeningService::zipformer; }, true);
        const auto shown = [&](const char* name) { return f.find(QString::fromLatin1(name))->isVisible(); };
        QVERIFY(!shown("automatic-suggestions"));
        QVERIFY(!shown("ruvi-gate-status"));
        QCOMPARE(f.button(QStringLiteral("overlay-toggle-listening"))->toolTip(), QStringLiteral("Start listening"));

        f.button(QStringLiteral("overlay-toggle-listening"))->click();
        QTRY_VERIFY(f.coordinator->isRunning());
        QTRY_VERIFY(shown("automatic-suggestions"));
        QVERIFY(shown("ruvi-gate-status"));
        QVERIFY(!shown("overlay-on-device-note"));
        QCOMPARE(f.button(QStringLiteral("overlay-toggle-listening"))->toolTip(), QStringLiteral("Stop listening"));
        // Nothing reported a gate reason: the line says detection is unavailable.
        auto* gate = f.find<QLabel>(QStringLiteral("ruvi-gate-status"));
        QCOMPARE(gate->text(), QStringLiteral("Ruvi ") + label(RuviGateEvent::unavailable, AppLanguage::english));
        f.links.setGate(RuviGateEvent::belowThreshold, 0.734);
        QVERIFY(gate->text().endsWith(QStringLiteral(" · Latest score 0.73 / 0.80")));

        // The switch writes the setting; without automatic answers the gate line goes.
        auto* automatic = f.find<Switch>(QStringLiteral("automatic-suggestions"));
        automatic->click();
        QVERIFY(!f.coordinator->settings().automaticSuggestions);
        QVERIFY(!shown("ruvi-gate-status"));

        f.button(QStringLiteral("overlay-toggle-listening"))->click();
        QTRY_VERIFY(!f.coordinator->isRunning() && !f.coordinator->isTransitioning());
        QTRY_VERIFY(!shown("automatic-suggestions"));
    }

    // Where the question model cannot run, Auto reads as Settings shows it: off, disabled, the
    // reason on the gate line, and no advice to check a setting that cannot help.
    void automaticAnswersUnavailableShowWhatIsInForce()
    {
        Fixture f([](AppSettings& s) {
            s.listeningService = ListeningService::zipformer;
            s.automaticSuggestions = true;
        });
        QCOMPARE(f.coordinator->ruvi().state(), RuviRuntimeManager::State::unsupported);
        f.button(QStringLiteral("overlay-toggle-listening"))->click();
        QTRY_VERIFY(f.coordinator->isRunning());
        auto* automatic = f.find<Switch>(QStringLiteral("automatic-suggestions"));
        QTRY_VERIFY(automatic->isVisible());
        QVERIFY(!automatic->isChecked());
        QVERIFY(!automatic->isEnabled());
        auto* gate = f.find<QLabel>(QStringLiteral("ruvi-gate-status"));
        QVERIFY(gate->isVisible());
        QCOMPARE(gate->text(), QStringLiteral("Ruvi · Unavailable on this computer"));
        f.links.setGate(RuviGateEvent::unavailable, std::nullopt);
        QVERIFY(!gate->text().contains(QStringLiteral("check settings")));
        QVERIFY(f.coordinator->settings().automaticSuggestions);
        f.button(QStringLiteral("overlay-toggle-listening"))->click();
        QTRY_VERIFY(!f.coordinator->isRunning() && !f.coordinator->isTransitioning());
    }

    void pinAndMenusWriteTheSettings()
    {
        Fixture f([](AppSettings& s) { s.overlayEdgeHide = false; });
        QToolButton* pin = f.button(QStringLiteral("overlay-pin"));
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
        pin->click();
        QVERIFY(f.coordinator->settings().overlayEdgeHide);
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin"));
        QCOMPARE(pin->toolTip(), QStringLiteral("Turn off automatic docking · drag freely"));
        // Saved with the settings: a second coordinator on the same data reads it back.
        QCOMPARE(AppSettings::load(f.coordinator->settingsDefaults()).overlayEdgeHide, true);

        QToolButton* knowledge = f.button(QStringLiteral("knowledge-mode"));
        knowledge->menu()->findChild<QAction*>(QStringLiteral("knowledge-mode-2"))->trigger();
        QCOMPARE(f.coordinator->settings().knowledgeMode, KnowledgeMode::knowledgeBaseOnly);
        QCOMPARE(knowledge->text(), QStringLiteral("KB Only"));
        QCOMPARE(knowledge->toolTip(), QStringLiteral("Knowledge Base Only"));

        QToolButton* language = f.button(QStringLiteral("answer-language"));
        language->menu()->findChild<QAction*>(QStringLiteral("answer-language-1"))->trigger();
        QCOMPARE(f.coordinator->settings().answerLanguage, AnswerLanguage::chinese);
        QCOMPARE(language->text(), QStringLiteral("中文"));

        f.coordinator->updateSettings([](AppSettings& s) {
            s.recapEnabled = false;
            s.followUpEnabled = false;
        });
        QVERIFY(f.button(QStringLiteral("action-reply"))->isVisible());
        QVERIFY(!f.button(QStringLiteral("action-recap"))->isVisible());
        QVERIFY(!f.button(QStringLiteral("action-followUp"))->isVisible());
    }

    void withoutDockingThePinAndHeaderShowThePanelStaysPut()
    {
        Fixture f([](AppSettings& s) {
            s.overlayEdgeHide = true;
            s.language = AppLanguage::simplifiedChinese;
        });
        QToolButton* pin = f.button(QStringLiteral("overlay-pin"));
        auto* status = f.find<QLabel>(QStringLiteral("overlay-docking-status"));
        QVERIFY(status && !status->isVisible());
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin"));

        const QString unavailable = DesktopSession::dockingUnavailableText(true);
        f.links.setDockingUnavailable(unavailable);
        // Docking is wanted but not in force: the pin shows the panel pinned and cannot
        // change that, and the header says why in the interface language.
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
        QVERIFY(!pin->isEnabled());
        QCOMPARE(pin->toolTip(), L10n::text(unavailable, AppLanguage::simplifiedChinese));
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), L10n::text(unavailable, AppLanguage::simplifiedChinese));
        QVERIFY(status->text() != unavailable);
        // With docking switched off there is nothing to explain.
        f.coordinator->updateSettings([](AppSettings& s) { s.overlayEdgeHide = false; });
        QVERIFY(!status->isVisible());
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
    }

    void askingEmptiesTheFieldAndTheAnswerGetsItsCard()
    {
        Fixture f;
        auto* field = f.find<QLineEdit>(QStringLiteral("manual-query"));
        auto* ask = f.find<QPushButton>(QStringLiteral("overlay-ask"));
        field->setText(QStringLiteral("   "));
        QVERIFY(!ask->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(field->text().isEmpty());
        QVERIFY(f.coordinator->answers().isEmpty());

        f.reasoning->deltas = {QStringLiteral("## Answer\nFirst "), QStringLiteral("answer.")};
        f.ask(QStringLiteral("What is the first question?"));
        QVERIFY(field->text().isEmpty());
        const QUuid first = f.coordinator->answers().constFirst().id;
        auto* card = f.find<AnswerMessageView>(AnswerMessageRules::cardName(first));
        QVERIFY(card);
        QVERIFY(!f.find(QStringLiteral("conversation-placeholder"))->isVisible());

        // A delta of the newest answer redraws its card only.
        f.reasoning->endless = true;
        field->setText(QStringLiteral("And the second?"));
        ask->click();
        QTRY_VERIFY(f.coordinator->answers().size() == 2);
        QTRY_VERIFY(f.find(QStringLiteral("overlay-cancel"))->isVisible());
        const int before = card->redraws();
        SuggestionStore& store = *f.coordinator->answers().constLast().store;
        store.appendDelta(QStringLiteral("more text"));
        QCOMPARE(card->redraws(), before);
        QVERIFY(f.view->conversation()->card(f.coordinator->answers().constLast().id)->redraws() > 0);

        f.find<QPushButton>(QStringLiteral("overlay-cancel"))->click();
        QTRY_VERIFY(!f.coordinator->answerIsRunning());
        QVERIFY(!f.find(QStringLiteral("overlay-cancel"))->isVisible());
    }

    void transcriptRowsPlaceholderAndCollapse()
    {
        Fixture f([](AppSettings& s) { s.mode = OperatingMode::inPerson; });
        TranscriptStore& transcript = f.coordinator->transcript();
        auto* placeholder = f.find(QStringLiteral("transcript-placeholder"));
        QVERIFY(placeholder->isVisible());
        transcript.setPartialThem(QStringLiteral("   "));
        QVERIFY(!placeholder->isVisible());
        auto* partial = f.find(QStringLiteral("transcript-partial-them"));
        QVERIFY(partial->isVisible());
        QCOMPARE(partial->findChildren<QLabel*>().first()->text(), QStringLiteral("Room"));
        transcript.setPartialThem({});
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("  Why this role?  "), 0));
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("Because."), 9000));
        const auto rows = f.view->transcriptPane()->findChildren<QLabel*>(QStringLiteral("transcript-line-text"));
        QCOMPARE(rows.size(), 2);
        QStringList texts;
        for (QLabel* row : rows)
            texts << row->text();
        QVERIFY(texts.contains(QStringLiteral("Why this role?")));
        // A revision rewrites the same row: no new row is made.
        QLabel* first = rows.first();
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("Because I like it."), 9000));
        QCOMPARE(f.view->transcriptPane()->findChildren<QLabel*>(QStringLiteral("transcript-line-text")).size(), 2);
        QVERIFY(f.view->transcriptPane()->findChildren<QLabel*>(QStringLiteral("transcript-line-text")).contains(first));

        // Collapsing hides the follow switch and is remembered.
        auto* follow = f.find(QStringLiteral("transcript-follow"));
        QVERIFY(follow->isVisible());
        f.button(QStringLiteral("transcript-collapse"))->click();
        QVERIFY(!follow->isVisible());
        QCOMPARE(f.button(QStringLiteral("transcript-collapse"))->text(), QStringLiteral("Expand transcript"));
        QCOMPARE(f.coordinator->settingsDefaults().boolean(OverlayTranscriptPane::collapsedKey), true);
        QVERIFY(f.view->transcriptPane()->collapsed());
    }

    // A partial update, a new line or a settings change the rows do not show leaves the
    // finished rows alone: no restyle, no new font. Only a change of their look restyles them.
    void transcriptRestylesOnlyWhatChanged()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        for (int i = 0; i < 12; ++i)
            transcript.ingest(fragment(QStringLiteral("l%1").arg(i), i % 2 ? Speaker::you : Speaker::them,
                                       QStringLiteral("Line %1").arg(i), i * 10000));
        QCoreApplication::processEvents();
        StyleEvents events;
        for (QWidget* row : f.view->transcriptPane()->findChildren<QWidget*>(QStringLiteral("transcript-line")))
            events.watch(row);
        const int retrieval = f.coordinator->settings().retrievalCount == 5 ? 6 : 5;
        struct Case {
            const char* what;
            std::function<void()> change;
            bool restyles;
        };
        const QList<Case> cases{
            {"partial", [&] { transcript.setPartialThem(QStringLiteral("So what")); }, false},
            {"partial grows", [&] { transcript.setPartialThem(QStringLiteral("So what about the cache")); }, false},
            {"partial of the user", [&] { transcript.setPartialYou(QStringLiteral("Well")); }, false},
            {"new line",
             [&] { transcript.ingest(fragment(QStringLiteral("new"), Speaker::them, QStringLiteral("Next"), 500000)); },
             false},
            {"unrelated setting", [&] { f.coordinator->updateSettings([&](AppSettings& s) { s.retrievalCount = retrieval; }); },
             false},
            {"text size", [&] { f.coordinator->updateSettings([](AppSettings& s) { s.transcriptFontSize = 17; }); }, true},
        };
        for (const Case& c : cases) {
            events.count = 0;
            c.change();
            QCoreApplication::processEvents();
            QVERIFY2((events.count > 0) == c.restyles, c.what);
        }
    }

    // The rows' labels carry no style sheet of their own and still show their tone: finished
    // text in the primary colour, partial text in the secondary one, the user's label in the
    // accent and the other side's in green.
    void transcriptRowsShowTheirTones()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("How so?"), 0));
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("Like this."), 10000));
        transcript.setPartialThem(QStringLiteral("And then"));
        QCoreApplication::processEvents();
        OverlayTranscriptPane* pane = f.view->transcriptPane();
        const auto colourOf = [](QLabel* label) { return label->palette().color(label->foregroundRole()); };
        const auto rowLabels = [&](QWidget* row) {
            const QList<QLabel*> labels = row->findChildren<QLabel*>();
            return std::pair{labels.at(0), labels.at(1)}; // the speaker, then the text
        };
        QList<QWidget*> rows = pane->findChildren<QWidget*>(QStringLiteral("transcript-line"));
        QCOMPARE(rows.size(), 2);
        std::sort(rows.begin(), rows.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        for (QWidget* row : rows + QList<QWidget*>{f.find(QStringLiteral("transcript-partial-them"))})
            for (QLabel* label : row->findChildren<QLabel*>())
                QVERIFY(label->styleSheet().isEmpty());
        QCOMPARE(colourOf(rowLabels(rows[0]).first), Theme::successText(false));
        QCOMPARE(colourOf(rowLabels(rows[0]).second), Theme::textPrimary(false));
        QCOMPARE(colourOf(rowLabels(rows[1]).first), Theme::accentText(false));
        const auto partial = rowLabels(f.find(QStringLiteral("transcript-partial-them")));
        QCOMPARE(colourOf(partial.first), Theme::successText(false));
        QCOMPARE(colourOf(partial.second), Theme::textSecondary(false));
    }

    // Rows are measured only when they change: through lines arriving, a line revised to
    // several lines of text, partial text below them and the oldest lines leaving at the
    // limit, the rows stay in the lines' order, each right below the one before and as tall
    // as its text, with the partial row after them and the newest text scrolled into view.
    void transcriptRowsStayStackedAsLinesChange()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        OverlayTranscriptPane* pane = f.view->transcriptPane();
        QWidget* content = pane->scrollArea()->widget();
        const auto top = [&](QWidget* w) { return w->mapTo(content, QPoint(0, 0)).y(); };
        int next = 0;
        const auto say = [&](int count) {
            for (int i = 0; i < count; ++i, ++next)
                transcript.ingest(fragment(QStringLiteral("s%1").arg(next), next % 2 ? Speaker::you : Speaker::them,
                                           QStringLiteral("Line %1 of the call").arg(next), next * 10000));
        };
        struct Step {
            const char* what;
            std::function<void()> change;
        };
        const QList<Step> steps{
            {"lines arrive", [&] { say(12); }},
            {"a line is revised to a long text",
             [&] {
                 transcript.ingest(fragment(QStringLiteral("s5"), Speaker::you,
                                            QString(QStringLiteral("a much longer revision ")).repeated(12), 50000));
             }},
            {"partial text below", [&] { transcript.setPartialThem(QString(QStringLiteral("and so ")).repeated(20)); }},
            {"the revised line shrinks",
             [&] { transcript.ingest(fragment(QStringLiteral("s5"), Speaker::you, QStringLiteral("Short."), 50000)); }},
            {"the oldest lines leave at the limit", [&] { say(Config::transcriptLineLimit); }},
            {"the partial text ends", [&] { transcript.setPartialThem({}); }},
        };
        for (const Step& step : steps) {
            step.change();
            // A change of text reaches the row's height through a few posted layout requests.
            for (int pass = 0; pass < 5; ++pass)
                QCoreApplication::processEvents();
            QList<QWidget*> rows = pane->findChildren<QWidget*>(QStringLiteral("transcript-line"));
            std::sort(rows.begin(), rows.end(), [&](QWidget* a, QWidget* b) { return top(a) < top(b); });
            const QList<TranscriptLine>& lines = transcript.lines();
            QVERIFY2(rows.size() == lines.size(), step.what);
            int bottom = -1;
            for (qsizetype i = 0; i < rows.size(); ++i) {
                QWidget* row = rows.at(i);
                QVERIFY2(row->findChild<QLabel*>(QStringLiteral("transcript-line-text"))->text()
                             == lines.at(i).content.trimmed(),
                         step.what);
                if (i > 0)
                    QVERIFY2(top(row) == bottom + 1 + TranscriptPaneRules::rowSpacing, step.what);
                QVERIFY2(row->height() == row->heightForWidth(row->width()), step.what);
                bottom = top(row) + row->height() - 1;
            }
            QWidget* partial = f.find(QStringLiteral("transcript-partial-them"));
            if (partial->isVisible()) {
                QVERIFY2(top(partial) == bottom + 1 + TranscriptPaneRules::rowSpacing, step.what);
                bottom = top(partial) + partial->height() - 1;
            }
            QVERIFY2(content->height() > bottom, step.what);
            QScrollBar* bar = pane->scrollArea()->verticalScrollBar();
            QVERIFY2(bar->value() == bar->maximum(), step.what);
            QVERIFY2(bottom - bar->value() < pane->scrollArea()->viewport()->height(), step.what);
        }
        QCOMPARE(transcript.lines().size(), Config::transcriptLineLimit);
    }

    // Speech changes the question state several times a second: its line follows, and the
    // header, mode buttons and question block are left as they are.
    void speechUpdatesOnlyTheQuestionState()
    {
        Fixture f;
        auto* state = f.find<QLabel>(QStringLiteral("overlay-question-state"));
        QVERIFY(state);
        StyleEvents events;
        for (const char* name : {"overlay-toggle-listening", "overlay-pin", "action-reply", "answer-language",
                                 "knowledge-mode"})
            events.watch(f.button(QString::fromLatin1(name)));
        const QString spoken = QStringLiteral("How would you design the billing service?");
        for (int n = 0; n < 3; ++n) {
            f.coordinator->receiveMockEvent(LiveEvent::partialTranscript(spoken.left(10 * (n + 1))), Speaker::them);
            QCoreApplication::processEvents();
            QCOMPARE(state->text(), L10n::text(f.coordinator->questionState(), AppLanguage::english));
            const qint64 at = qint64(n) * 10000;
            f.coordinator->receiveMockEvent(
                LiveEvent::transcript(TranscriptFragment{QStringLiteral("q%1").arg(n), Speaker::them, spoken, at,
                                                         at + 2000, QDateTime::currentDateTimeUtc()}),
                Speaker::them);
            QCoreApplication::processEvents();
            QCOMPARE(state->text(), L10n::text(f.coordinator->questionState(), AppLanguage::english));
        }
        QVERIFY(!f.coordinator->questionState().isEmpty());
        QCOMPARE(events.count, 0);
    }

    // Collapsed, the pane shows the newest three lines whole: its top edge is a row's top.
    void collapsedTranscriptShowsWholeLines()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        for (int i = 0; i < 8; ++i)
            transcript.ingest(fragment(QStringLiteral("c%1").arg(i), i % 2 ? Speaker::you : Speaker::them,
                                       QStringLiteral("Short line %1").arg(i), i * 10000));
        OverlayTranscriptPane* pane = f.view->transcriptPane();
        pane->setCollapsed(true);
        QScrollBar* bar = pane->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QList<int> tops;
        for (QWidget* row : pane->findChildren<QWidget*>(QStringLiteral("transcript-line")))
            tops.append(row->mapTo(pane->scrollArea()->widget(), QPoint(0, 0)).y());
        std::sort(tops.begin(), tops.end());
        QCOMPARE(tops.size(), 8);
        QCOMPARE(bar->value(), tops.at(5)); // the third row from the end starts at the top
    }

    void translationPopoverNeedsTheSwitch()
    {
        Fixture f;
        f.button(QStringLiteral("transcript-translation"))->click();
        QWidget* popover = f.view->transcriptPane()->popover();
        QVERIFY(popover->isVisible());
        auto* apply = popover->findChild<QPushButton*>(QStringLiteral("transcript-translation-apply"));
        QVERIFY(!apply->isEnabled()); // nothing can turn translation on here
        popover->hide();
        QVERIFY(!f.view->transcriptPane()->showTranslation());

        std::optional<TranscriptTranslationStore::Language> asked;
        f.links.setTranscriptTranslation = [&](TranscriptTranslationStore::Language l) { asked = l; };
        f.button(QStringLiteral("transcript-translation"))->click();
        QVERIFY(apply->isEnabled());
        popover->findChild<QComboBox*>(QStringLiteral("transcript-translation-target"))->setCurrentIndex(3);
        apply->click();
        QCOMPARE(asked, TranscriptTranslationStore::Language::japanese);
        QVERIFY(!popover->isVisible());
    }

    void aNewConversationClearsTheQuestionAndFollowsAgain()
    {
        Fixture f;
        auto* field = f.find<QLineEdit>(QStringLiteral("manual-query"));
        field->setText(QStringLiteral("half typed"));
        f.view->transcriptPane()->setFollowTranscript(false);
        f.heights.clear();
        f.button(QStringLiteral("reset-conversation"))->click();
        QTRY_VERIFY(field->text().isEmpty());
        QVERIFY(f.view->transcriptPane()->followTranscript());
        QVERIFY(f.heights.size() >= 2);
        QCOMPARE(f.heights.at(0).first, 'm');
    }

    void answerListJumpButton()
    {
        Fixture f;
        f.reasoning->deltas = {QString(QStringLiteral("A long line of answer text. ")).repeated(60)};
        for (int i = 0; i < 4; ++i)
            f.ask(QStringLiteral("Question %1?").arg(i));
        ConversationFlowView* flow = f.view->conversation();
        auto* jump = f.find<QPushButton>(QStringLiteral("jump-to-latest"));
        QVERIFY(!jump->isVisible());
        // Scrolling up stops following and shows the button.
        QScrollBar* bar = flow->scrollArea()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 100 && bar->value() == bar->maximum());
        bar->setValue(bar->maximum() - 100);
        QVERIFY(!flow->scrollState().followsLatest);
        QVERIFY(jump->isVisible());
        QCOMPARE(jump->text(), QStringLiteral("Jump to latest"));
        // A change of any answer while scrolled up says so, and does not scroll.
        const int at = bar->value();
        f.coordinator->answers().constFirst().store->appendDelta(QStringLiteral("!"));
        f.ask(QStringLiteral("One more?"));
        QVERIFY(flow->hasNewAnswer());
        QCOMPARE(jump->text(), QStringLiteral("New answer · Jump to latest"));
        QCOMPARE(bar->value(), at);
        jump->click();
        QVERIFY(!jump->isVisible());
        QVERIFY(!flow->hasNewAnswer());
        QCOMPARE(bar->value(), bar->maximum());
    }

    void theCaptureTipShowsItsWholeTextAtEveryWidth()
    {
        Fixture f;
        OnboardingStore store(f.coordinator->settingsDefaults(), f.home.dataHome());
        store.setTour({OverlayTourState::Step::captureExclusion, OverlayTourState::Disposition::active});
        f.links.setOnboarding(&store);
        auto* title = f.find<QLabel>(QStringLiteral("overlay-tip-title"));
        auto* body = f.find<QLabel>(QStringLiteral("overlay-tip-explanation"));
        QVERIFY(title && body);
        for (const int width : {400, 480, 700}) {
            f.view->resize(width, 900);
            QCoreApplication::processEvents();
            QTRY_VERIFY(body->width() > 0);
            // Each wrapped label is as tall as its text needs at its width, and the body starts
            // below the title.
            QTRY_VERIFY2(title->height() >= title->heightForWidth(title->width()), qPrintable(QString::number(width)));
            QVERIFY2(body->height() >= body->heightForWidth(body->width()),
                     qPrintable(QStringLiteral("at %1: %2 < %3").arg(width).arg(body->height()).arg(
                         body->heightForWidth(body->width()))));
            QVERIFY(body->mapTo(f.view.get(), QPoint(0, 0)).y() >= title->mapTo(f.view.get(), QPoint(0, title->height())).y());
        }
    }

    void firstUseTipsMoveThroughTheTour()
    {
        Fixture f;
        OnboardingStore store(f.coordinator->settingsDefaults(), f.home.dataHome());
        OverlayTourState tour;
        tour.disposition = OverlayTourState::Disposition::active;
        store.setTour(tour);
        f.links.setOnboarding(&store);
        auto* tip = f.find<OverlayFirstUseTip>(QStringLiteral("overlay-first-use-tip"));
        QVERIFY(tip);
        QCOMPARE(f.find<QLabel>(QStringLiteral("overlay-tip-counter"))->text(), QStringLiteral("1 / 4"));
        const auto ring = [&](const char* control) {
            auto* highlight = f.find(QString::fromLatin1(control) + QStringLiteral("-highlight"));
            return highlight && highlight->isVisible();
        };
        QVERIFY(ring("overlay-toggle-listening"));
        f.find<QPushButton>(QStringLiteral("overlay-tip-next"))->click();
        QCOMPARE(store.visibleTip(), OverlayTourState::Step::answer);
        QVERIFY(!ring("overlay-toggle-listening"));
        QVERIFY(ring("action-reply"));
        QVERIFY(f.find<QLabel>(QStringLiteral("overlay-tip-explanation"))
                    ->text()
                    .startsWith(f.coordinator->hotkeys().combo(SuggestionMode::reply).display()));
        // The ring sits 3 px outside its control, wherever the layout moved it, and lets clicks through.
        QWidget* replyRing = f.find(QStringLiteral("action-reply-highlight"));
        QToolButton* reply = f.button(QStringLiteral("action-reply"));
        QCoreApplication::processEvents();
        QTRY_COMPARE(replyRing->geometry(),
                     QRect(reply->mapTo(f.view.get(), QPoint(0, 0)), reply->size()).adjusted(-3, -3, 3, 3));
        QVERIFY(replyRing->testAttribute(Qt::WA_TransparentForMouseEvents));

        int opened = 0;
        f.coordinator->onOpenOnboarding = [&] { ++opened; };
        f.find<QPushButton>(QStringLiteral("overlay-tip-guide"))->click();
        QCOMPARE(opened, 1);
        // While the setup guide is on screen no tip and no ring shows.
        store.setPresentingGuide(true);
        QVERIFY(!f.find(QStringLiteral("overlay-first-use-tip")));
        QVERIFY(!ring("action-reply"));
        store.setPresentingGuide(false);
        f.find<QPushButton>(QStringLiteral("overlay-tip-dismiss"))->click();
        QCOMPARE(store.tour().disposition, OverlayTourState::Disposition::dismissed);
        QVERIFY(!f.find(QStringLiteral("overlay-first-use-tip")));
        QVERIFY(!f.coordinator->isRunning());
        QVERIFY(f.coordinator->answers().isEmpty());
    }

    void heightsReachTheCallbacks()
    {
        Fixture f;
        QTRY_VERIFY(!f.heights.isEmpty());
        QCOMPARE(f.heights.at(0), (std::pair<char, qreal>{'m', 462}));
        QCOMPARE(f.heights.at(1), (std::pair<char, qreal>{'c', 462}));
        // The measured upper block replaces the initial guess.
        QTRY_COMPARE(f.view->heights().chrome(), f.view->measuredChromeHeight());
        QVERIFY(f.view->heights().chrome() > 200);
        const qsizetype before = f.heights.size();
        f.ask(QStringLiteral("Grow the list?"));
        QTRY_VERIFY(f.heights.size() > before);
        QCOMPARE(f.heights.constLast().first, 'c');
        QVERIFY(f.heights.constLast().second > f.view->heights().minimum());
    }

    // The application's panel is fed what the coordinator keeps but does not publish to the
    // view: the gate's reason follows the coordinator, the translation switch reaches it, and
    // the first-use tips come from its guide store.
    void installedPanelFollowsTheCoordinator()
    {
        TempHome home;
        AppCoordinator::Options options;
        options.mock = true;
        options.mockReasoning = std::make_shared<FakeReasoningProvider>();
        // A computer that runs the question model: the gate's reasons are what it shows.
        options.ruviEnvironment.platformSupported = [] { return true; };
        AppCoordinator coordinator(options);
        cw::test::waitFor(coordinator.startupFinished());
        coordinator.updateSettings([](AppSettings& s) {
            s.language = AppLanguage::english;
            s.automaticSuggestions = true;
        });
        OverlayWindow panel;
        OverlayView* view = OverlayView::install(panel, coordinator);
        OverlayLinks& links = view->links();
        auto* gate = view->findChild<QLabel*>(QStringLiteral("ruvi-gate-status"));
        QVERIFY(gate);
        const auto line = [&](RuviGateEvent status) {
            return OverlayViewRules::gateLine(status, coordinator.ruviLastScore(), coordinator.settings().ruviThreshold,
                                              AppLanguage::english);
        };

        QCOMPARE(links.gateStatus(), std::optional(coordinator.ruviGateStatus()));
        QCOMPARE(gate->text(), line(coordinator.ruviGateStatus()));
        // Switching automatic answers off while idle disables the gate; the line says so.
        coordinator.updateSettings([](AppSettings& s) { s.automaticSuggestions = false; });
        QCOMPARE(coordinator.ruviGateStatus(), RuviGateEvent::disabled);
        QCOMPARE(links.gateStatus(), std::optional(RuviGateEvent::disabled));
        QCOMPARE(gate->text(), line(RuviGateEvent::disabled));

        QVERIFY(links.setTranscriptTranslation);
        links.setTranscriptTranslation(TranscriptTranslationStore::Language::japanese);
        QVERIFY(coordinator.translation().enabled());
        QCOMPARE(coordinator.translation().target(), TranscriptTranslationStore::Language::japanese);

        QCOMPARE(links.onboarding(), &coordinator.onboarding());
        OverlayTourState tour;
        tour.disposition = OverlayTourState::Disposition::active;
        coordinator.onboarding().setTour(tour);
        QVERIFY(view->tip());
        QCOMPARE(coordinator.onboarding().visibleTip(), OverlayTourState::Step::start);
    }
};

QTEST_MAIN(OverlayViewTest)
#include "tst_overlayview.moc"
