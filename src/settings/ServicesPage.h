#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QVBoxLayout;

namespace cw {

class AnalysisRole;
class KnowledgeRole;
class ServicesHost;
class SettingsView;
class SpeechRole;

// The Services page: a segmented picker of four roles over the selected role's settings.
// The page owns only which role is shown; everything else belongs to the settings.
class ServicesPage : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        // The answer-trigger settings (role 1); none leaves the role empty.
        std::function<QWidget*(QWidget* parent)> answerTriggers;
        // The shared answer-service chooser at the top of role 3.
        std::function<QWidget*(QWidget* parent)> answerConfiguration;
    };

    ServicesPage(ServicesHost& host, Parts parts = {}, int role = 0, QWidget* parent = nullptr);

    int role() const { return m_role; }
    // Any value but 1, 2 and 3 shows role 0.
    void setRole(int role);

    SpeechRole* speechRole() const { return m_speech; }
    KnowledgeRole* knowledgeRole() const { return m_knowledge; }
    AnalysisRole* analysisRole() const { return m_analysis; }

Q_SIGNALS:
    void roleChosen(int role);
    void openKnowledgeLibrary();

private:
    void refresh();

    ServicesHost& m_host;
    int m_role = 0;
    QLabel* m_pickerLabel;
    QButtonGroup* m_segments;
    QList<QWidget*> m_roles; // in role order
    SpeechRole* m_speech;
    KnowledgeRole* m_knowledge;
    AnalysisRole* m_analysis;
};

class KnowledgePage;

// Puts the Services and Knowledge pages into a settings window, each built when first shown,
// and ties their navigation to the window's page and service role.
void installServicesPages(SettingsView& view, ServicesHost& host, ServicesPage::Parts parts = {});

} // namespace cw
