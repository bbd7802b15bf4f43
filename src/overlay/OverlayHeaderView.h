#pragma once

#include "core/SuggestionMode.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;

namespace cw {

class AppBrandTitle;
class AppCoordinator;
class OverlayLinks;
class OverlaySwitch;

// The overlay's header block: the title row with its six buttons, the status line and, while
// listening, the automatic-answer row, the question-detection line and the on-device note.
class OverlayHeaderView : public QWidget {
    Q_OBJECT

public:
    OverlayHeaderView(AppCoordinator& coordinator, OverlayLinks& links, QWidget* parent = nullptr);
    void refresh();
    // Only the question state line: it changes with every partial text and final line.
    void refreshQuestionState();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideNote();
    void toggleListening();
    void resetConversation();
    void hideOverlay();

    AppCoordinator& m_coordinator;
    OverlayLinks& m_links;
    QWidget* m_titleGroup = nullptr;
    AppBrandTitle* m_brand = nullptr;
    QLabel* m_mock = nullptr;
    QToolButton* m_listening = nullptr;
    QToolButton* m_reset = nullptr;
    QToolButton* m_mic = nullptr;
    QToolButton* m_settings = nullptr;
    QToolButton* m_pin = nullptr;
    QToolButton* m_hide = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_docking = nullptr;
    QWidget* m_autoRow = nullptr;
    QLabel* m_questionState = nullptr;
    OverlaySwitch* m_auto = nullptr;
    QLabel* m_gate = nullptr;
    QLabel* m_onDevice = nullptr;
};

// One button per enabled suggestion mode, then the answer-language menu.
class OverlayActionRow : public QWidget {
    Q_OBJECT

public:
    OverlayActionRow(AppCoordinator& coordinator, OverlayLinks& links, QWidget* parent = nullptr);
    void refresh();

private:
    AppCoordinator& m_coordinator;
    OverlayLinks& m_links;
    QHBoxLayout* m_row = nullptr;
    QHash<SuggestionMode, QToolButton*> m_modes;
    QToolButton* m_answerLanguage = nullptr;
};

// The typed question, the conversation switch, the knowledge-mode menu, Cancel, and the footer
// (scenario and the overlay's show/hide shortcut).
class OverlayQuestionBlock : public QWidget {
    Q_OBJECT

public:
    OverlayQuestionBlock(AppCoordinator& coordinator, OverlayLinks& links, QWidget* parent = nullptr);
    void refresh();
    // Return and Ask: the text goes to the coordinator as typed; the field is emptied once it
    // is accepted (a refused question stays to be shortened).
    void submit();
    void clearQuery();
    QLineEdit* field() const { return m_field; }

private:
    AppCoordinator& m_coordinator;
    OverlayLinks& m_links;
    QLineEdit* m_field = nullptr;
    QPushButton* m_ask = nullptr;
    OverlaySwitch* m_context = nullptr;
    QToolButton* m_knowledge = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_scenario = nullptr;
    QLabel* m_shortcut = nullptr;
};

} // namespace cw
