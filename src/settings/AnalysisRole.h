#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace cw {

class CredentialEditor;
class ServicesHost;
class SettingsSection;
class TrailingSwitch;

// The Services page's analysis-and-answers role: the answer-service configuration block, the
// key editor of the selected service (a fresh editor for every other service or endpoint),
// and the answer style: sentence pairs and the user's additional instructions, kept to
// 4,000 user-perceived characters.
class AnalysisRole : public QWidget {
    Q_OBJECT

public:
    // `configuration` makes the shared answer-service chooser; none leaves its place empty.
    AnalysisRole(ServicesHost& host, std::function<QWidget*(QWidget* parent)> configuration = {},
                 QWidget* parent = nullptr);

    CredentialEditor* credentialEditor() const { return m_editor; }
    QPlainTextEdit* instructions() const { return m_instructions; }

    // The editor's identity: the service and the account its key is stored under; empty when
    // the service's endpoint is not valid (then no editor is shown).
    static QString editorIdentity(const ServicesHost& host);

private:
    void refresh();
    void instructionsEdited();

    ServicesHost& m_host;
    QVBoxLayout* m_editorSlot;
    QLabel* m_needsAddress;
    CredentialEditor* m_editor = nullptr;
    QString m_editorIdentity;
    SettingsSection* m_style;
    TrailingSwitch* m_bilingual;
    QLabel* m_bilingualCaption;
    QLabel* m_heading;
    QPlainTextEdit* m_instructions;
    QLabel* m_hint;
    QLabel* m_counter;
};

} // namespace cw
