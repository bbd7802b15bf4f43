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
#include "overlay/TranscriptList.h"
#include "overlay/TranscriptListModel.h"
#include "overlay/TranscriptPaneRules.h"
#include "overlay/TranscriptRowDelegate.h"
#include "stores/OnboardingStore.h"
#include "stores/SessionStore.h"
#include "stores/SuggestionStore.h"
#include "stores/TranscriptStore.h"
#include "ui/Theme.h"
#include "support/DefaultsStore.h"
#include "support/FakeReasoningProvider.h"
#include "support/TempHome.h"
#include "support/WaitFor.h"

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <future>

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

// Lines `next`, `next + 1`, … of a call, every one a line of its own, the speakers taking turns.
void say(TranscriptStore& transcript, int& next, int count, const QString& prefix)
{
    for (int i = 0; i < count; ++i, ++next)
        transcript.ingest(fragment(prefix + QString::number(next), next % 2 ? Speaker::you : Speaker::them,
                                   QStringLiteral("Line %1 of the call").arg(next), next * 10000));
}

// Lets the transcript list measure the rows it left for idle time.
void settle(TranscriptList* list)
{
    QElapsedTimer waited;
    waited.start();
    do
        QCoreApplication::processEvents();
    while (list->hasEstimates() && waited.elapsed() < 5000);
}

