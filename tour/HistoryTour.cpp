// Screenshots of the history window (a few saved sessions, a search without result, an
// empty history) and of the system-audio card.
#include "AnalysisTourSamples.h"
#include "Tour.h"

#include "core/AnalysisConfigurations.h"
#include "history/AnalysisPerformanceCard.h"
#include "history/HistoryBrowser.h"
#include "stores/SessionStore.h"
#include "ui/Theme.h"
#include "ui/AppStyle.h"
#include "ui/CapturePermissionCard.h"
#include "ui/WindowBackgroundView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QJsonDocument>
#include <QMessageBox>
#include <QVBoxLayout>

namespace cw::tour {
namespace {

QUuid sampleID(int n)
{
    // The number is padded to 12 decimal digits in the last group, so sampleID(5) ends in
    // 000000000005. Answers add 100 and questions add 200, which keeps them apart from the session
    // ids (1 to 3) and the line ids (11 to 31).
    return QUuid::fromString(QStringLiteral("7a000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

SessionAnswer sampleAnswer(int n, const QDateTime& at, const QString& question, const QString& text,
                           QList<SessionCitation> sources)
{
    SessionAnswer out;
    out.id = sampleID(100 + n);
    out.questionID = sampleID(200 + n);
    out.automatic = true;
    out.createdAt = at;
    // An answer starts 2 s after it is created and completes 6 s after it is created.
    out.answeredAt = at.addSecs(2);
    out.completedAt = at.addSecs(6);
    out.question = question;
    out.text = text;
    out.state = QStringLiteral("completed");
    out.sources = std::move(sources);
    return out;
}

QList<SessionRecord> sampleSessions()
{
    // Times are built from today's date, so the list shows today, yesterday and eight days ago on
    // any day the tour runs.
    const QDate today = QDate::currentDate();
    const QDateTime morning(today, QTime(9, 30));
    SessionRecord interview(sampleID(1), morning, morning.addSecs(1260),
                            {SessionLine{sampleID(11), Speaker::them, morning.addSecs(4),
                                         QStringLiteral("How would you shard the cache layer for a multi-tenant service?"),
                                         std::nullopt},
                             SessionLine{sampleID(12), Speaker::you, morning.addSecs(50),
                                         QStringLiteral("I would start by tenant and keep hot tenants on their own shards."),
                                         std::nullopt}});
    // The [S1] to [S3] markers in the text match the citations numbered 1 to 3. The third citation
    // has std::nullopt where the other two have a number.
    interview.answers = QList<SessionAnswer>{sampleAnswer(
        1, morning.addSecs(6), QStringLiteral("How would you shard the cache layer for a multi-tenant service?"),
        QStringLiteral("Shard **by tenant** with consistent hashing, and move hot tenants to dedicated shards [S1].\n\n"
                       "- Keep the ring small at first\n- Rebalance slowly during low traffic [S2]\n\n"
                       "### Evidence & notes\nThe runbook drains a shard before moving it [S3]."),
        {SessionCitation{1, QStringLiteral("d1"), QStringLiteral("Platform handbook.pdf"), 12, 3,
                         QStringLiteral("Tenants are mapped to shards with a consistent-hash ring.")},
         SessionCitation{2, QStringLiteral("d1"), QStringLiteral("Platform handbook.pdf"), 14, 5,
                         QStringLiteral("Rebalancing runs at night in small steps.")},
         SessionCitation{3, QStringLiteral("d2"), QStringLiteral("Runbook.md"), std::nullopt, 0,
                         QStringLiteral("Drain a shard before moving it.")}})};
    interview.generatedTitle = QStringLiteral("Cache sharding interview");
    interview.namingState = SessionRecord::namingNamed();

    // 23:59 the day before puts this session right at the end of yesterday.
    const QDateTime evening(today.addDays(-1), QTime(23, 59));
    SessionRecord review(sampleID(2), evening, evening.addSecs(640),
                         {SessionLine{sampleID(21), Speaker::them, evening.addSecs(3),
                                      QStringLiteral("Can we cut the budget for the second quarter?"), std::nullopt}});
    // This session has no answers and no generated title, and its naming is left pending.
    review.answers = QList<SessionAnswer>{};
    review.namingState = SessionRecord::namingPending();

    const QDateTime defence(today.addDays(-8), QTime(14, 0));
    SessionRecord thesis(sampleID(3), defence, defence.addSecs(2400),
                         {SessionLine{sampleID(31), Speaker::room, defence.addSecs(10),
                                      QStringLiteral("Why did you choose this evaluation method?"), std::nullopt}});
    thesis.generatedTitle = QStringLiteral("Thesis defence rehearsal");
    // The three sessions cover three naming states: named, pending and manual.
    thesis.namingState = SessionRecord::namingManual();
    return {interview, review, thesis};
}

HistoryBrowser* browser(const Context& context, bool withSessions)
{
    // Every call uses the same folder under the context's data folder; mkpath creates it if
    // needed.
    const QString folder = context.dataFolder + QStringLiteral("/tour-sessions");
    QDir().mkpath(folder);
    auto* store = new SessionStore(folder);
    if (withSessions) {
        for (const SessionRecord& record : sampleSessions()) {
            // Each record is written as JSON to the path the store gives for its id. A file that
            // fails to open is skipped without notice.
            QFile file(*store->fileURL(record.id));
            if (file.open(QIODevice::WriteOnly))
                file.write(QJsonDocument(record.toJson()).toJson());
        }
        // The store is deleted and opened again so that the new store starts from the files just
        // written.
        delete store;
        store = new SessionStore(folder);
    }
    auto* view = new HistoryBrowser(store, context.language, nullptr, nullptr);
    // The store is given to the view as a child, so it is deleted with the view.
    store->setParent(view);
    view->resize(720, 460);
    view->setWindowTitle(QStringLiteral("Cuewright — History"));
    return view;
}

QWidget* cardPage(QWidget* card)
{
    auto* root = new WindowBackgroundView(AppBackground::white, false);
    // 640 wide with 20 px margins on each side leaves the card 600 px.
    root->setFixedWidth(640);
    // The cards sit in the setup guide and the settings window, which keep their light look.
    AppStyle::setFixedPalette(root, Theme::lightPalette(Qt::white));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(20, 20, 20, 20);
    card->setParent(root);
    layout->addWidget(card);
    return root;
}

AppSettings answerSettings(const Context& context, ReasoningService service)
{
    AppSettings settings;
    settings.language = context.language;
    settings.reasoningService = service;
    return settings;
}

// The card with its details open: the popover is taken into the picture, pointing at the
// button it came from.
QWidget* detailsStage(const Context& context)
{
    auto* root = new WindowBackgroundView(AppBackground::white, false);
    // The stretch added before the card pushes it to the bottom of the 600 px stage, leaving the
    // space above it free.
    root->setFixedSize(860, 600);
    // The cards sit in the setup guide and the settings window, which keep their light look.
    AppStyle::setFixedPalette(root, Theme::lightPalette(Qt::white));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addStretch(1);
    // The sample row is in place only while this function runs, which covers the card's
    // construction.
    AnalysisConfigurations::ScopedTable table({sampleAnalysisRow()});
    auto* card = new AnalysisPerformanceCard(answerSettings(context, ReasoningService::sharedOpenAI), root);
    card->setFixedWidth(600);
    layout->addWidget(card);
    return root;
}

} // namespace

void settleHistory(QWidget* root)
{
    // Browsers inside root are collected, and root itself is added when it is a browser.
    QList<HistoryBrowser*> browsers = root->findChildren<HistoryBrowser*>();
    if (auto* self = qobject_cast<HistoryBrowser*>(root))
        browsers.append(self);
    QElapsedTimer waited;
    waited.start();
    const auto busy = [&] {
        for (HistoryBrowser* browser : browsers)
            if (browser->isVisible() && (browser->isSearching() || browser->isLoadingRecord()))
                return true;
        return false;
    };
    // Events are processed in steps of up to 10 ms while any visible browser is searching or
    // loading a record. After 10 s the loop gives up silently and the shot goes ahead.
    while (busy() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace {

const Registrar registrar{
    Shot{QStringLiteral("history"), QStringLiteral("sessions"), false,
         [](const Context& context) -> QWidget* { return browser(context, true); }, settleHistory},
    Shot{QStringLiteral("history"), QStringLiteral("naming-failed"), false,
         [](const Context& context) -> QWidget* {
             auto* view = browser(context, true);
             // Selects the second sample session, whose naming state is pending.
             view->select(sampleID(2));
             return view;
         },
         settleHistory},
    Shot{QStringLiteral("history"), QStringLiteral("no-match"), false,
         [](const Context& context) -> QWidget* {
             auto* view = browser(context, true);
             // A query that none of the sample texts contain.
             view->setQuery(QStringLiteral("kubernetes"));
             return view;
         },
         settleHistory},
    // The save dialog answered after the other History view had deleted the session.
    Shot{QStringLiteral("history"), QStringLiteral("export-of-deleted-session"), false,
         [](const Context& context) -> QWidget* { return browser(context, true); },
         [](QWidget* root) {
             // Settling first fills the filtered list. last() needs that list to be non-empty.
             settleHistory(root);
             auto* view = qobject_cast<HistoryBrowser*>(root);
             auto* store = view->findChild<SessionStore*>();
             const SessionSummary session = view->filtered().last();
             // The chooser answers at once with a path in the store's folder where nothing has
             // been written.
             view->setExportChooser([path = store->root() + QStringLiteral("/never-written.md")](
                                        QWidget*, const QString&, bool, std::function<void(const QString&)> done) {
                 done(path);
             });
             // The session is deleted only after the export has started, so the export finds it
             // gone. The loop below then waits up to 10 s for the alert with this object name.
             view->exportSession(session, true);
             store->deleteSession(session.id);
             settleHistory(root);
             QElapsedTimer waited;
             waited.start();
             while (!view->findChild<QMessageBox*>(QStringLiteral("history-session-deleted")) && waited.elapsed() < 10000)
                 QApplication::processEvents(QEventLoop::AllEvents, 10);
             // The alert is a window of its own, which a grab of the view does not show: taken
             // into the view, where the window manager would put it.
             if (auto* box = view->findChild<QMessageBox*>(QStringLiteral("history-session-deleted"))) {
                 auto* frame = new QFrame(view);
                 frame->setFrameShape(QFrame::Box);
                 frame->setAutoFillBackground(true);
                 auto* layout = new QVBoxLayout(frame);
                 layout->setContentsMargins(1, 1, 1, 1);
                 // Qt::Widget turns the alert from a window into a plain child, so it can be laid
                 // into the frame. The frame's 1 px margins leave its box line showing.
                 box->setWindowFlags(Qt::Widget);
                 box->setAutoFillBackground(true);
                 layout->addWidget(box);
                 frame->adjustSize();
                 // Centred across the view and 40 px from its top: in a 720 px view, a 300 px
                 // frame sits at x = 210.
                 frame->move((view->width() - frame->width()) / 2, 40);
                 frame->show();
                 frame->raise();
             }
         }},
    Shot{QStringLiteral("history"), QStringLiteral("empty"), false,
         [](const Context& context) -> QWidget* { return browser(context, false); }, settleHistory},
    Shot{QStringLiteral("cards"), QStringLiteral("capture-permission"), false,
         [](const Context& context) -> QWidget* {
             // Unlike cardPage, this page is 460 wide and gets no fixed light palette.
             auto* root = new WindowBackgroundView(AppBackground::white, false);
             root->setFixedWidth(460);
             auto* layout = new QVBoxLayout(root);
             layout->setContentsMargins(20, 20, 20, 20);
             layout->addWidget(new CapturePermissionCard(context.language, root));
             return root;
         },
         {}},
    Shot{QStringLiteral("cards"), QStringLiteral("analysis-performance"), false,
         [](const Context& context) -> QWidget* {
             return cardPage(new AnalysisPerformanceCard(answerSettings(context, ReasoningService::sharedOpenAI)));
         },
         {}},
    Shot{QStringLiteral("cards"), QStringLiteral("analysis-performance-sample"), false,
         [](const Context& context) -> QWidget* {
             // The shipped reference table may be empty; a sample row shows the figures.
             AnalysisConfigurations::ScopedTable table({sampleAnalysisRow()});
             // The table lasts only for this lambda, so the sample row applies while the card is
             // built.
             return cardPage(new AnalysisPerformanceCard(answerSettings(context, ReasoningService::sharedOpenAI)));
         },
         {}},
    Shot{QStringLiteral("cards"), QStringLiteral("analysis-performance-compact"), false,
         [](const Context& context) -> QWidget* {
             AnalysisConfigurations::ScopedTable table({sampleAnalysisRow()});
             QWidget* page = cardPage(new AnalysisPerformanceCard(answerSettings(context, ReasoningService::sharedOpenAI)));
             // This overrides cardPage's 640 width: with 20 px margins on each side, the card gets
             // 410 px.
             page->setFixedWidth(450);
             return page;
         },
         {}},
    Shot{QStringLiteral("cards"), QStringLiteral("analysis-performance-details"), false, detailsStage, openAnalysisDetails},
    Shot{QStringLiteral("cards"), QStringLiteral("analysis-performance-deepseek"), false,
         [](const Context& context) -> QWidget* {
             // The same card, built with the other reasoning service.
             return cardPage(new AnalysisPerformanceCard(answerSettings(context, ReasoningService::deepSeek)));
         },
         {}},
};

} // namespace
} // namespace cw::tour
