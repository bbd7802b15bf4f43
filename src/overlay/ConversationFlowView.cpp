/*
 * Shows the coordinator's answers as a scrolling column of cards. It adds cards only for answers
 * not yet shown, and it rebuilds every card only when the answer list no longer extends what is
 * shown or when the background changes. Coordinator signals drive the updates: a revision runs
 * syncCards, then either schedules one deferred scroll to the bottom while following, or marks a
 * new answer and refreshes the jump button. Scroll bar moves and viewport resizes go through
 * observe, which updates m_scroll and the jump button. An event filter on the content widget folds
 * layout changes into one deferred height callback per event-loop turn.
 */
#include "overlay/ConversationFlowView.h"

#include "coordinator/AppCoordinator.h"
#include "core/DebugLog.h"
#include "core/ServiceGuide.h"
#include "overlay/AnswerMessageView.h"
#include "overlay/OverlayControls.h"
#include "stores/SuggestionStore.h"
#include "ui/AppStyle.h"
#include "ui/BlockReplacer.h"
#include "ui/Fonts.h"
#include "ui/Icons.h"
#include "ui/RowColumn.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace cw {

using namespace OverlayStyle;

ConversationFlowView::ConversationFlowView(AppCoordinator& coordinator, qreal fontSize,
                                           std::function<void(qreal)> onContentHeight, QWidget* parent)
    : QWidget(parent), m_coordinator(coordinator), m_fontSize(fontSize), m_onContentHeight(std::move(onContentHeight)),
      m_background(coordinator.settings().background)
{
    // The inner widget stacks the placeholder, the card column, an 8 px bottom spacer and a
    // stretch. The placeholder and the card column are never both visible: one shows when there
    // are no answers, the other when there are.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_area = new QScrollArea(this);
    m_area->setObjectName(QStringLiteral("conversation-flow"));
    m_area->setWidgetResizable(true);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Transparent without a style sheet, which would hand its background to every control
    // of the answers.
    m_area->setAutoFillBackground(false);
    m_area->viewport()->setAutoFillBackground(false);
    m_content = new QWidget(m_area);
    m_content->setObjectName(QStringLiteral("conversation-column"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 6, 0);
    m_column->setSpacing(18);
    m_placeholder = new QLabel(m_content);
    m_placeholder->setObjectName(QStringLiteral("conversation-placeholder"));
    m_placeholder->setWordWrap(true);
    m_placeholder->setFont(Fonts::ui(13));
    m_placeholder->setContentsMargins(0, 8, 0, 8);
    m_column->addWidget(m_placeholder);
    m_cardColumn = new RowColumn(18, m_content);
    m_cardColumn->setObjectName(QStringLiteral("conversation-cards"));
    // Stays hidden until syncCards finds at least one answer.
    m_cardColumn->hide();
    m_column->addWidget(m_cardColumn);
    m_bottom = new QWidget(m_content);
    m_bottom->setObjectName(QStringLiteral("conversation-bottom"));
    m_bottom->setFixedHeight(8);
    m_column->addWidget(m_bottom);
    // The stretch keeps the column packed at the top when it is shorter than the viewport.
    m_column->addStretch(1);
    m_area->setWidget(m_content);
    // The scroll area fills what it holds; the answers sit on the panel's own background.
    m_content->setAutoFillBackground(false);
    layout->addWidget(m_area);
    // The content filter drives height reports. The viewport filter re-reads the scroll position
    // after a resize, because the distance to the bottom can change while the scroll bar value
    // stays the same.
    m_content->installEventFilter(this);
    m_area->viewport()->installEventFilter(this);

    // The button is a child of this view, not of the scroll area, so placeJump can float it over
    // the bottom-right corner without it scrolling away.
    m_jump = new QPushButton(this);
    m_jump->setObjectName(QStringLiteral("jump-to-latest"));
    m_jump->setCursor(Qt::PointingHandCursor);
    m_jump->setFont(Fonts::ui(caption, QFont::DemiBold));
    connect(m_jump, &QPushButton::clicked, this, &ConversationFlowView::jumpToLatest);
    m_jump->hide();

    // Every value change, whether from the user or from scrollToBottom, goes through reportScroll
    // into observe, so the follow state always matches the actual position.
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationFlowView::reportScroll);
    // Cards finish their layout after the revision that made them grow: while following, the
    // new bottom is kept in view as the range grows too.
    connect(m_area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_scroll.followsLatest)
            scrollToBottom();
    });
    connect(&coordinator, &AppCoordinator::answerRevisionChanged, this, &ConversationFlowView::revisionChanged);
    connect(&coordinator, &AppCoordinator::conversationGenerationChanged, this,
            &ConversationFlowView::generationChanged);
    // applySettings ends in refreshJump, which sets the jump button's text and colours; syncCards
    // then makes cards for answers that already exist.
    applySettings();
    syncCards();
    // When first shown: to the bottom on the next turn, if following.
    QTimer::singleShot(0, this, [this] {
        if (m_scroll.followsLatest)
            scrollToBottom();
    });
}

