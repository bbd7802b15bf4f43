#pragma once

#include "overlay/OverlayLinks.h"
#include "overlay/OverlayViewRules.h"
#include "ui/WindowBackgroundView.h"

#include <QPointer>
#include <QUuid>

#include <functional>

class QLabel;

namespace cw {

class AppCoordinator;
class ConversationFlowView;
class DefaultsStore;
class OverlayActionRow;
class OverlayFirstUseTip;
class OverlayHeaderView;
class OverlayQuestionBlock;
class OverlayTranscriptPane;
class OverlayRecoveryNotice;
class OverlayUnsavedSession;
class OverlayWindow;

// The whole content of the overlay panel: header, first-use tip, transcript, actions, the
// question block and the answer list, on the user's background with a rounded frame and the
// resize glyph. It measures the block above the answer list and tells the panel the height
// the content wants and the least it can live with.
class OverlayView : public WindowBackgroundView {
    Q_OBJECT

public:
    // `preferences` keeps the transcript's collapse flag; `links` (owned by the caller, or
    // made here when null) gives what the coordinator does not publish itself.
    OverlayView(AppCoordinator& coordinator, DefaultsStore& preferences, OverlayLinks* links = nullptr,
                std::function<void(qreal)> onContentHeight = {}, std::function<void(qreal)> onMinimumHeight = {},
                QWidget* parent = nullptr);

    // Makes the view for the application's panel: heights reach the panel one event-loop turn
    // later, and only while the panel exists.
    static OverlayView* install(OverlayWindow& panel, AppCoordinator& coordinator, OverlayLinks* links = nullptr);

    OverlayLinks& links() const { return *m_links; }
    const OverlayViewRules::Heights& heights() const { return m_heights; }
    OverlayTranscriptPane* transcriptPane() const { return m_transcript; }
    ConversationFlowView* conversation() const { return m_flow; }
    OverlayQuestionBlock* questionBlock() const { return m_question; }
    OverlayFirstUseTip* tip() const { return m_tip; }
    OverlayUnsavedSession* unsavedSession() const { return m_unsaved; }
    OverlayRecoveryNotice* recoveryNotice() const { return m_recovery; }
    // The upper block's natural height at the current width.
    qreal measuredChromeHeight() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshControls();
    void settingsChanged();
    void generationChanged();
    void refreshTip();
    void scheduleChromeMeasure();

    AppCoordinator& m_coordinator;
    QPointer<OverlayLinks> m_links;
    OverlayViewRules::Heights m_heights;
    bool m_measurePending = false;
    bool m_reported = false;
    QWidget* m_upper = nullptr;
    OverlayHeaderView* m_header = nullptr;
    OverlayFirstUseTip* m_tip = nullptr;
    OverlayUnsavedSession* m_unsaved = nullptr;
    OverlayRecoveryNotice* m_recovery = nullptr;
    OverlayTranscriptPane* m_transcript = nullptr;
    OverlayActionRow* m_actions = nullptr;
    OverlayQuestionBlock* m_question = nullptr;
    ConversationFlowView* m_flow = nullptr;
    QLabel* m_resizeHandle = nullptr;
};

} // namespace cw
