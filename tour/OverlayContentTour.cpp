// Screenshots of the overlay's answer cards through an answer's life, in the three
// backgrounds: queued, generating with the waiting text, completed with folded evidence and
// sources, failed; and the menu the panel's selectable text opens.
#include "OverlayTourSamples.h"
#include "Tour.h"

#include "core/RetrievedSource.h"
#include "overlay/AnswerMessageView.h"
#include "overlay/OverlayTextMenu.h"
#include "stores/SuggestionStore.h"
#include "ui/Theme.h"
#include "ui/WindowBackgroundView.h"

#include <QMenu>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace cw::tour {
namespace {

using namespace overlaySample;

// Builds one answer card on a 380-wide panel: `drive` first puts a fresh SuggestionStore into the
// life stage to show, then an AnswerMessageView is built over that store, and the height is fitted
// to the content last.
QWidget* card(const Context& context, const std::function<void(SuggestionStore&)>& drive, bool openSources = false)
{
    auto* root = new WindowBackgroundView(context.background, true);
    root->setCornerRadius(Theme::Radius::panel);
    root->setFixedWidth(380);
    // Reads the darkness from the chosen background and the root's palette and passes it to the
    // view, so the card's colours match the panel it sits on.
    const bool dark = Theme::isDark(context.background, root->palette());
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(Theme::Spacing::medium, Theme::Spacing::medium, Theme::Spacing::medium,
                               Theme::Spacing::medium);
    // The store is a child of root, so it is deleted along with the card the view draws from.
    auto* store = new SuggestionStore(Clock::system(), root);
    // Runs before the view is built, so the view starts from the stage the shot names (queued,
    // waiting, completed or failed).
    drive(*store);
    // A fixed creation time and a fixed id make the card read the same in every run.
    const QDateTime created(QDate(2026, 3, 2), QTime(14, 5));
    auto* view = new AnswerMessageView(QUuid(QStringLiteral("{6f1c9a0e-2b7d-4c1e-9a51-3d2f8e7b4c10}")), true,
                                       created, store, context.language, 14, dark, root);
    layout->addWidget(view);
    layout->addStretch(1);
    // The toggle is found by object name only after the view exists; if no such button is found,
    // the card stays closed and nothing fails.
    if (openSources)
        if (auto* toggle = view->findChild<QToolButton*>(QStringLiteral("answer-sources-toggle")))
            toggle->setChecked(true);
    // Taken after the sources are opened, so the fitted height includes the open list; the width
    // stays 380.
    root->resize(380, root->sizeHint().height());
    return root;
}

// The menu as it opens over a selected word of an answer or a transcript line.
QWidget* textMenu(const Context& context)
{
    auto* stage = new QWidget;
    auto* layout = new QVBoxLayout(stage);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both callbacks do nothing, so choosing an entry in the shot has no effect.
    QMenu* menu = OverlayTextMenu::make(stage, context.language, true, [] {}, [] {});
    // Turns the popup into an ordinary child widget, so it sits in the layout and is captured in
    // place instead of opening as its own window.
    menu->setWindowFlags(Qt::Widget);
    menu->setMinimumWidth(180);
    layout->addWidget(menu);
    // 200 wide leaves 20 px beyond the menu's 180 minimum.
    stage->resize(200, menu->sizeHint().height());
    return stage;
}

// The third field says whether a shot is taken in each background: the menu is taken once and
// every card in all of them; the empty last field adds no step after the widget is built.
const Registrar registrar{
    Shot{QStringLiteral("overlay"), QStringLiteral("text-menu"), false, [](const Context& context) { return textMenu(context); },
         {}},
    Shot{QStringLiteral("overlay"), QStringLiteral("answer-queued"), true,
         [](const Context& context) { return card(context, [](SuggestionStore& s) { s.prepare(question); }); }, {}},
    Shot{QStringLiteral("overlay"), QStringLiteral("answer-waiting"), true,
         [](const Context& context) {
             // Begins without any text, so the card shows the waiting text of an answer still
             // being generated.
             return card(context, [](SuggestionStore& s) { s.begin(SuggestionMode::reply, question); });
         },
         {}},
    Shot{QStringLiteral("overlay"), QStringLiteral("answer-completed"), true,
         [](const Context& context) {
             return card(
                 context,
                 [](SuggestionStore& s) {
                     // Sources are set before the text arrives and finish() comes last, so the
                     // completed card has both its evidence and its Sources list, and the final
                     // `true` opens that list.
                     s.begin(SuggestionMode::reply, question);
                     s.setSources(sources());
                     s.appendDelta(answerText);
                     s.finish();
                 },
                 true);
         },
         {}},
    Shot{QStringLiteral("overlay"), QStringLiteral("answer-failed"), true,
         [](const Context& context) {
             return card(context, [](SuggestionStore& s) {
                 // Some text arrives before fail(), so the store holds a partial answer at the
                 // moment it fails.
                 s.begin(SuggestionMode::reply, question);
                 s.appendDelta(QStringLiteral("I have learned a lot in my current team, and"));
                 s.fail(QStringLiteral("Service is temporarily unavailable (503)."));
             });
         },
         {}},
};

} // namespace
} // namespace cw::tour