AnswerMessageView* ConversationFlowView::makeCard(qsizetype index)
{
    // The index must be valid in answers(); syncCards only passes indices from m_order.size() up
    // to answers.size() - 1.
    const AppCoordinator::AnswerRecord& record = m_coordinator.answers().at(index);
    const AppSettings& s = m_coordinator.settings();
    // The dark flag is fixed when the card is made, which is why applySettings rebuilds every card
    // after a background change.
    auto* card = new AnswerMessageView(record.id, record.automatic, record.createdAt, record.store.get(), s.language,
                                       m_fontSize, Theme::isDark(s.background, palette()),
                                       m_cardColumn->rowParent());
    // What the list shows, for the diagnostic log: counts and states, never answer text.
    DebugLog::log(QStringLiteral("overlay.answer_card added index=%1").arg(index));
    if (SuggestionStore* store = record.store.get()) {
        // The card is the connection's context, so logging stops when the card goes away.
        // Intermediate states (generating, queued) return early, so streaming deltas add no log
        // lines; only settled states are logged.
        connect(store, &SuggestionStore::stateChanged, card, [store, index, language = s.language] {
            if (store->state() == AnswerState::generating || store->state() == AnswerState::queued)
                return;
            const auto content = AnswerMessageRules::content(*store, language);
            DebugLog::log(QStringLiteral("overlay.answer_card index=%1 state=%2 sections=%3 sources=%4")
                              .arg(index)
                              .arg(rawValue(store->state()))
                              .arg(content.sections.size())
                              .arg(content.sources.size()));
        });
    }
    return card;
}

void ConversationFlowView::syncCards()
{
    const QList<AppCoordinator::AnswerRecord>& answers = m_coordinator.answers();
    // The common case, a delta of an answer already shown, costs one comparison: the list is
    // append-only until a reset empties it.
    const bool unchanged = answers.size() == m_order.size()
                           && (answers.isEmpty() || answers.constLast().id == m_order.constLast());
    if (!unchanged) {
        // Example: the shown ids are [a,b,c] and the answers are now [a,b,c,d,e]. The size is 5 ≥
        // 3 and answers[2] is c, so this is a prefix and cards are made for indices 3 and 4. If a
        // reset leaves [x], then 1 < 3, so every card is dropped and the column is rebuilt from
        // index 0. Only the last shown id is compared.
        const bool prefix = answers.size() >= m_order.size()
                            && (m_order.isEmpty() || answers.at(m_order.size() - 1).id == m_order.constLast());
        if (!prefix) {
            for (AnswerMessageView* card : std::as_const(m_cards))
                m_cardColumn->removeRow(card);
            m_cards.clear();
            m_order.clear();
        }
        // Hidden while empty, so it adds no spacing below the placeholder.
        m_cardColumn->setVisible(!answers.isEmpty());
        AnswerMessageView* card = nullptr;
        // Starts after the last shown answer, or at 0 after a rebuild; when nothing new exists the
        // loop is skipped and card stays null.
        for (qsizetype i = m_order.size(); i < answers.size(); ++i) {
            card = makeCard(i);
            m_cardColumn->appendRow(card);
            m_cards.insert(answers.at(i).id, card);
            m_order.append(answers.at(i).id);
        }
        // Made after the rest of the panel: in the drawn order, before "Jump to latest".
        if (card)
            BlockReplacer::replace(nullptr, card);
    }
    // Runs even when nothing changed, so the placeholder always matches the current list.
    m_placeholder->setVisible(answers.isEmpty());
}

void ConversationFlowView::revisionChanged()
{
    syncCards();
    // While scrolled up, a change only flags a new answer so the jump button changes its title;
    // the position is left alone.
    if (!m_scroll.followsLatest) {
        m_hasNewAnswer = true;
        refreshJump();
        return;
    }
    // Several revisions in one turn share one deferred scroll. It waits for the next turn so the
    // cards have laid out, and it rechecks following in case the user scrolled up in between.
    if (m_scrollPending)
        return;
    m_scrollPending = true;
    QTimer::singleShot(0, this, [this] {
        m_scrollPending = false;
        if (m_scroll.followsLatest)
            scrollToBottom();
    });
}

void ConversationFlowView::generationChanged()
{
    // A new conversation starts out following with no new-answer flag, before syncCards compares
    // the new list.
    m_scroll = ConversationScrollState();
    m_hasNewAnswer = false;
    syncCards();
    refreshJump();
}

