#pragma once

#include "settings/ServicesParts.h"

class QPlainTextEdit;
class QPushButton;

namespace cw {

class ServicesHost;
class TrailingSwitch;

// The Zipformer engine's list of professional terms. The editor keeps exactly what the user
// typed (blank lines, repeats, spaces) while every edit saves the cleaned list; the editor
// shows the cleaned list again the next time the card is shown.
class ProfessionalTermsSection : public LiveSection {
    Q_OBJECT

public:
    explicit ProfessionalTermsSection(ServicesHost& host, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }
    bool termsCopied() const { return m_copied; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void draftChanged();
    void copyTerms();

    ServicesHost& m_host;
    bool m_copied = false;
    TrailingSwitch* m_enabled;
    QLabel* m_hint;
    QLabel* m_active;
    QWidget* m_block;
    QLabel* m_header;
    QLabel* m_saved;
    QPlainTextEdit* m_editor;
    QLabel* m_format;
    QLabel* m_limit;
    QPushButton* m_restore;
    QPushButton* m_copy;
};

} // namespace cw