// The colour a part of the list's painting was drawn with: the most opaque pixel inside
// `area` (text drawn in one colour over nothing keeps that colour at every coverage).
QColor paintedColour(TranscriptList* list, const QRect& area)
{
    QImage image(list->viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    list->viewport()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    QColor best(0, 0, 0, 0);
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
            if (const QColor pixel = image.pixelColor(x, y); pixel.alpha() > best.alpha())
                best = pixel;
    best.setAlpha(255);
    return best;
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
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
        // Docking is wanted but not in force: the pin shows the panel pinned, and the header
        // says why in the interface language.
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
        QVERIFY(status->isVisible());
        QCOMPARE(status->text(), L10n::text(unavailable, AppLanguage::simplifiedChinese));
        QVERIFY(status->text() != unavailable);
        // The pin switches the wish off (docking is on by default, so this is the only way
        // the explanation goes away); then there is nothing to explain, and docking cannot
        // be switched on where it cannot work.
        QVERIFY(pin->isEnabled());
        QCOMPARE(pin->toolTip(), OverlayViewRules::pinHelp(true, AppLanguage::simplifiedChinese));
        pin->click();
        QVERIFY(!f.coordinator->settings().overlayEdgeHide);
        QVERIFY(!status->isVisible());
        QCOMPARE(pin->property("symbol").toString(), QStringLiteral("pin.fill"));
        QVERIFY(!pin->isEnabled());
        QCOMPARE(pin->toolTip(), L10n::text(unavailable, AppLanguage::simplifiedChinese));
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

    // The field empties for a question that was taken, also one asked while a start waits for
    // the stopped session's write (it is answered once the start is over), and keeps a question
    // that was not (the program is quitting), with the reason on the status line.
    void theFieldEmptiesOnlyForAQuestionTaken()
    {
        Fixture f;
        auto* field = f.find<QLineEdit>(QStringLiteral("manual-query"));
        auto* listening = f.button(QStringLiteral("overlay-toggle-listening"));
        listening->click();
        QTRY_VERIFY(f.coordinator->isRunning());
        f.ask(QStringLiteral("What was decided?"));
        // The stop's write is held, as on a slow disk; Start waits for it.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        f.coordinator->sessions().setBackgroundWriteGate([released] { released.wait(); });
        listening->click();
        QTRY_VERIFY(!f.coordinator->isRunning() && !f.coordinator->isTransitioning());
        QVERIFY(f.coordinator->isSavingSession());
        listening->click();
        QTRY_VERIFY(f.coordinator->isTransitioning());

        field->setText(QStringLiteral("And the next step?"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(field->text().isEmpty());
        QCOMPARE(f.coordinator->answers().size(), 1);
        release.set_value();
        QTRY_VERIFY(f.coordinator->isRunning());
        QTRY_COMPARE(f.coordinator->answers().size(), 2);
        QCOMPARE(f.coordinator->answers().constLast().store->question(), QStringLiteral("And the next step?"));
        QTRY_VERIFY(!f.coordinator->answerIsRunning());

        cw::test::waitFor(f.coordinator->shutdown());
        field->setText(QStringLiteral("One more thing?"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(field->text(), QStringLiteral("One more thing?"));
        f.find<QPushButton>(QStringLiteral("overlay-ask"))->click();
        QCOMPARE(field->text(), QStringLiteral("One more thing?"));
        QCOMPARE(f.find<QLabel>(QStringLiteral("overlay-status"))->text(),
                 QStringLiteral("Cuewright is quitting and takes no more questions."));
        QCOMPARE(f.coordinator->answers().size(), 2);
    }

    void transcriptRowsPlaceholderAndCollapse()
    {
        Fixture f([](AppSettings& s) { s.mode = OperatingMode::inPerson; });
        TranscriptStore& transcript = f.coordinator->transcript();
        TranscriptListModel* model = f.view->transcriptPane()->model();
        TranscriptList* list = f.view->transcriptPane()->list();
        auto* placeholder = f.find(QStringLiteral("transcript-placeholder"));
        QVERIFY(placeholder->isVisible());
        transcript.setPartialThem(QStringLiteral("   "));
        QVERIFY(!placeholder->isVisible());
        QCOMPARE(model->rowCount(), 1);
        QVERIFY(model->index(0).data(TranscriptListModel::PartialRole).toBool());
        QCOMPARE(list->rowDelegate()->layout(model->index(0), list->rowWidth()).line.name, QStringLiteral("Room"));
        transcript.setPartialThem({});
        QVERIFY(placeholder->isVisible());
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("  Why this role?  "), 0));
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("Because."), 9000));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0).data().toString(), QStringLiteral("Why this role?"));
        QCOMPARE(list->rowDelegate()->layout(model->index(0), list->rowWidth()).line.name, QStringLiteral("Them"));
        QCOMPARE(list->rowDelegate()->layout(model->index(1), list->rowWidth()).line.name, QStringLiteral("You"));
        // A revision rewrites the same row: no row is added or taken away.
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("Because I like it."), 9000));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(1).data().toString(), QStringLiteral("Because I like it."));
        QCOMPARE(inserted.count() + removed.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);

        // Collapsing hides the follow switch and is remembered.
        auto* follow = f.find(QStringLiteral("transcript-follow"));
        QVERIFY(follow->isVisible());
        f.button(QStringLiteral("transcript-collapse"))->click();
        QVERIFY(!follow->isVisible());
        QCOMPARE(f.button(QStringLiteral("transcript-collapse"))->text(), QStringLiteral("Expand transcript"));
        QCOMPARE(f.coordinator->settingsDefaults().boolean(OverlayTranscriptPane::collapsedKey), true);
        QVERIFY(f.view->transcriptPane()->collapsed());
    }

    // A partial update, a new line or a settings change the rows do not show measures no row
    // but its own: the cost of a change does not grow with the transcript. Only a change of
    // the rows' look measures them all, the ones in view at once, the others while idle.
    void transcriptMeasuresOnlyWhatChanged()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        TranscriptList* list = f.view->transcriptPane()->list();
        for (int i = 0; i < 12; ++i)
            transcript.ingest(fragment(QStringLiteral("l%1").arg(i), i % 2 ? Speaker::you : Speaker::them,
                                       QStringLiteral("Line %1").arg(i), i * 10000));
        settle(list);
        const int retrieval = f.coordinator->settings().retrievalCount == 5 ? 6 : 5;
        struct Case {
            const char* what;
            std::function<void()> change;
            int measured; // -1: every row
        };
        const QList<Case> cases{
            {"partial", [&] { transcript.setPartialThem(QStringLiteral("So what")); }, 1},
            {"partial grows", [&] { transcript.setPartialThem(QStringLiteral("So what about the cache")); }, 1},
            {"partial of the user", [&] { transcript.setPartialYou(QStringLiteral("Well")); }, 1},
            {"new line",
             [&] { transcript.ingest(fragment(QStringLiteral("new"), Speaker::them, QStringLiteral("Next"), 500000)); },
             1},
            {"unrelated setting", [&] { f.coordinator->updateSettings([&](AppSettings& s) { s.retrievalCount = retrieval; }); },
             0},
            {"text size", [&] { f.coordinator->updateSettings([](AppSettings& s) { s.transcriptFontSize = 17; }); }, -1},
        };
        for (const Case& c : cases) {
            const quint64 before = list->measureCount();
            c.change();
            settle(list);
            const quint64 measured = list->measureCount() - before;
            QVERIFY2(c.measured < 0 ? measured == quint64(list->model()->rowCount()) : measured == quint64(c.measured),
                     qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(c.what)).arg(measured)));
        }
    }

    // Finished text in the primary colour, partial text in the secondary one, the user's name
    // in the accent and the other side's in green: as laid out and as painted.
    void transcriptRowsShowTheirTones()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("How so?"), 0));
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("Like this."), 10000));
        transcript.setPartialThem(QStringLiteral("And then"));
        TranscriptList* list = f.view->transcriptPane()->list();
        settle(list);
        list->verticalScrollBar()->setValue(0);
        struct Row {
            int row;
            QColor name;
            QColor text;
        };
        for (const Row& expected : {Row{0, Theme::successText(false), Theme::textPrimary(false)},
                                    Row{1, Theme::accentText(false), Theme::textPrimary(false)},
                                    Row{2, Theme::successText(false), Theme::textSecondary(false)}}) {
            const QModelIndex index = list->model()->index(expected.row, 0);
            const TranscriptRowDelegate::Layout row = list->rowDelegate()->layout(index, list->rowWidth());
            QCOMPARE(row.line.nameColour, expected.name);
            QCOMPARE(row.line.textColour, expected.text);
            const QPoint at = list->visualRect(index).topLeft();
            QVERIFY(near(paintedColour(list, row.line.nameRect.translated(at)), expected.name));
            QVERIFY(near(paintedColour(list, row.line.textRect.translated(at)), expected.text));
        }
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
        TranscriptList* list = pane->list();
        TranscriptListModel* model = pane->model();
        int next = 0;
        const auto say = [&](int count) { ::say(transcript, next, count, QStringLiteral("s")); };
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
            {"a narrower pane", [&] { f.view->resize(400, 760); }},
            {"the partial text ends", [&] { transcript.setPartialThem({}); }},
        };
        for (const Step& step : steps) {
            step.change();
            settle(list);
            const QList<TranscriptLine>& lines = transcript.lines();
            QVERIFY2(model->lineCount() == lines.size(), step.what);
            QVERIFY2(model->rowCount() == lines.size() + (transcript.partialThem().isEmpty() ? 0 : 1), step.what);
            int bottom = -1;
            for (int i = 0; i < model->rowCount(); ++i) {
                const QModelIndex index = model->index(i);
                const QRect place = list->visualRect(index);
                if (i < lines.size())
                    QVERIFY2(index.data().toString() == lines.at(i).content.trimmed(), step.what);
                if (i > 0)
                    QVERIFY2(place.top() == bottom + 1 + TranscriptPaneRules::rowSpacing, step.what);
                QVERIFY2(place.height() == list->rowDelegate()->layout(index, list->rowWidth()).height, step.what);
                QVERIFY2(place.width() == list->viewport()->width() - 6, step.what);
                bottom = place.bottom();
            }
            QScrollBar* bar = list->verticalScrollBar();
            QVERIFY2(bar->value() == bar->maximum(), step.what);
            QVERIFY2(bottom < list->viewport()->height() && bottom >= list->viewport()->height() - 1, step.what);
        }
        QCOMPARE(transcript.lines().size(), Config::transcriptLineLimit);
    }

    // With the follow switch off the pane stays where the user scrolled: lines arriving
    // below and the oldest leaving above move nothing in view. Turning it on again shows the
    // newest text.
    void transcriptKeepsTheUsersPlace()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        OverlayTranscriptPane* pane = f.view->transcriptPane();
        TranscriptList* list = pane->list();
        int next = 0;
        const auto say = [&](int count) { ::say(transcript, next, count, QStringLiteral("k")); };
        say(Config::transcriptLineLimit);
        settle(list);
        pane->setFollowTranscript(false);
        list->verticalScrollBar()->setValue(list->rowTop(200) + 3);
        const auto topText = [&] { return list->indexAt(QPoint(60, 1)).data().toString(); };
        const QString read = topText();
        const int y = list->visualRect(list->indexAt(QPoint(60, 1))).top();
        say(5);
        transcript.setPartialThem(QStringLiteral("and then"));
        settle(list);
        QCOMPARE(topText(), read);
        QCOMPARE(list->visualRect(list->indexAt(QPoint(60, 1))).top(), y);
        pane->setFollowTranscript(true);
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    }

    // Text in a row is selected with the mouse as in a label: a drag selects within the text
    // it started in, a double click a word, Shift and a click extend it; the copy key and the
    // context menu's Copy put it on the clipboard. A partial update elsewhere keeps it; the text
    // changing ends it.
    void transcriptTextCanBeSelectedAndCopied()
    {
        Fixture f;
        TranscriptStore& transcript = f.coordinator->transcript();
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("Walk me through the design."), 0));
        transcript.ingest(fragment(QStringLiteral("b"), Speaker::you, QStringLiteral("Sure, it starts with the ledger."), 9000));
        TranscriptList* list = f.view->transcriptPane()->list();
        settle(list);
        const QModelIndex first = list->model()->index(0, 0);
        const TranscriptRowDelegate::Layout row = list->rowDelegate()->layout(first, list->rowWidth());
        const QPoint origin = list->visualRect(first).topLeft() + row.line.textRect.topLeft();
        const QTextLine line = row.line.text->lineAt(0);
        const auto at = [&](int position) {
            return origin + QPoint(qRound(line.cursorToX(position)) + 1, qRound(line.y() + line.height() / 2));
        };
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(0));
        QTest::mouseMove(list->viewport(), at(7));
        // Leaving the text for the row below still selects within the text it started in.
        QTest::mouseMove(list->viewport(), at(7) + QPoint(0, 2 * row.height));
        QTest::mouseMove(list->viewport(), at(7));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(7));
        QCOMPARE(list->selectedText(), QStringLiteral("Walk me"));
        QCOMPARE(list->selectedRange(first, 0), std::optional(std::pair{0, 7}));
        QVERIFY(!list->selectedRange(list->model()->index(1, 0), 0));
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Walk me"));

        transcript.setPartialThem(QStringLiteral("and the"));
        settle(list);
        QCOMPARE(list->selectedText(), QStringLiteral("Walk me"));

        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(20));
        QCOMPARE(list->selectedText(), QStringLiteral("design"));
        // Right after a word's last letter: that word, not the space after it.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(4) - QPoint(3, 0));
        QCOMPARE(list->selectedText(), QStringLiteral("Walk"));
        // Shift and a click take the selection from where it started to the click.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(5));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(5));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(15));
        QCOMPARE(list->selectedText(), QStringLiteral("me through"));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at(20));
        QCOMPARE(list->selectedText(), QStringLiteral("design"));
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("Walk me through the new design."), 0));
        QVERIFY(!list->hasSelectedText());
    }

    // Translations show under their lines, only for the text they were made for, and go when
    // translation stops.
    void transcriptShowsTranslationsUnderTheirLines()
    {
        Fixture f;
        f.reasoning->deltas = {QStringLiteral("デザインを説明してください。")};
        TranscriptStore& transcript = f.coordinator->transcript();
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("Walk me through the design."), 0));
        TranscriptList* list = f.view->transcriptPane()->list();
        const QModelIndex line = list->model()->index(0, 0);
        settle(list);
        const int plain = list->visualRect(line).height();
        f.coordinator->setTranscriptTranslation(TranscriptTranslationStore::Language::japanese);
        QTRY_COMPARE(line.data(TranscriptListModel::TranslationRole).toString(), QStringLiteral("デザインを説明してください。"));
        settle(list);
        const TranscriptRowDelegate::Layout row = list->rowDelegate()->layout(line, list->rowWidth());
        QVERIFY(row.translation);
        QCOMPARE(row.translation->name, QStringLiteral("Tr."));
        QCOMPARE(row.translation->textColour, Theme::accentText(false));
        QCOMPARE(list->visualRect(line).height(), row.height);
        QVERIFY(row.height > plain);
        // A revised line has no translation until its new text is translated.
        transcript.ingest(fragment(QStringLiteral("a"), Speaker::them, QStringLiteral("Walk me through your design."), 0));
        QVERIFY(!line.data(TranscriptListModel::TranslationRole).isValid());
        f.view->transcriptPane()->stopTranslation();
        QVERIFY(!line.data(TranscriptListModel::TranslationRole).isValid());
        settle(list);
        QCOMPARE(list->visualRect(line).height(), plain);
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
        TranscriptList* list = pane->list();
        settle(list);
        QScrollBar* bar = list->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QCOMPARE(list->model()->rowCount(), 8);
        QCOMPARE(bar->value(), list->rowTop(5)); // the third row from the end starts at the top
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
        // Tab reaches it where it is drawn: after the answers, the newest included.
        QWidget* before = jump->previousInFocusChain();
        while (before != jump && !(before->isVisibleTo(f.view.get()) && (before->focusPolicy() & Qt::TabFocus)))
            before = before->previousInFocusChain();
        QVERIFY2(flow->card(f.coordinator->answers().constLast().id)->isAncestorOf(before),
                 qPrintable(before->objectName()));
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
