#pragma once

#include "core/CredentialCheckFeedback.h"
#include "providers/OnboardingConnectionFailure.h"

#include <QFrame>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cw {

class BusyIndicator;
class CredentialCheckResultView;
class CredentialHost;
class CredentialStatus;
class PopoverFrame;

// The one place the user enters, replaces, checks, tests and removes an API key. It never
// shows a stored key: a typed key is wiped from the field (with its undo history) as soon as
// it is handed over for saving, and it never reaches a tooltip, an accessible name, a message
// or a log line.
//
// Every connection test is tagged; a result that arrives after a reset, a newer test or a
// change of what is on screen is dropped.
class CredentialEditor : public QWidget {
    Q_OBJECT

public:
    // `analysis`: the answer service's own key (else the shared OpenAI key). At most one of
    // the three layouts is set: the cloud speech key (tests the speech service and tests
    // again after saving), the cloud embedding key (the embedding check stands for the
    // test) or the answer service's key (the verified configuration stands for the test).
    CredentialEditor(CredentialHost& host, bool analysis, bool onboarding, bool liveLayout, bool embeddingLayout,
                     bool analysisLayout, QWidget* parent = nullptr);
    ~CredentialEditor() override;

    bool isEditing() const { return m_editing; }
    bool isSaving() const { return m_saving; }
    bool isTestingConnection() const { return m_testingConnection; }
    bool connectionTestSucceeded() const { return m_connectionTestSucceeded; }
    QString connectionTestMessage() const { return m_connectionTestMessage; }
    std::optional<OnboardingConnectionFailure> connectionFailure() const { return m_connectionFailure; }
    QString message() const { return m_message; }
    bool isKeyCheckShown() const;
    // The connection test's progress and result on a line of their own under the buttons, for
    // a place too narrow to hold them beside them.
    void setResultBelowButtons();

    // Derived states, as the buttons read them.
    bool connectionVerified() const;
    bool connectionBusy() const;
    std::optional<OnboardingConnectionFailure> effectiveFailure() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool keyOnFile() const;
    bool hasTestControls() const { return m_liveLayout || m_embeddingLayout || m_analysisLayout; }
    QString credentialIdentity() const;
    QString analysisConnectionIdentity() const;
    void save();
    void confirmRemoval();
    void remove();
    void checkKey();
    void testConnection();
    void resetConnectionTest();
    // What the connection test's result says where it shows (its title, and the detail of a
    // failure); empty while none shows.
    QString shownResult() const;
    void clearTypedKey();
    // Whether the window's keyboard is on one of the editor's controls (kept while another
    // window, such as a confirmation, has it).
    bool holdsKeyboard() const;
    // Puts the keyboard on the editor's first control in use, where the one it was on has
    // gone out of use or out of sight.
    void keepKeyboard();
    // The message a save or removal left, told to a screen reader.
    void tellMessage();
    void closeKeyCheck();
    void hostChanged();
    void refresh();

    CredentialHost& m_host;
    const bool m_analysis;
    const bool m_onboarding;
    const bool m_liveLayout;
    const bool m_embeddingLayout;
    const bool m_analysisLayout;

    bool m_editing = false;
    QString m_message;
    bool m_saving = false;
    bool m_editorVisible = false;
    bool m_testingConnection = false;
    QString m_connectionTestMessage;
    bool m_connectionTestSucceeded = false;
    std::function<void()> m_cancelTest;
    QUuid m_connectionTestID = QUuid::createUuid();
    std::optional<QUuid> m_testedCredentialRevision;
    std::optional<OnboardingConnectionFailure> m_connectionFailure;

    // What the last change notice saw, to react to changes only.
    QString m_seenLiveModel;
    QString m_seenEmbeddingModel;
    bool m_seenHasKey = false;
    QString m_seenAnalysisIdentity;
    QUuid m_seenRevision;
    QString m_seenCredentialIdentity;

    QLabel* m_sectionTitle = nullptr;
    QVBoxLayout* m_column;
    QHBoxLayout* m_buttonRow;
    CredentialStatus* m_status;
    QLineEdit* m_field;
    QPushButton* m_replace;
    QPushButton* m_save;
    QPushButton* m_cancelEdit;
    QPushButton* m_check;
    QPushButton* m_test;
    BusyIndicator* m_spinner;
    QPushButton* m_cancelTestButton;
    QLabel* m_result;
    QPushButton* m_remove;
    QLabel* m_failureDetail;
    QLabel* m_checkResult;
    QLabel* m_messageLabel;
    QLabel* m_keyringNote;
    QLabel* m_costNote = nullptr;
    QPointer<PopoverFrame> m_popover;
    CredentialCheckResultView* m_popoverView = nullptr;
    // What the key check's result shows, to tell a new one, and whether it is opening now.
    CredentialCheckFeedback m_shownFeedback = CredentialCheckFeedback::checking;
    bool m_openingKeyCheck = false;
};

} // namespace cw
