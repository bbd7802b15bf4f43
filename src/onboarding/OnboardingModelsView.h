#pragma once

#include "OnboardingComponents.h"
#include "OnboardingDetailRules.h"

#include "core/LocalModelKind.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace cw {

class CredentialHost;
class OnboardingHost;

// The models step's page: the recommendation card, one card each for live transcription,
// knowledge retrieval and automatic suggestions with their status and the choices that go
// straight into the setup, the download summary, and the detail panel that is open.
class OnboardingModelsView : public QWidget {
    Q_OBJECT

public:
    using Panel = OnboardingDetailRules::Panel;

    // Makes the editor of the shared OpenAI key the key panel holds.
    using KeyEditorFactory = std::function<QWidget*(QWidget* parent)>;

    // Without a key editor the key panel only says whether a key is saved.
    explicit OnboardingModelsView(OnboardingHost& host, Panel panel = Panel::none, QWidget* parent = nullptr,
                                  KeyEditorFactory keyEditor = {});

    // The settings' key editor for the OpenAI key of live transcription and embeddings.
    static KeyEditorFactory keyEditors(CredentialHost& host);
    // Applies a new installation's recommendation (once). Whatever shows the step's setup
    // calls it first, so that no part of the step shows the state from before it.
    static void prepare(OnboardingHost& host);

    OnboardingAdvancedPanel* panel() const { return m_panel; }
    // The name of the control on the page that opens `panel`; empty where none does.
    static QString opener(Panel panel);
    // Moves the running download's bar and transfer line, and the detection runtime's, in
    // place: the page (and whatever is being typed in it) stays.
    void updateWork();

Q_SIGNALS:
    // A choice was made; the window redraws from the host.
    void changed();
    // The user opened or closed a panel; the window keeps it open across redraws.
    void panelRequested(int panel);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* cloudKeyButton(QWidget* parent);
    QWidget* speechLanguage(QWidget* parent, bool compact);
    void speechDetails(QVBoxLayout* body, QWidget* parent);
    void knowledgeDetails(QVBoxLayout* body, QWidget* parent);
    void kibDetails(QVBoxLayout* body, QWidget* parent);
    void cloudKeyDetails(QVBoxLayout* body, QWidget* parent);
    void modelStatus(LocalModelKind kind, QVBoxLayout* body, QWidget* parent);
    void placePanel();
    // Runs a change, then asks the window to redraw.
    void change(const std::function<void()>& action);

    OnboardingHost& m_host;
    KeyEditorFactory m_keyEditor;
    // The key panel spreads over the guide's whole step (wider than this column, it stays
    // whole); every panel goes with this view.
    QPointer<OnboardingAdvancedPanel> m_panel;
};

} // namespace cw
