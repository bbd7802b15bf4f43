#pragma once

#include "OnboardingAnswerConfiguration.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace cw {

class CredentialHost;
class OnboardingAnswerHost;
class OnboardingServiceSection;

// The guide's answer-service page: card 1 configures the answer model, card 2 holds the
// API-key editor with its connection test. A one-time shortcut scrolls card 2 into view
// while it starts near or below the bottom of the page.
class OnboardingAnalysisView : public QWidget {
    Q_OBJECT

public:
    // The API-key editor of the answer service (`analysis` true) or of the speech service's
    // OpenAI key that the shared answer service uses, in the guide's presentation.
    using CredentialEditorFactory = std::function<QWidget*(bool analysis, QWidget* parent)>;
    // The application's API-key editor over `host`, in its guide presentation.
    static CredentialEditorFactory credentialEditors(CredentialHost& host);

    OnboardingAnalysisView(OnboardingAnswerHost& host, CredentialEditorFactory editor,
                           OnboardingAnswerConfiguration::MetricsFactory metrics = {},
                           std::shared_ptr<Clock> clock = Clock::system(), QWidget* parent = nullptr);

    OnboardingAnswerConfiguration* configuration() const { return m_configuration; }
    QWidget* credentials() const { return m_credentials; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The key editor now in card 2, or null while the service address is invalid.
    QWidget* editor() const { return m_editor; }

public Q_SLOTS:
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateShortcut();

    OnboardingAnswerHost& m_host;
    CredentialEditorFactory m_makeEditor;
    QScrollArea* m_scroll = nullptr;
    OnboardingAnswerConfiguration* m_configuration = nullptr;
    OnboardingServiceSection* m_credentials = nullptr;
    QLabel* m_invalid = nullptr;
    QWidget* m_editor = nullptr;
    QString m_editorIdentity;
    QPushButton* m_shortcut = nullptr;
    bool m_usedShortcut = false;
};

} // namespace cw
