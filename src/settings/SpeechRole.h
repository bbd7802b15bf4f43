#pragma once

#include "core/ListeningService.h"
#include "support/Cancellation.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace cw {

class BusyIndicator;
class CredentialEditor;
class LiveSection;
class LiveSpeechLanguagePicker;
class LocalModelCard;
class ModelField;
class ProfessionalTermsSection;
class ServicesHost;

// The Services page's first role: the live transcription engine, the language it listens
// for, and what the chosen engine needs (the on-device language asset, a local model, or the
// cloud key and model). Engine and language are locked while listening runs or changes.
class SpeechRole : public QWidget {
    Q_OBJECT

public:
    explicit SpeechRole(ServicesHost& host, QWidget* parent = nullptr);
    ~SpeechRole() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void rebuildEngineParts();
    void refreshAppleAsset();

    ServicesHost& m_host;
    std::optional<ListeningService> m_builtFor;
    std::optional<TaskHandle> m_assetCheck;

    LiveSection* m_engineCard;
    QLabel* m_engineLabel;
    QComboBox* m_engine;
    QLabel* m_appleLabel;
    QComboBox* m_appleLanguage;
    LiveSpeechLanguagePicker* m_livePicker;
    QLabel* m_summary;
    QLabel* m_price;
    QHBoxLayout* m_tags;
    QStringList m_shownTags;
    QLabel* m_note;
    QLabel* m_requirement;
    ProfessionalTermsSection* m_terms;
    LiveSection* m_modelCard;
    QWidget* m_engineParts = nullptr;
    // Parts of the current engine's block; null when another engine is shown.
    QLabel* m_appleTitle = nullptr;
    QLabel* m_appleCaption = nullptr;
    QLabel* m_appleStatus = nullptr;
    QPushButton* m_appleDownload = nullptr;
    BusyIndicator* m_appleSpinner = nullptr;
    QPushButton* m_appleCancel = nullptr;
    QPushButton* m_appleCheck = nullptr;
    LocalModelCard* m_localCard = nullptr;
    QToolButton* m_advanced = nullptr;
    ModelField* m_liveModel = nullptr;
};

} // namespace cw