void ConversationFlowView::observe(qreal offset, qreal distanceToBottom, qreal viewportHeight)
{
    m_scroll.observe(offset, distanceToBottom, viewportHeight);
    // Reaching the bottom means the newest answer has been seen, so the flag is cleared.
    if (m_scroll.followsLatest)
        m_hasNewAnswer = false;
    refreshJump();
}

void ConversationFlowView::reportScroll()
{
    const QScrollBar* bar = m_area->verticalScrollBar();
    // The distance to the bottom is maximum minus value, clamped at zero. For example, a maximum
    // of 900 and a value of 640 give 260.
    observe(bar->value(), std::max(0, bar->maximum() - bar->value()), m_area->viewport()->height());
}

void ConversationFlowView::jumpToLatest()
{
    m_scroll.jumpToLatest();
    m_hasNewAnswer = false;
    scrollToBottom();
    refreshJump();
}

void ConversationFlowView::scrollToBottom()
{
    // Activating the layout first makes maximum() already include pending growth, such as a newly
    // added card, before it is read.
    m_content->layout()->activate();
    QScrollBar* bar = m_area->verticalScrollBar();
    bar->setValue(bar->maximum());
}

qreal ConversationFlowView::contentHeight() const
{
    const int width = m_area->viewport()->width();
    QLayout* layout = m_content->layout();
    // Word-wrapped text makes height depend on width, so heightForWidth at the viewport width is
    // used whenever the layout supports it.
    return layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
}

void ConversationFlowView::scheduleHeightReport()
{
    // Many LayoutRequest or Resize events in one turn lead to a single callback with the final
    // height.
    if (m_heightPending)
        return;
    m_heightPending = true;
    QTimer::singleShot(0, this, [this] {
        m_heightPending = false;
        if (m_onContentHeight)
            m_onContentHeight(contentHeight());
    });
}

bool ConversationFlowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        scheduleHeightReport();
    if (watched == m_area->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { reportScroll(); });
    return QWidget::eventFilter(watched, event);
}

void ConversationFlowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeJump();
}

void ConversationFlowView::placeJump()
{
    m_jump->adjustSize();
    // adjustSize first, because the title changes between its two forms and with it the width. The
    // button sits 18 px from the right and 10 px from the bottom, and raise keeps it above the
    // scroll area.
    m_jump->move(width() - m_jump->width() - 18, height() - m_jump->height() - 10);
    m_jump->raise();
}

void ConversationFlowView::refreshJump()
{
    const AppSettings& s = m_coordinator.settings();
    const bool dark = Theme::isDark(s.background, palette());
    m_jump->setText(buttonText(OverlayViewRules::jumpTitle(m_hasNewAnswer, s.language)));
    m_jump->setIcon(QIcon(Icons::tinted(QStringLiteral("arrow.down"), 12, Theme::textPrimary(dark))));
    // The overlay's own scheme, not the desktop's: the material behind, its text on it.
    QPalette palette = m_jump->palette();
    QColor face = Theme::material(dark);
    // Forced opaque, so a translucent material colour cannot let card text show through the button
    // face.
    face.setAlpha(255);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::WindowText, Theme::textPrimary(dark));
    m_jump->setPalette(palette);
    AppStyle::setTextColour(m_jump, Theme::textPrimary(dark));
    // Shown only while not following the latest answer.
    m_jump->setVisible(!m_scroll.followsLatest);
    placeJump();
}

void ConversationFlowView::setFontSize(qreal fontSize)
{
    // Cards made later read m_fontSize in makeCard, so the stored value must be updated even when
    // there are no cards yet.
    if (qFuzzyCompare(fontSize, m_fontSize))
        return;
    m_fontSize = fontSize;
    for (AnswerMessageView* card : std::as_const(m_cards))
        card->setFontSize(fontSize);
}

void ConversationFlowView::applySettings()
{
    const AppSettings& s = m_coordinator.settings();
    const bool dark = Theme::isDark(s.background, palette());
    AppStyle::setTextColour(m_placeholder, Theme::textSecondary(dark));
    m_placeholder->setText(ServiceGuide::text(QStringLiteral("Ask above, or start listening to receive suggestions."),
                                              QStringLiteral("在上方输入问题，或开始监听以获取回答。"), s.language));
    if (s.background != m_background) {
        // The cards take their colours when made: a new background makes them again.
        m_background = s.background;
        for (AnswerMessageView* card : std::as_const(m_cards))
            m_cardColumn->removeRow(card);
        m_cards.clear();
        m_order.clear();
        syncCards();
    } else {
        // With the same background, the cards are kept and only their language is updated.
        for (AnswerMessageView* card : std::as_const(m_cards))
            card->setLanguage(s.language);
    }
    refreshJump();
}

} // namespace cw
