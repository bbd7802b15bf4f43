#pragma once

#include "core/AppSettings.h"
#include "overlay/OverlayViewRules.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace cw {

class AnswerMessageView;
class AppCoordinator;
class RowColumn;

// The overlay's answer list: one card per answer of the conversation, oldest first. It follows
// the newest text while the user has not scrolled up; scrolled up, a "Jump to latest" button
// appears (and says so when an answer changed meanwhile). A change of one answer redraws only
// that answer's card: the list itself only adds cards for new answers. It reports the height
// of its content for the panel's automatic height.
class ConversationFlowView : public QWidget {
    Q_OBJECT

public:
    ConversationFlowView(AppCoordinator& coordinator, qreal fontSize, std::function<void(qreal)> onContentHeight,
                         QWidget* parent = nullptr);

    void setFontSize(qreal fontSize);
    // Language or background changed.
    void applySettings();

    const ConversationScrollState& scrollState() const { return m_scroll; }
    bool hasNewAnswer() const { return m_hasNewAnswer; }
    // A scroll report: offset from the top, distance left to the bottom, visible height.
    void observe(qreal offset, qreal distanceToBottom, qreal viewportHeight);
    void jumpToLatest();

    QScrollArea* scrollArea() const { return m_area; }
    AnswerMessageView* card(const QUuid& id) const { return m_cards.value(id); }
    qsizetype cardCount() const { return m_cards.size(); }
    // The height of the answer column as laid out at the current width.
    qreal contentHeight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncCards();
    void revisionChanged();
    void generationChanged();
    void scrollToBottom();
    void scheduleHeightReport();
    void refreshJump();
    void placeJump();
    void reportScroll();
    AnswerMessageView* makeCard(qsizetype index);

    AppCoordinator& m_coordinator;
    qreal m_fontSize;
    std::function<void(qreal)> m_onContentHeight;
    ConversationScrollState m_scroll;
    bool m_hasNewAnswer = false;
    AppBackground m_background;
    bool m_heightPending = false;
    bool m_scrollPending = false;

    QScrollArea* m_area = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_placeholder = nullptr;
    // The cards, each measured only when its own text changes: a delta of the newest answer
    // costs the same after sixty long answers as after one.
    RowColumn* m_cardColumn = nullptr;
    QWidget* m_bottom = nullptr;
    QPushButton* m_jump = nullptr;
    QHash<QUuid, AnswerMessageView*> m_cards;
    QList<QUuid> m_order;
};

} // namespace cw
